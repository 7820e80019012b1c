#pragma once
// "第二个音源": a second source recorded in the same take, how the two go into the take, and a
// level for each. A device of -1 records one source; the layout and levels then still serve the
// ready-made pair of the device list.
#include <QDialog>

#include <string>
#include <vector>

#include "app/take/TakeSettings.h"

class QComboBox;
class QDoubleSpinBox;

class SecondSourceDialog : public QDialog {
  Q_OBJECT

 public:
  // `devices`: the names of the device list in ID order.
  SecondSourceDialog(const std::vector<std::string>& devices, const SecondSource& choice, QWidget* parent = nullptr);
  SecondSource Choice() const;

 private:
  QComboBox* cboSecond_;
  QComboBox* cboLayout_;
  QDoubleSpinBox* spnLevel1_;
  QDoubleSpinBox* spnLevel2_;
};
