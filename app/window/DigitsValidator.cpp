/*
 * Answers Acceptable or Invalid and never Intermediate, so a disallowed edit is refused at once;
 * empty input counts as Acceptable.
 */
#include "app/window/DigitsValidator.h"

#include <algorithm>

QValidator::State DigitsValidator::validate(QString& input, int&) const {
  const bool digits = std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  return digits && input.size() <= maxDigits_ ? Acceptable : Invalid;
}
