#pragma once
// "声控录音": switch, threshold, hold time and pre-record time of voice activation.
#include <QDialog>

#include "app/take/VoiceActivation.h"

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

class VoiceActivationDialog : public QDialog {
  Q_OBJECT

 public:
  VoiceActivationDialog(const VoiceSettings& settings, QWidget* parent = nullptr);
  VoiceSettings Settings() const;

 private:
  QCheckBox* chkEnabled_;
  QSpinBox* spnThreshold_;
  QDoubleSpinBox* spnHold_;
  QDoubleSpinBox* spnPreRecord_;
};
