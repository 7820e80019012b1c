#include "app/take/TakeController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/take/ContainerTakeOutput.h"
#include "app/take/OutputTarget.h"
#include "app/take/RecordingWatch.h"
#include "app/take/WavTakeOutput.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "platform/audio/WaveIn.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/EventLog.h"
#include "platform/system/Files.h"

namespace {

// The library's words first, then what it was asked to do.
std::string Detail(const platform::ErrorDetail& library, const std::string& context) {
  const std::string words = library.ToString();
  if (words.empty()) return context;
  return context.empty() ? words : words + "; " + context;
}

}  // namespace

TakeController::TakeController(QObject* parent)
    : QObject(parent),
      recorder_(std::make_unique<WaveInRecorder>()),
      encoder_(std::make_unique<EncoderWAV>()),
      effects_(std::make_unique<clsDSP>()),
      parts_(std::make_unique<WavParts>(*encoder_)),
      wavOutput_(std::make_unique<WavTakeOutput>(*encoder_, *parts_)),
      watch_(std::make_unique<RecordingWatch>()),
      timer_(this),
      intBlock_(1024, 0) {
  for (const ContainerType& type : ContainerTypes())
    containerOutputs_.push_back(std::make_unique<ContainerTakeOutput>(type));
  output_ = wavOutput_.get();
  recorder_->setGotDataHandler(
      [this](std::span<int16_t> intBuffer, int32_t lngLen) { GotData(intBuffer, lngLen); });
  recorder_->setDeviceLostHandler([this] {
    // The device's own code, in the words of the library that gave it (ALSA or the sound server).
    const int32_t code = recorder_ ? recorder_->DeviceErrorCode() : 0;
    DeviceLost(code != 0 ? platform::waveInErrorText(code) + " (" + std::to_string(code) + ")" : std::string());
  });
}

TakeController::~TakeController() { Release(); }

EncoderContainer& TakeController::Container(const ContainerType& type) {
  for (auto& output : containerOutputs_)
    if (&output->Encoder().Type() == &type) return output->Encoder();
  // A type made elsewhere, matched by its codec.
  for (auto& output : containerOutputs_)
    if (output->Encoder().Type().codec == type.codec) return output->Encoder();
  return containerOutputs_.front()->Encoder();
}

TakeOutput& TakeController::OutputFor(const std::string& path) const {
  if (const ContainerType* type = ContainerForPath(path))
    for (const auto& output : containerOutputs_)
      if (output->Encoder().Type().codec == type->codec) return *output;
  return *wavOutput_;
}

int64_t TakeController::OutputBytes() const { return output_->Bytes(); }

uint64_t TakeController::LostInputBytes() const { return output_->LostInputBytes(); }

std::string TakeController::FormatText(const std::string& path, int32_t rate, int16_t channels) const {
  return OutputFor(path).FormatText(rate, channels);
}

bool TakeController::IsRecording() const { return recorder_ && recorder_->IsRecording(); }

std::string TakeController::DeviceText() const {
  return "device \"" + settings_.deviceName + "\" (" + std::to_string(settings_.device) + "), " +
         std::to_string(settings_.rate) + " Hz, " + std::to_string(settings_.channels) + " channel(s)";
}

TakeError TakeController::Fail(TakeErrorKind kind, const std::string& detail) const {
  return Logged(TakeError::Of(kind, detail));
}

TakeError TakeController::Logged(TakeError error) {
  platform::ReportEvent(platform::EventLogType::Error, error.text + " (" + error.detail + ")");
  return error;
}

