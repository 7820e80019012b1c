#pragma once
// Keeps an editable combo box to at most a number of decimal digits (the typed sample rate):
// typed keys reach the box, which hands them to its edit field past the field's filters, and keys
// sent to the field itself pass its filter, so both are watched; pasted or composed text meets a
// validator. Keys that type nothing (arrows, Home, Delete, Tab, Return, shortcuts) pass.
#include <QObject>

class QComboBox;

class DigitKeys : public QObject {
  Q_OBJECT

 public:
  // Installs itself on the box (and is owned by it).
  static void Install(QComboBox& box, int maxDigits);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DigitKeys(QComboBox& box, int maxDigits);

  QComboBox& box_;
  int maxDigits_;
};
