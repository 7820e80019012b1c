#include "app/take/TakeController.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/take/ContainerTakeOutput.h"
#include "app/take/OutputTarget.h"
#include "app/take/PathBytes.h"
#include "app/take/RecordingWatch.h"
#include "app/take/TakeCloser.h"
#include "app/take/TakeMarkers.h"
#include "app/take/TakeNames.h"
#include "app/take/WavTakeOutput.h"
#include "capture/SourcePair.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "platform/audio/WaveIn.h"
#include "platform/desktop/SleepInhibitor.h"
#include "platform/system/AppInfo.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/EventLog.h"
#include "platform/system/Files.h"

namespace {

// A RIFF/WAVE output with an encoder of its own: a second file in the first's format.
struct OwnWavFile {
  EncoderWAV encoder;
  WavParts parts{encoder};
};
class OwnWavTakeOutput : private OwnWavFile, public WavTakeOutput {
 public:
  explicit OwnWavTakeOutput(const EncoderWAV& like) : WavTakeOutput(encoder, parts) {
    const std::vector<uint8_t> record = like.FormatRecord();
    encoder.SetFormat(record.data(), static_cast<int32_t>(record.size()), like.FormatID(), like.FormatTag());
  }
};

// A stream of two files' sources side by side (each frame: the first's channels, then the
// second's) as the two streams.
void SplitSides(std::span<const int16_t> both, size_t channels, std::vector<int16_t>& first,
                std::vector<int16_t>& second) {
  const size_t frames = both.size() / (2 * channels);
  first.resize(frames * channels);
  second.resize(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < channels; ++c) {
      first[f * channels + c] = both[(2 * f) * channels + c];
      second[f * channels + c] = both[(2 * f + 1) * channels + c];
    }
}

// The watch's pace while nobody sees the take, and while the display draws it.
constexpr int kWatchMs = 1000;
constexpr int kDisplayedWatchMs = 25;
// The capture engine's own buffers, unless one would hold more than a second of audio: then a
// quarter second (a frame at least), so that at a low rate the audio still reaches the file, and a
// timed take ends, on time (no block comes before its buffer is full).
int32_t CaptureBufferBytes(int32_t rate, int16_t channels) {
  const int64_t frame = 2 * int64_t{channels};
  const int64_t second = int64_t{rate} * frame;
  if (second >= WaveInRecorder::kDefaultBufferSize) return WaveInRecorder::kDefaultBufferSize;
  return static_cast<int32_t>(std::max<int64_t>(second / 4 / frame, 1) * frame);
}

// How long a stop waits for the file to be complete before it returns and lets the writer finish
// it: a disk that keeps up has long done so.
constexpr std::chrono::milliseconds kClosePatience{300};

}  // namespace

