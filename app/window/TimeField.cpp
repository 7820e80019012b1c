/*
 * Extends Qt's time edit with a lower floor and with typing that follows a text field. A key press
 * passes through keyPressEvent, which may swallow a separator or clear a selection over several
 * sections before Qt handles the key. movedTo_ carries what one key did to the next, while
 * KeepFloor restores the floor after editing, after stepping and when the floor is set.
 */
#include "app/window/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

bool IsDigit(const QString& text) { return text.size() == 1 && text[0].isDigit(); }

// A modifier pressed on its own, e.g. the Shift before a ":".
bool IsModifierOnly(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

// Sections are runs of digits, so a section's index is the number of separators before it.
int SeparatorsBefore(const QString& text, int position) {
  // In "12:30:00", position 3 has "12:" before it, which gives section 1.
  const QString before = text.left(position);
  return static_cast<int>(
      std::count_if(before.cbegin(), before.cend(), [](QChar c) { return !c.isDigit(); }));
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
  // Qt does not know the floor, so the step down is taken away here.
  if (time() <= floor_) enabled &= ~StepDownEnabled;
  return enabled;
}

void TimeField::KeepFloor() {
  if (time() < floor_) setTime(floor_);
}

void TimeField::keyPressEvent(QKeyEvent* event) {
  // Returning before movedTo_ is touched keeps it for the ":" that follows Shift.
  if (IsModifierOnly(*event)) return QTimeEdit::keyPressEvent(event);
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  const QString typed = event->text();
  const bool digit = plain && IsDigit(typed);
  const bool separator = plain && typed.size() == 1 && !digit && lineEdit()->text().contains(typed);
  // Typing "12" as the hour moves on to the minutes, and the ":" after it is swallowed. movedTo_
  // is then reset, so a second ":" reaches Qt.
  if (separator && movedTo_ == currentSectionIndex()) {
    movedTo_ = -1;
    event->accept();
    return;
  }
  // This may select another section, so it runs before the section is noted.
  if (digit) StartOverSelection();
  const int section = currentSectionIndex();
  QTimeEdit::keyPressEvent(event);
  movedTo_ = digit && currentSectionIndex() > section ? currentSectionIndex() : -1;
}

void TimeField::StartOverSelection() {
  QLineEdit* edit = lineEdit();
  if (!edit->hasSelectedText()) return;
  const QString selected = edit->selectedText();
  // Digits of one section: the edit replaces them itself.
  if (std::all_of(selected.cbegin(), selected.cend(), [](QChar c) { return c.isDigit(); })) return;
  const QString text = edit->text();
  const int start = edit->selectionStart();
  const int end = start + static_cast<int>(selected.size());
  // A selection may begin or end on a separator, which belongs to no section.
  const int first = SeparatorsBefore(text, start) + (text[start].isDigit() ? 0 : 1);
  const int last = SeparatorsBefore(text, end - 1);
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
  // The pending digit then replaces this section.
  setSelectedSection(sectionAt(first));
}
