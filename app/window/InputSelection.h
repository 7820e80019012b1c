#pragma once
// The input group's behaviour: the device list, filled in the background and kept up to date; a
// chosen device brings its record lines, a chosen line its volume, and the volume slider sets it,
// all through the capture engine's mixer members.
#include <functional>
#include <memory>

#include "app/take/TakeError.h"
#include "app/take/TakeSettings.h"

class CaptureDeviceList;
class QComboBox;
class QLabel;
class QSlider;
class WaveInRecorder;

class InputSelection {
 public:
  // Failures go to `report`, which shows them as every other failure.
  using Report = std::function<void(const TakeError& error)>;

  InputSelection(QComboBox& devices, QComboBox& lines, QSlider& volume, QLabel& percent, Report report);
  ~InputSelection();

  // The engine the controls work; nothing once it is released.
  void setRecorder(WaveInRecorder* recorder) { recorder_ = recorder; }

  // Starts the device list: filled when the scan is done, kept up to date, left alone while
  // `busy` (recording) and brought up to date afterwards.
  void FillDeviceList(std::function<bool()> busy);
  // Waits for the scan under way and shows its list: a choice made in code needs it.
  void AwaitDeviceList();
  // Shutdown: the list follows the system no more, and the engine is gone.
  void Release();
  // The chosen device and its name.
  void Fill(TakeSettings& settings) const;

  void DeviceChosen();
  void FillLineList();
  void LineChosen();
  void UpdateVolume();

 private:
  QComboBox& devices_;
  QComboBox& lines_;
  QSlider& volume_;
  QLabel& percent_;
  Report report_;
  WaveInRecorder* recorder_ = nullptr;
  std::unique_ptr<CaptureDeviceList> deviceList_;
};
