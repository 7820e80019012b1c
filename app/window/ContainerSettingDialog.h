#pragma once
// The "..." of the format field for a path that records a container: its one setting (FLAC's
// compression level, Opus's bit rate, Vorbis's quality) in a small dialog. 确定 sets it on the
// container's encoder, 取消 leaves it as it was.
#include <QDialog>

class EncoderContainer;
class QSpinBox;

class ContainerSettingDialog : public QDialog {
  Q_OBJECT

 public:
  // `channels`: the take's, for the setting's default when none was chosen yet.
  ContainerSettingDialog(EncoderContainer& encoder, int channels, QWidget* parent = nullptr);

 private:
  void Accept();

  EncoderContainer& encoder_;
  QSpinBox* spnSetting_;
};