TakeError TakeController::Check(const TakeSettings& s) const {
  const auto Fail = [](TakeErrorKind kind, const std::string& detail) { return TakeError::Of(kind, detail); };
  if (s.outputPath.empty()) return Fail(TakeErrorKind::NoOutputFile, "no output path given");
  if (s.device < 0) {
    const int32_t count = recorder_ ? recorder_->DeviceCount() : 0;
    if (count == 0) return Fail(TakeErrorKind::NoDeviceFound, "the device list is empty");
    return Fail(TakeErrorKind::NoDeviceChosen, "none of " + std::to_string(count) + " devices chosen");
  }
  if (s.rate < 1 || s.rate > TakeSettings::kMaxRate || (s.channels != 1 && s.channels != 2))
    return Fail(TakeErrorKind::BadRate, std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) +
                                            " channel(s): a rate from 1 to " +
                                            std::to_string(TakeSettings::kMaxRate) + " Hz is needed");
  // Looked at without opening it: a FIFO would block, a folder is no file.
  const OutputTarget target = InspectOutputTarget(s.outputPath);
  if (target == OutputTarget::NotAFile)
    return Fail(TakeErrorKind::OutputNotAFile, "\"" + s.outputPath + "\" is a folder, FIFO, device or socket");
  // Opening the encoder creates the file anew: an earlier recording is not wiped unasked.
  if (target == OutputTarget::RegularFile && !s.overwrite && platform::FileLength(s.outputPath) > 0)
    return Fail(TakeErrorKind::OutputExists, "\"" + s.outputPath + "\" exists");
  return {};
}

TakeError TakeController::Start(const TakeSettings& s) {
  if (!recorder_ || IsRecording()) return {};
  if (TakeError error = Check(s)) return Logged(std::move(error));
  settings_ = s;
  if (s.format)
    encoder_->SetFormat(s.format->record.data(), static_cast<int32_t>(s.format->record.size()),
                        s.format->description, s.format->tag);
  if (s.stopAfterMs > 0) timer_.Arm(std::nullopt, s.stopAfterMs);
  if (s.voice) voice_.setSettings(*s.voice);
  lngBytesPerSec_ = s.BytesPerSec();
  effects_->setSamplerate(s.rate);
  effects_->setChannels(s.channels);

  // The device first: when it cannot start, the disk stays as it was. Its buffers arrive through
  // the event loop, so none reaches the encoder before the file is open.
  platform::ClearLastErrorDetail();
  if ((recorder_->SelectedDevice() != s.device && !recorder_->SelectDevice(s.device)) ||
      !recorder_->StartRecord(s.rate, s.channels)) {
    lngBytesPerSec_ = 0;
    return Fail(TakeErrorKind::DeviceFailed, Detail(platform::LastErrorDetail(), DeviceText()));
  }
  platform::ClearLastErrorDetail();
  output_ = &OutputFor(s.outputPath);
  if (output_->Open(s) != EncoderResult::Ok) {
    const platform::ErrorDetail why = output_->FailureDetail();
    recorder_->StopRecord();
    lngBytesPerSec_ = 0;
    return Fail(TakeErrorKind::EncoderFailed,
                Detail(why, "\"" + s.outputPath + "\", " + output_->FormatText(s.rate, s.channels)));
  }
  lngElapsedMS_ = 0;
  watch_->Start(s.rate, s.channels * 2, s.outputPath, platform::SteadyClock::now());
  timer_.TakeStarted();
  voice_.Begin(s.rate, s.channels);
  emit takeStarted();
  return {};
}

void TakeController::Stop() { End({}); }

void TakeController::DeviceLost(const std::string& detail) {
  if (!recorder_) return;
  End(Fail(TakeErrorKind::DeviceLost, detail.empty() ? DeviceText() : detail + "; " + DeviceText()));
}

