/*
 * Drives borrowed controls from a capture engine held by plain pointer. A chosen device lists its
 * lines through FillLineList, a selected line loads its volume into the slider in LineChosen, and
 * UpdateVolume writes the slider's position back to the engine. Restore parks remembered settings
 * in pending_, which the next DeviceChosen with an engine applies or drops. Without an engine,
 * choosing a device or line does nothing.
 */
#include "app/window/InputSelection.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/window/CaptureDeviceList.h"
#include "capture/WaveInRecorder.h"
#include "platform/system/ErrorDetail.h"

InputSelection::InputSelection(QComboBox& devices, QComboBox& lines, QSlider& volume, QLabel& percent, Report report)
    : devices_(devices), lines_(lines), volume_(volume), percent_(percent), report_(std::move(report)) {}

// Defined here, where CaptureDeviceList is a complete type; the header only declares it, and
// unique_ptr needs the whole type to delete it.
InputSelection::~InputSelection() = default;

void InputSelection::FillDeviceList(std::function<bool()> busy) {
  devices_.clear();
  devices_.setCurrentIndex(-1);
  deviceList_ = std::make_unique<CaptureDeviceList>(&devices_, std::move(busy));
  // The lambda has no context object to end the connection; it ends with the sender, which this
  // object owns, so `this` outlives it.
  QObject::connect(deviceList_.get(), &CaptureDeviceList::selectionMoved, [this](int index) {
    if (index >= 0) DeviceChosen();
    else lines_.clear();
  });
  deviceList_->Start();
}

void InputSelection::AwaitDeviceList() {
  if (deviceList_) deviceList_->AwaitScan();
}

void InputSelection::Fill(TakeSettings& s) const {
  s.device = CaptureDeviceList::DeviceOf(devices_, devices_.currentIndex());
  // The ready-made pair's entry names the pair; the take names its first source.
  const int named = CaptureDeviceList::EntryOf(devices_, s.device);
  s.deviceName = (named >= 0 ? devices_.itemText(named) : devices_.currentText()).toStdString();
}

void InputSelection::Release() {
  // The list goes first, so its signal can no longer start DeviceChosen; the null engine then
  // turns the remaining handlers into no-ops for the engine.
  deviceList_.reset();
  recorder_ = nullptr;
}

void InputSelection::DeviceChosen() {
  if (!recorder_) return;
  lines_.clear();
  const int device = CaptureDeviceList::DeviceOf(devices_, devices_.currentIndex());
  // Cleared first, so that a detail reported below comes from this selection and not from an
  // earlier failure.
  platform::ClearLastErrorDetail();
  if (recorder_->SelectDevice(device))
    FillLineList();
  else
    report_(TakeError::Raise(TakeErrorKind::DeviceNotSelected, platform::LastErrorDetail(),
                             "the mixer of device \"" + devices_.currentText().toStdString() + "\" (" +
                                 std::to_string(device) + ")"));
  // The remembered line and level belong to the remembered device only.
  if (pending_ && deviceList_ && pending_->device &&
      deviceList_->Identity(devices_.currentIndex()) == pending_->device->identity && lines_.count() > 0) {
    // findText gives -1 for a line the device no longer has; the line FillLineList selected then
    // stays, and only the level is restored.
    if (const int line = lines_.findText(QString::fromStdString(pending_->line)); line >= 0 && !pending_->line.empty()) {
      lines_.setCurrentIndex(line);
      // Must come before the level is set: it loads the engine's own volume into the slider and
      // would overwrite the remembered one.
      LineChosen();
    }
    // Set as the slider sets it by hand: the line's volume follows.
    if (pending_->level >= 0) volume_.setValue(std::clamp(pending_->level, volume_.minimum(), volume_.maximum()));
  }
  // Dropped whether it matched or not, so a later return to the remembered device doesn't bring
  // back an old line and level.
  pending_.reset();
}

void InputSelection::Retranslate() {
  if (deviceList_) deviceList_->Retranslate();
}

void InputSelection::Remember(RememberedSettings& s) const {
  s.device.reset();
  if (!deviceList_) return;
  // With no identity to store, the device stays unset, and Restore later does nothing with these
  // settings.
  if (const std::string identity = deviceList_->ChosenIdentity(); !identity.empty())
    s.device = RememberedDevice{identity, deviceList_->ChosenName()};
  s.line = lines_.currentIndex() >= 0 ? lines_.currentText().toStdString() : std::string();
  // -1 means no level; DeviceChosen applies only levels from 0 up.
  s.level = lines_.currentIndex() >= 0 ? volume_.value() : -1;
  // An absent device keeps what was remembered of its line.
  if (pending_ && s.device && pending_->device && pending_->device->identity == s.device->identity) {
    s.line = pending_->line;
    s.level = pending_->level;
  }
}

void InputSelection::Restore(const RememberedSettings& s) {
  if (!deviceList_ || !s.device) return;
  // Set before Choose, which can reach DeviceChosen at once if the device is already listed.
  pending_ = s;
  deviceList_->Choose(s.device->identity, s.device->name);
}

void InputSelection::FillLineList() {
  if (!recorder_) return;
  lines_.clear();
  const int32_t count = recorder_->MixerLineCount();
  for (int32_t i = 0; i < count; ++i) lines_.addItem(QString::fromStdString(recorder_->MixerLineName(i)));
  // A combo box selects the first item added to it when empty. This undoes that, so no line
  // appears chosen unless the engine names one.
  lines_.setCurrentIndex(-1);
  const int32_t selected = recorder_->SelectedMixerLine();
  if (selected >= 0 && selected < lines_.count()) {
    lines_.setCurrentIndex(selected);
    LineChosen();
  }
}

void InputSelection::LineChosen() {
  if (!recorder_) return;
  platform::ClearLastErrorDetail();
  if (!recorder_->SelectMixerLine(lines_.currentIndex()))
    report_(TakeError::Raise(TakeErrorKind::LineNotSelected, platform::LastErrorDetail(),
                             "record line \"" + lines_.currentText().toStdString() + "\" (" +
                                 std::to_string(lines_.currentIndex()) + ")"));
  {
    // A volume outside the slider's scale shows at the nearest end; the position is set without
    // the slider's signal, and the volume follows below.
    QSignalBlocker block(&volume_);
    volume_.setValue(std::clamp<int32_t>(recorder_->MixerLineVolume(), volume_.minimum(), volume_.maximum()));
  }
  // The engine gets the slider's position, so a volume that had to be clamped is set to that end
  // of the scale there too.
  UpdateVolume();
}

void InputSelection::UpdateVolume() {
  const int position = volume_.value();
  if (recorder_) recorder_->setMixerLineVolume(position);
  // Divides as double, since integers would give 0 below the maximum, and cuts the fraction off:
  // 999 of 1000 shows 99%, and 100% appears only at the very end.
  const auto percent = static_cast<int>(std::trunc(static_cast<double>(position) / volume_.maximum() * 100.0));
  percent_.setText(QStringLiteral("%1%").arg(percent));
}
