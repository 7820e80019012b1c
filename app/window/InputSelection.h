#pragma once
// The input group's behaviour: the device list, filled in the background and kept up to date; a
// chosen device brings its record lines, a chosen line its volume, and the volume slider sets it,
// all through the capture engine's mixer members.
#include <functional>
#include <memory>
#include <optional>

#include "app/take/TakeError.h"
#include "app/take/TakeSettings.h"
#include "app/window/RememberedSettings.h"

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

  // The chosen device (also one remembered but absent), its record line and level.
  void Remember(RememberedSettings& settings) const;
  // Chooses a remembered device, then its line and level once it is listed (at once, or when it
  // appears); nothing of it while another device is chosen meanwhile.
  void Restore(const RememberedSettings& settings);
  // The device list's own texts in the current language.
  void Retranslate();
  // The device list, once FillDeviceList started it.
  CaptureDeviceList* DeviceList() const { return deviceList_.get(); }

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
  // A remembered device's line and level, until that device is chosen.
  std::optional<RememberedSettings> pending_;
};
