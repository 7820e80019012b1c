#include "app/window/InputSelection.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/window/CaptureDeviceList.h"
#include "capture/WaveInRecorder.h"

InputSelection::InputSelection(QComboBox& devices, QComboBox& lines, QSlider& volume, QLabel& percent, Say say)
    : devices_(devices), lines_(lines), volume_(volume), percent_(percent), say_(std::move(say)) {}

void InputSelection::DeviceChosen() {
  if (!recorder_) return;
  lines_.clear();
  if (recorder_->SelectDevice(CaptureDeviceList::DeviceOf(devices_, devices_.currentIndex())))
    FillLineList();
  else
    say_("Couldn't select device!");
}

void InputSelection::FillLineList() {
  if (!recorder_) return;
  lines_.clear();
  const int32_t count = recorder_->MixerLineCount();
  for (int32_t i = 0; i < count; ++i) lines_.addItem(QString::fromStdString(recorder_->MixerLineName(i)));
  lines_.setCurrentIndex(-1);
  const int32_t selected = recorder_->SelectedMixerLine();
  if (selected >= 0 && selected < lines_.count()) {
    lines_.setCurrentIndex(selected);
    LineChosen();
  }
}

void InputSelection::LineChosen() {
  if (!recorder_) return;
  if (!recorder_->SelectMixerLine(lines_.currentIndex())) say_("Couldn't select mixer line!");
  {
    // A volume outside the slider's scale shows at the nearest end; the position is set without
    // the slider's signal, and the volume follows below.
    QSignalBlocker block(&volume_);
    volume_.setValue(std::clamp<int32_t>(recorder_->MixerLineVolume(), volume_.minimum(), volume_.maximum()));
  }
  UpdateVolume();
}

void InputSelection::UpdateVolume() {
  const int position = volume_.value();
  if (recorder_) recorder_->setMixerLineVolume(position);
  const auto percent = static_cast<int>(std::trunc(static_cast<double>(position) / volume_.maximum() * 100.0));
  percent_.setText(QStringLiteral("%1%").arg(percent));
}