TakeController::TakeController(QObject* parent)
    : QObject(parent),
      recorder_(std::make_unique<WaveInRecorder>()),
      encoder_(std::make_unique<EncoderWAV>()),
      effects_(std::make_unique<clsDSP>()),
      parts_(std::make_unique<WavParts>(*encoder_)),
      wavOutput_(std::make_unique<WavTakeOutput>(*encoder_, *parts_)),
      watch_(std::make_unique<RecordingWatch>()),
      closer_(std::make_unique<TakeCloser>()),
      secondRecorder_(std::make_unique<WaveInRecorder>()),
      pair_(std::make_unique<SourcePair>()),
      secondEffects_(std::make_unique<clsDSP>()),
      timer_(this),
      markers_(std::make_unique<TakeMarkers>()),
      intBlock_(1024, 0) {
  watch_->setLossListener([this](uint64_t frames) { markers_->Lost(blockStart_, frames); });
  for (const ContainerType& type : ContainerTypes())
    containerOutputs_.push_back(std::make_unique<ContainerTakeOutput>(type));
  output_ = wavOutput_.get();
  recorder_->setGotDataHandler(
      [this](std::span<int16_t> intBuffer, int32_t lngLen) { GotData(intBuffer, lngLen); });
  // The device's own words of its loss are read at once, while it is still open.
  recorder_->setDeviceLostHandler([this] { DeviceLost(recorder_ ? recorder_->DeviceErrorDetail() : platform::ErrorDetail{}); });
  secondRecorder_->setGotDataHandler(
      [this](std::span<int16_t> intBuffer, int32_t lngLen) { GotSecondData(intBuffer, lngLen); });
  secondRecorder_->setDeviceLostHandler(
      [this] { SecondSourceLost(secondRecorder_ ? secondRecorder_->DeviceErrorDetail() : platform::ErrorDetail{}); });
  for (WaveInRecorder* recorder : {recorder_.get(), secondRecorder_.get()})
    recorder->setHookErrorHandler(
        [this](const std::string& where, const std::string& text) { emit failed(TakeError::Hook(where, text)); });
  watchTimer_.setInterval(kWatchMs);
  connect(&watchTimer_, &QTimer::timeout, this, &TakeController::UpdateWatch);
  // A computer that suspends mid-take loses the rest of it: awake while a take records and its
  // file is completed.
  auto* awake = new platform::SleepInhibitor(
      QCoreApplication::translate("TakeController", "%1 正在录音").arg(QString::fromStdString(platform::AppTitle())), this);
  connect(this, &TakeController::takeStarted, awake, &platform::SleepInhibitor::Hold);
  connect(this, &TakeController::takeEnded, awake, &platform::SleepInhibitor::Release);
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

TakeSettings TakeController::Named(TakeSettings s) const {
  if (!s.autoName) return s;
  const OutputFormat format = s.format ? *s.format : PcmFormat(s.rate, s.channels);
  const QString box = PathBytes::ToText(s.outputPath);
  s.outputPath = PathBytes::FromText(TakeNames::Next(
      TakeNames::Folder(box), timer_.Now(),
      TakeNames::Extension(QString::fromStdString(format.tag + " - " + format.description), box)));
  s.autoName = false;
  return s;
}

TakeError TakeController::Check(const TakeSettings& given) const {
  const TakeSettings s = Named(given);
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
  if (s.second) {
    const int32_t count = recorder_ ? recorder_->DeviceCount() : 0;
    if (s.second->device < 0 || s.second->device >= count)
      return Fail(TakeErrorKind::NoDeviceChosen, "second source " + std::to_string(s.second->device) + " of " +
                                                     std::to_string(count) + " devices");
    if (s.second->device == s.device)
      return Fail(TakeErrorKind::SameSources, "\"" + s.deviceName + "\" twice");
    if (s.second->layout == SourceLayout::Split && s.channels != 2)
      return Fail(TakeErrorKind::SplitNeedsStereo, "a mono take");
  }
  std::vector<std::string> paths{s.outputPath};
  if (s.second && s.second->layout == SourceLayout::Files) paths.push_back(SecondFilePath(s.outputPath));
  for (const std::string& path : paths) {
    // Looked at without opening it: a FIFO would block, a folder is no file.
    const OutputTarget target = InspectOutputTarget(path);
    if (target == OutputTarget::NotAFile)
      return Fail(TakeErrorKind::OutputNotAFile, "\"" + path + "\" is a folder, FIFO, device or socket");
    // Opening the encoder creates the file anew: an earlier recording is not wiped unasked.
    if (target == OutputTarget::RegularFile && !s.overwrite && platform::FileLength(path) > 0)
      return Fail(TakeErrorKind::OutputExists, "\"" + path + "\" exists");
  }
  return {};
}

TakeError TakeController::Start(const TakeSettings& settings) {
  const TakeError error = Begin(settings);
  if (error) emit failed(error);
  return error;
}

void TakeController::ApplyHandsFree(const TakeSettings& s) {
  voice_.setSettings(s.voice);
  // A start the timer still waits for keeps its stop: this take is not the timed one.
  if (timer_.Waiting()) return;
  if (s.stopAfterMs > 0) timer_.Arm(std::nullopt, s.stopAfterMs);
  else if (timer_.Armed()) timer_.Cancel();
}

TakeError TakeController::Begin(const TakeSettings& given) {
  if (!recorder_ || IsRecording()) return {};
  // The encoders are the last take's until its file is complete.
  if (!closer_->Wait(kClosePatience))
    return TakeError::Raise(TakeErrorKind::StillWriting, "\"" + settings_.outputPath + "\" is not complete yet");
  const TakeSettings s = Named(given);
  if (TakeError error = Check(s)) return error.Logged();
  settings_ = s;
  paired_ = false;
  secondOutput_.reset();
  const OutputFormat format = s.format ? *s.format : PcmFormat(s.rate, s.channels);
  encoder_->SetFormat(format.record.data(), static_cast<int32_t>(format.record.size()), format.description, format.tag);
  ApplyHandsFree(s);
  effects_->setSamplerate(s.rate);
  effects_->setChannels(s.channels);
  effects_->FollowSettings(s.effects);

  // The device first: when it cannot start, the disk stays as it was. Its buffers arrive through
  // the event loop, so none reaches the encoder before the file is open.
  platform::ClearLastErrorDetail();
  recorder_->setBufferSize(CaptureBufferBytes(s.rate, s.channels));
  if ((recorder_->SelectedDevice() != s.device && !recorder_->SelectDevice(s.device)) ||
      !recorder_->StartRecord(s.rate, s.channels))
    return TakeError::Raise(TakeErrorKind::DeviceFailed, platform::LastErrorDetail(), DeviceText());
  if (s.second) {
    if (TakeError error = StartSecondSource(s)) {
      recorder_->StopRecord();
      return error;
    }
  }
  lngBytesPerSec_ = s.rate * StreamChannels() * 2;
  output_ = &OutputFor(s.outputPath);
  EncoderResult opened = output_->Open(s);
  TakeOutput* failed = output_;
  std::string failedPath = s.outputPath;
  if (opened == EncoderResult::Ok && secondOutput_) {
    TakeSettings second = s;
    second.outputPath = SecondFilePath(s.outputPath);
    second.deviceName = s.second->deviceName;
    opened = secondOutput_->Open(second);
    failed = secondOutput_.get();
    failedPath = second.outputPath;
    if (opened != EncoderResult::Ok) output_->Close();
  }
  if (opened != EncoderResult::Ok) {
    const platform::ErrorDetail why = failed->FailureDetail();
    recorder_->StopRecord();
    StopSecondSource();
    lngBytesPerSec_ = 0;
    return TakeError::Raise(TakeErrorKind::EncoderFailed, why,
                            "\"" + failedPath + "\", " + failed->FormatText(s.rate, s.channels));
  }
  lngElapsedMS_ = 0;
  framesHandedOver_ = blockStart_ = 0;
  presses_.clear();
  markers_->Start(s.outputPath, s.rate, [this](std::span<const Marker> markers) {
    output_->Mark(markers);
    if (secondOutput_) secondOutput_->Mark(markers);
  });
  watch_->Start(s.rate, StreamChannels() * 2, s.outputPath, platform::SteadyClock::now());
  watchTimer_.start();
  timer_.TakeStarted();
  voice_.Begin(s.rate, StreamChannels());
  emit takeStarted();
  return {};
}

TakeError TakeController::StartSecondSource(const TakeSettings& s) {
  const SecondSource& second = *s.second;
  // Each source in the take's channels: servers turn stereo into mono each in their own way.
  const int16_t channels = s.channels;
  // The second's blocks twice as long, up to 150 ms: half the wake-ups for it, the first waiting
  // a little longer for them.
  const int32_t frameBytes = 2 * channels;
  const bool longer = 2.0 * recorder_->BufferSize() / frameBytes / s.rate <= 0.15;
  secondRecorder_->setBufferCount(recorder_->BufferCount());
  secondRecorder_->setBufferSize(recorder_->BufferSize() * (longer ? 2 : 1));
  const auto secondBlock = static_cast<size_t>(secondRecorder_->BufferSize() / frameBytes);
  if (!pair_->Start(s.rate, channels, second.layout, LevelFactor(second.level1Db), LevelFactor(second.level2Db),
                    secondBlock))
    return TakeError::Raise(TakeErrorKind::DeviceFailed, platform::LastErrorDetail(), "second source's clock correction");
  const std::string text = "second source \"" + second.deviceName + "\" (" + std::to_string(second.device) + ")";
  platform::ClearLastErrorDetail();
  if ((secondRecorder_->SelectedDevice() != second.device && !secondRecorder_->SelectDevice(second.device)) ||
      !secondRecorder_->StartRecord(s.rate, channels))
    return TakeError::Raise(TakeErrorKind::DeviceFailed, platform::LastErrorDetail(), text);
  secondOutput_.reset();
  if (second.layout == SourceLayout::Files) {
    if (ContainerForPath(s.outputPath))
      secondOutput_ = std::make_unique<ContainerTakeOutput>(*ContainerForPath(s.outputPath));
    else
      secondOutput_ = std::make_unique<OwnWavTakeOutput>(*encoder_);
    secondEffects_->setSamplerate(s.rate);
    secondEffects_->setChannels(s.channels);
    secondEffects_->FollowSettings(*effects_);
  }
  paired_ = true;
  platform::ReportEvent(platform::EventLogType::Information, "recording a " + text + " beside " + DeviceText());
  return {};
}

void TakeController::StopSecondSource() {
  if (secondRecorder_) secondRecorder_->StopRecord();
  if (secondOutput_) secondOutput_->Close();
  paired_ = false;
}

int16_t TakeController::StreamChannels() const {
  return paired_ ? pair_->StreamChannels() : settings_.channels;
}

bool TakeController::HasSecondSource() const { return paired_ && IsRecording(); }

bool TakeController::SecondSourceGone() const { return HasSecondSource() && pair_->SecondIsLost(); }

void TakeController::SecondSourceLost(const platform::ErrorDetail& library) {
  if (!HasSecondSource() || pair_->SecondIsLost()) return;
  pair_->SecondLost();
  emit failed(
      TakeError::Raise(TakeErrorKind::SecondSourceLost, library, "second source \"" + settings_.second->deviceName + "\""));
}

void TakeController::Stop() { End({}); }

bool TakeController::Finishing() const { return closer_->Busy(); }

void TakeController::DeviceLost(const platform::ErrorDetail& library) {
  if (!recorder_) return;
  End(TakeError::Raise(TakeErrorKind::DeviceLost, library, DeviceText()));
}

void TakeController::End(TakeError error) {
  // A stop reached again from inside this one (a handler of takeEnded, a box's event loop).
  if (ending_ || !recorder_) return;
  ending_ = true;
  const bool recording = IsRecording();
  watchTimer_.stop();
  if (recording) {
    blockStart_ = FileFrames();
    watch_->Tick(recorder_->NewGaps(), 0, platform::SteadyClock::now());
    watch_->Stopping();
  }
  recorder_->StopRecord();
  if (paired_) {
    secondRecorder_->StopRecord();
    // What the first source still holds back goes into the file, with what the second has of it,
    // also when the first went away; not after a failed write.
    if (recording && (!error || error.kind == TakeErrorKind::DeviceLost)) {
      joined_.clear();
      pair_->Take(joined_, true);
      flushing_ = true;
      WriteJoined();
      flushing_ = false;
    }
  }
  // Presses whose audio never came: at the end of what did.
  for (Press& press : presses_) markers_->Add(FileFrames(), std::move(press.text));
  presses_.clear();
  markers_->Finish(FileFrames());
  const uint64_t saturated = paired_ ? pair_->Saturated() : 0;
  if (saturated > 0)
    platform::ReportEvent(platform::EventLogType::Warning,
                          std::to_string(saturated) + " samples of the two sources' mix held at full scale");
  // A frame of the (first) file: the first source's channels, also when the stream has both.
  const bool twoFiles = paired_ && pair_->Layout() == SourceLayout::Files;
  const int32_t fileFrameBytes = 2 * (twoFiles ? settings_.channels : StreamChannels());
  paired_ = false;
  lngElapsedMS_ = 0;
  lngBytesPerSec_ = 0;
  if (recording) {
    voice_.End();
    timer_.TakeStopped();
  }
  std::vector<TakeOutput*> outputs{output_};
  if (secondOutput_) outputs.push_back(secondOutput_.get());
  closer_->Close(std::move(outputs), [this, recording, error, fileFrameBytes](const std::vector<EncoderResult>& closed) {
    Ended(recording, error, closed, fileFrameBytes);
  });
  if (!closer_->Wait(kClosePatience)) emit finishing();
}

void TakeController::Ended(bool recording, TakeError error, const std::vector<EncoderResult>& closed,
                           int32_t fileFrameBytes) {
  EncoderResult result = closed.at(0);
  failedOutput_ = output_;
  if (closed.size() > 1 && result == EncoderResult::Ok && closed[1] != EncoderResult::Ok) {
    result = closed[1];
    failedOutput_ = secondOutput_.get();
  }
  // What was captured and handed to the file but never reached it is lost like any other input.
  const uint64_t unwritten = output_->UnwrittenInputBytes() / static_cast<uint64_t>(std::max(fileFrameBytes, 1));
  if (recording && unwritten > 0) watch_->Unwritten(unwritten);
  const std::string lost = recording ? watch_->Finish() : std::string();
  // The end of the file did not reach the disk: said unless the take already ends with an error.
  if (!error && result == EncoderResult::WriteError)
    error = TakeError::Raise(TakeErrorKind::WriteFailed, FailedOutput().FailureDetail(),
                             "closing \"" + FailedPath() + "\"");
  if (!error && result == EncoderResult::ConvertFailed)
    error = TakeError::Raise(TakeErrorKind::ConvertFailed, FailedOutput().FailureDetail(),
                             "flushing " + output_->FormatText(settings_.rate, settings_.channels));
  ending_ = false;
  if (recording || error) emit takeEnded(error, QString::fromStdString(lost));
}

void TakeController::Release() {
  if (!recorder_) return;
  if (IsRecording()) Stop();
  // The program may end: the last file is completed first, however long the disk takes.
  closer_->Finish();
  recorder_.reset();
  secondRecorder_.reset();
  secondOutput_.reset();
  output_->Close();
  output_ = wavOutput_.get();
  encoder_.reset();
}

void TakeController::GotData(std::span<int16_t> intBuffer, int32_t lngLen) {
  // Never more bytes than the block holds.
  const int32_t maxBytes = static_cast<int32_t>(intBuffer.size() * sizeof(int16_t));
  const auto samples = static_cast<size_t>(std::clamp(lngLen, 0, maxBytes)) / sizeof(int16_t);
  const size_t frames = samples / static_cast<size_t>(std::max<int16_t>(1, settings_.channels));
  if (!paired_ || !IsRecording()) {
    if (IsRecording()) PlaceMarkers(frames, FileFrames());
    if (samples > 0) intBlock_.assign(intBuffer.begin(), intBuffer.begin() + static_cast<std::ptrdiff_t>(samples));
    Process(std::span<int16_t>(intBlock_.data(), samples),
            IsRecording() ? recorder_->NewGaps() : std::vector<platform::WaveInGap>{});
    return;
  }
  const std::vector<platform::WaveInGap> gaps = recorder_->NewGaps();
  for (const auto& gap : gaps) pair_->FirstGap(gap.frames);
  // The block goes into the file after what the pairing still holds back.
  PlaceMarkers(frames, FileFrames() + pair_->Held());
  pair_->First(intBuffer.first(samples), CaptureTime(*recorder_, samples));
  joined_.clear();
  pair_->Take(joined_, false);
  const uint64_t joined = joined_.size() / static_cast<size_t>(StreamChannels());
  // The second source's share that stayed silent: behind, quiet, or gone.
  const uint64_t missing = pair_->SecondIsLost() ? joined : pair_->TakeMissing();
  if (missing > 0) watch_->SourceGap(missing, settings_.second->deviceName);
  Process(std::span<int16_t>(joined_), gaps);
}

void TakeController::GotSecondData(std::span<const int16_t> intBuffer, int32_t lngLen) {
  if (!paired_) return;
  const int32_t maxBytes = static_cast<int32_t>(intBuffer.size() * sizeof(int16_t));
  const auto samples = static_cast<size_t>(std::clamp(lngLen, 0, maxBytes)) / sizeof(int16_t);
  for (const auto& gap : secondRecorder_->NewGaps()) {
    pair_->SecondGap(gap.frames);
    watch_->SourceGap(gap.frames, settings_.second->deviceName);
  }
  pair_->Second(intBuffer.first(samples), CaptureTime(*secondRecorder_, samples));
}

SourcePair::Captured TakeController::CaptureTime(const WaveInRecorder& recorder, size_t samples) const {
  if (const auto captured = recorder.BlockCaptureTime()) return {*captured, true};
  // Until the device tells its clock: as it arrived, less its length.
  const auto frames = static_cast<int64_t>(samples / static_cast<size_t>(std::max<int16_t>(1, settings_.channels)));
  return {platform::SteadyClock::now() - std::chrono::microseconds(frames * 1000000 / std::max(1, settings_.rate)), false};
}

void TakeController::WriteJoined() {
  if (joined_.empty()) return;
  if (paired_ && pair_->Layout() == SourceLayout::Files) ProcessFiles(std::span<int16_t>(joined_));
  else effects_->ProcessSamples(std::span<int16_t>(joined_));
  // A timed take ends at its length, also with what the pairing held back.
  const int32_t admitted =
      timer_.Admit(static_cast<int32_t>(joined_.size() * sizeof(int16_t)), lngBytesPerSec_, 2 * StreamChannels());
  voice_.Pass(std::span<const int16_t>(joined_).first(static_cast<size_t>(admitted) / sizeof(int16_t)),
              [this](std::span<const int16_t> part) { return WriteBlock(part); });
}

void TakeController::Process(std::span<int16_t> block, const std::vector<platform::WaveInGap>& gaps) {
  if (paired_ && pair_->Layout() == SourceLayout::Files) {
    ProcessFiles(block);
  } else {
    effects_->ProcessSamples(block);
    // The display keeps the last block while the pairing holds the first source back.
    if (!block.empty() && block.data() != intBlock_.data()) intBlock_.assign(block.begin(), block.end());
  }
  if (!IsRecording() || !encoder_) return;
  const auto length = static_cast<int32_t>(block.size_bytes());
  writtenInBlock_ = 0;
  blockStart_ = FileFrames();
  const int32_t admitted = timer_.Admit(length, lngBytesPerSec_, 2 * StreamChannels());
  voice_.Pass(std::span<const int16_t>(block).first(static_cast<size_t>(admitted) / sizeof(int16_t)),
              [this](std::span<const int16_t> part) { return WriteBlock(part); });
  if (!IsRecording()) return;  // a write error ended the take
  // The length counts what went into the file, rounded once per buffer.
  if (lngBytesPerSec_ > 0) {
    const double elapsed = std::nearbyint(lngElapsedMS_ + static_cast<double>(writtenInBlock_) / lngBytesPerSec_ * 1000.0);
    lngElapsedMS_ = elapsed >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                    : static_cast<int32_t>(elapsed);
  }
  watch_->Data(static_cast<uint64_t>(length), gaps, output_->LostInputBytes(), platform::SteadyClock::now());
  if (timer_.TakeDone()) Stop();
}

void TakeController::ProcessFiles(std::span<int16_t> block) {
  // Each source through effects of its own, the second following the first's settings.
  const auto ch = static_cast<size_t>(settings_.channels);
  const size_t frames = block.size() / (2 * ch);
  if (frames == 0) return;
  SplitSides(block, ch, firstPart_, secondPart_);
  secondEffects_->FollowSettings(*effects_);
  effects_->ProcessSamples(std::span<int16_t>(firstPart_));
  secondEffects_->ProcessSamples(std::span<int16_t>(secondPart_));
  intBlock_.resize(frames * ch);
  for (size_t i = 0; i < frames * ch; ++i) {
    const int32_t sum = int32_t(firstPart_[i]) + int32_t(secondPart_[i]);
    intBlock_[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  }
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < ch; ++c) {
      block[f * 2 * ch + c] = firstPart_[f * ch + c];
      block[f * 2 * ch + ch + c] = secondPart_[f * ch + c];
    }
}

bool TakeController::WriteBlock(std::span<const int16_t> part) {
  // The encoders take at most a second at a time; a pre-record ring hands over up to ten.
  const size_t second = static_cast<size_t>(std::max(1, lngBytesPerSec_ / 2));
  while (part.size() > second) {
    if (!WriteBlock(part.first(second))) return false;
    part = part.subspan(second);
  }
  if ((!IsRecording() && !flushing_) || !encoder_) return false;
  std::span<const int16_t> first = part;
  if (secondOutput_ && paired_) {
    // Two files: the sources side by side, each to its own.
    SplitSides(part, static_cast<size_t>(settings_.channels), firstPart_, secondPart_);
    first = firstPart_;
  }
  const uint64_t refusedBefore = output_->LostInputBytes();
  EncoderResult result = output_->Write(first);
  failedOutput_ = output_;
  if (result == EncoderResult::Ok && secondOutput_ && paired_) {
    result = secondOutput_->Write(secondPart_);
    failedOutput_ = secondOutput_.get();
  }
  switch (result) {
    case EncoderResult::WriteError:
      // Stopped and completed before anyone is told, so nothing more is written meanwhile.
      End(TakeError::Raise(TakeErrorKind::WriteFailed, FailedOutput().FailureDetail(),
                           "writing \"" + FailedPath() + "\""));
      return false;
    case EncoderResult::ConvertFailed:
      End(TakeError::Raise(TakeErrorKind::ConvertFailed, FailedOutput().FailureDetail(),
                           output_->FormatText(settings_.rate, settings_.channels)));
      return false;
    default:
      writtenInBlock_ += static_cast<int64_t>(part.size_bytes());
      // A block the writer refused is not in the file: its clipping is not there to mark.
      if (output_->LostInputBytes() == refusedBefore) markers_->Written(part, StreamChannels(), FileFrames());
      framesHandedOver_ += part.size() / static_cast<size_t>(StreamChannels());
      return true;
  }
}

TakeOutput& TakeController::FailedOutput() const { return failedOutput_ ? *failedOutput_ : *output_; }

std::string TakeController::FailedPath() const {
  return failedOutput_ && failedOutput_ == secondOutput_.get() ? SecondFilePath(settings_.outputPath)
                                                               : settings_.outputPath;
}

uint64_t TakeController::FileFrames() const {
  // The first file holds the first source's channels, also when the stream has both side by side.
  const bool files = paired_ && pair_->Layout() == SourceLayout::Files;
  const uint64_t frameBytes = 2 * static_cast<uint64_t>(files ? settings_.channels : StreamChannels());
  const uint64_t refused = output_->LostInputBytes() / std::max<uint64_t>(frameBytes, 1);
  return framesHandedOver_ - std::min(framesHandedOver_, refused);
}

bool TakeController::AddMarker(const std::string& text) {
  if (!IsRecording()) return false;
  // Until the device tells its clock: where the next block begins.
  presses_.push_back({recorder_->FrameCapturedAt(platform::SteadyClock::now()).value_or(0), text});
  return true;
}

void TakeController::PlaceMarkers(size_t frames, uint64_t fileFrame) {
  const uint64_t position = recorder_->BlockPosition();
  while (!presses_.empty() && presses_.front().frame < position + frames) {
    const uint64_t into = presses_.front().frame - std::min(presses_.front().frame, position);
    markers_->Add(fileFrame + into, std::move(presses_.front().text));
    presses_.pop_front();
  }
}

void TakeController::setDisplayed(bool displayed) {
  const int interval = displayed ? kDisplayedWatchMs : kWatchMs;
  if (watchTimer_.interval() != interval) watchTimer_.setInterval(interval);  // restarts a running timer
}

void TakeController::UpdateWatch() {
  if (!IsRecording()) return;
  // A write that failed after the last block came: ended now, not at a next block that may never
  // come (a quiet server stream, a device that stalls).
  if (output_->WriterFailed() || (secondOutput_ && secondOutput_->WriterFailed())) {
    WriteBlock({});
    return;
  }
  // A loss the watch notes now lies where the file stands.
  blockStart_ = FileFrames();
  watch_->Tick(recorder_->NewGaps(), output_->Bytes(), platform::SteadyClock::now());
}
