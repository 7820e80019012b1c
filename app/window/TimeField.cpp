#include "app/window/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

bool IsDigit(const QString& text) { return text.size() == 1 && text[0].isDigit(); }

// Sections are runs of digits, so a section's index is the number of separators before it.
int SeparatorsBefore(const QString& text, int position) {
  const QString before = text.left(position);
  return static_cast<int>(std::count_if(before.cbegin(), before.cend(), [](QChar c) { return !c.isDigit(); }));
}

}  // namespace

TimeField::TimeField(QWidget* parent) : QTimeEdit(parent) {
  connect(this, &QAbstractSpinBox::editingFinished, this, &TimeField::KeepFloor);
}

void TimeField::setFloor(QTime floor) {
  floor_ = floor;
  KeepFloor();
}

QTime TimeField::Value() const { return std::max(time(), floor_); }

void TimeField::stepBy(int steps) {
  QTimeEdit::stepBy(steps);
  KeepFloor();
}

QAbstractSpinBox::StepEnabled TimeField::stepEnabled() const {
  StepEnabled enabled = QTimeEdit::stepEnabled();
  if (time() <= floor_) enabled &= ~StepDownEnabled;
  return enabled;
}

void TimeField::KeepFloor() {
  if (time() < floor_) setTime(floor_);
}

void TimeField::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  const QString typed = event->text();
  const bool digit = plain && IsDigit(typed);
  const bool separator = plain && typed.size() == 1 && !digit && lineEdit()->text().contains(typed);
  if (separator && movedOn_) {
    movedOn_ = false;
    event->accept();
    return;
  }
  if (digit) StartOverSelection();
  const int section = currentSectionIndex();
  QTimeEdit::keyPressEvent(event);
  movedOn_ = digit && currentSectionIndex() > section;
}

void TimeField::StartOverSelection() {
  QLineEdit* edit = lineEdit();
  if (!edit->hasSelectedText()) return;
  const QString text = edit->text();
  const int start = edit->selectionStart();
  const int end = start + static_cast<int>(edit->selectedText().size());
  // A selection may begin or end on a separator, which belongs to no section.
  const int first = SeparatorsBefore(text, start) + (text[start].isDigit() ? 0 : 1);
  const int last = SeparatorsBefore(text, end - 1);
  if (first >= last) return;  // within one section the edit replaces the selection itself
  int hour = time().hour(), minute = time().minute(), second = time().second(), msec = time().msec();
  for (int index = first; index <= last && index < sectionCount(); ++index) {
    switch (sectionAt(index)) {
      case HourSection: hour = 0; break;
      case MinuteSection: minute = 0; break;
      case SecondSection: second = 0; break;
      case MSecSection: msec = 0; break;
      default: break;
    }
  }
  setTime(QTime(hour, minute, second, msec));
  setSelectedSection(sectionAt(first));
}
