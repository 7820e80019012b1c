#pragma once
// The input group's behaviour: a chosen device brings its record lines, a chosen line its volume,
// and the volume slider sets it, all through the capture engine's mixer members.
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QSlider;
class WaveInRecorder;

class InputSelection {
 public:
  // Failures are said through `say` (the window's box, or its notification).
  using Say = std::function<void(const std::string& text)>;

  InputSelection(QComboBox& devices, QComboBox& lines, QSlider& volume, QLabel& percent, Say say);

  // The engine the controls work; nothing once it is released.
  void setRecorder(WaveInRecorder* recorder) { recorder_ = recorder; }

  void DeviceChosen();
  void FillLineList();
  void LineChosen();
  void UpdateVolume();

 private:
  QComboBox& devices_;
  QComboBox& lines_;
  QSlider& volume_;
  QLabel& percent_;
  Say say_;
  WaveInRecorder* recorder_ = nullptr;
};
