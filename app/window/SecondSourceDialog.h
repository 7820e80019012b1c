#pragma once
// "第二个音源": a second source recorded in the same take, how the two go into the take, and a
// level for each. A device of -1 records one source; the layout and levels then still serve the
// ready-made pair of the device list.
#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/take/TakeSettings.h"

class QComboBox;
class QDoubleSpinBox;

class SecondSourceDialog : public QDialog {
  Q_OBJECT

 public:
  // `sources`: the devices that may record beside the first (ID and name). With `fixed` the second
  // source is the choice's and cannot be changed here (the device list's ready-made pair chose it);
  // its layout and levels can.
  SecondSourceDialog(const std::vector<std::pair<int32_t, std::string>>& sources, const SecondSource& choice,
                     bool fixed, QWidget* parent = nullptr);
  SecondSource Choice() const;

 private:
  QComboBox* cboSecond_;
  QComboBox* cboLayout_;
  QDoubleSpinBox* spnLevel1_;
  QDoubleSpinBox* spnLevel2_;
};