void TakeController::End(TakeError error) {
  // A stop reached again from inside this one (a handler of takeEnded, a box's event loop).
  if (ending_ || !recorder_) return;
  ending_ = true;
  const bool recording = IsRecording();
  if (recording) {
    watch_->Tick(recorder_->TakeGaps(), 0, platform::SteadyClock::now());
    watch_->Stopping();
  }
  recorder_->StopRecord();
  const EncoderResult closed = output_->Close();
  const std::string lost = recording ? watch_->Finish() : std::string();
  lngElapsedMS_ = 0;
  lngBytesPerSec_ = 0;
  if (recording) {
    voice_.End();
    timer_.TakeStopped();
  }
  // The end of the file did not reach the disk: said unless the take already ends with an error.
  if (!error && closed == EncoderResult::WriteError)
    error = Fail(TakeErrorKind::WriteFailed,
                 Detail(output_->FailureDetail(), "closing \"" + settings_.outputPath + "\""));
  if (!error && closed == EncoderResult::ConvertFailed)
    error = Fail(TakeErrorKind::ConvertFailed,
                 Detail(output_->FailureDetail(), "flushing " + output_->FormatText(settings_.rate, settings_.channels)));
  ending_ = false;
  if (recording || error) emit takeEnded(error, QString::fromStdString(lost));
}

void TakeController::Release() {
  if (!recorder_) return;
  if (IsRecording()) Stop();
  recorder_.reset();
  output_->Close();
  output_ = wavOutput_.get();
  encoder_.reset();
}

void TakeController::GotData(std::span<int16_t> intBuffer, int32_t lngLen) {
  intBlock_.assign(intBuffer.begin(), intBuffer.end());
  effects_->ProcessSamples(std::span<int16_t>(intBlock_));
  if (!IsRecording() || !encoder_) {
    emit blockProcessed();
    return;
  }
  // Never more bytes than the block holds.
  const int32_t maxBytes = static_cast<int32_t>(intBlock_.size() * sizeof(int16_t));
  const int32_t length = std::clamp(lngLen, 0, maxBytes);
  const std::span<const int16_t> block(intBlock_.data(), static_cast<size_t>(length) / 2);
  writtenInBlock_ = 0;
  const int32_t admitted = timer_.Admit(length, lngBytesPerSec_, 2 * settings_.channels);
  voice_.Pass(block.first(static_cast<size_t>(admitted) / sizeof(int16_t)),
              [this](std::span<const int16_t> part) { return WriteBlock(part); });
  if (!IsRecording()) return;  // a write error ended the take
  // The length counts what went into the file, rounded once per buffer.
  if (lngBytesPerSec_ > 0) {
    const double elapsed = std::nearbyint(lngElapsedMS_ + static_cast<double>(writtenInBlock_) / lngBytesPerSec_ * 1000.0);
    lngElapsedMS_ = elapsed >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                    : static_cast<int32_t>(elapsed);
  }
  watch_->Data(static_cast<uint64_t>(length), recorder_->TakeGaps(), output_->LostInputBytes(),
               platform::SteadyClock::now());
  emit blockProcessed();
  if (timer_.TakeDone()) Stop();
}

bool TakeController::WriteBlock(std::span<const int16_t> part) {
  // The encoders take at most a second at a time; a pre-record ring hands over up to ten.
  const size_t second = static_cast<size_t>(std::max(1, lngBytesPerSec_ / 2));
  while (part.size() > second) {
    if (!WriteBlock(part.first(second))) return false;
    part = part.subspan(second);
  }
  if (!IsRecording() || !encoder_) return false;
  platform::ClearLastErrorDetail();
  switch (output_->Write(part)) {
    case EncoderResult::WriteError:
      // Stopped and completed before anyone is told, so nothing more is written meanwhile.
      End(Fail(TakeErrorKind::WriteFailed,
               Detail(output_->FailureDetail(), "writing \"" + settings_.outputPath + "\"")));
      return false;
    case EncoderResult::ConvertFailed:
      End(Fail(TakeErrorKind::ConvertFailed,
               Detail(output_->FailureDetail(), output_->FormatText(settings_.rate, settings_.channels))));
      return false;
    default:
      writtenInBlock_ += static_cast<int64_t>(part.size_bytes());
      return true;
  }
}

void TakeController::Tick() {
  if (IsRecording()) watch_->Tick(recorder_->TakeGaps(), output_->Bytes(), platform::SteadyClock::now());
}
