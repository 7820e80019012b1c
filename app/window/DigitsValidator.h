#pragma once
// Accepts up to a number of decimal digits and nothing else (the typed sample rate). A plain
// check: a regular-expression validator would compile and keep a pattern engine for it.
#include <QValidator>

class DigitsValidator : public QValidator {
 public:
  DigitsValidator(int maxDigits, QObject* parent) : QValidator(parent), maxDigits_(maxDigits) {}
  State validate(QString& input, int& pos) const override;

 private:
  int maxDigits_;
};
