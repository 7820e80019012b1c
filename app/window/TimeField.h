#pragma once
// A time field (digits and separators, e.g. "H:mm:ss") that takes typing as a text field does.
// Qt's time edit drops a digit typed over a selection that spans a separator, and when a section
// filled by typing has moved on by itself, a typed separator moves once more ("12:30:00" became
// 12:00:30). Here typing over such a selection starts afresh at its first section, the selected
// sections cleared, and a separator right after that move is taken as the move already made.
#include <QTime>
#include <QTimeEdit>

class TimeField : public QTimeEdit {
  Q_OBJECT

 public:
  explicit TimeField(QWidget* parent = nullptr);

  // The least value kept, used instead of a minimum: a minimum would refuse the digits that pass
  // below it while typing (the hour 0 of "0:00:05" typed over "1:00:00"). The field comes back
  // to the floor when editing ends and when stepped, and Value() never reports less.
  void setFloor(QTime floor);
  QTime Value() const;

  void stepBy(int steps) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  StepEnabled stepEnabled() const override;

 private:
  void StartOverSelection();
  void KeepFloor();

  QTime floor_{0, 0};
  // The section the field moved on to by itself after the last key, a digit that filled its
  // section; -1 when the last key did not.
  int movedTo_ = -1;
};
