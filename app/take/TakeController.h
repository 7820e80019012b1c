#pragma once
// One take from the device to the disk, without a window: owns the capture engine, the effects
// processor, the encoder and the parts of a long take, the watch over gaps, a quiet device and disk
// space (on a timer of its own), and the hands-free data path (the timer's stop, voice
// activation). It ends a take by itself when the timer's length is reached, the device goes away
// or the disk is full. Whoever drives a take (the window, the command line) hands Start a
// TakeSettings, shows what the take holds, and shows the TakeError that `failed` or `takeEnded`
// carries; every error is logged once, with its detail, where it is made.
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/SourcePair.h"
#include "encoding/Encoder.h"
#include "platform/audio/WaveIn.h"

#include "app/take/RecordTimer.h"
#include "app/take/TakeError.h"
#include "app/take/TakeSettings.h"
#include "app/take/VoiceActivation.h"

class clsDSP;
class ContainerTakeOutput;
class EncoderContainer;
class EncoderWAV;
class RecordingWatch;
class TakeCloser;
class TakeMarkers;
class TakeOutput;
class WaveInRecorder;
class WavParts;
class WavTakeOutput;
struct ContainerType;

class TakeController : public QObject {
  Q_OBJECT

 public:
  explicit TakeController(QObject* parent = nullptr);
  ~TakeController() override;

  // Owned for the controller's life (the recorder and the encoder until Release). The window's
  // edits between takes (the device's record line and level, the format choice, the container's
  // setting) and during one (the effects) go to them; a take's start applies its settings.
  WaveInRecorder& Recorder() { return *recorder_; }
  // The second source's engine (for a take of two sources; idle otherwise).
  WaveInRecorder& SecondRecorder() { return *secondRecorder_; }
  EncoderWAV& Encoder() { return *encoder_; }
  clsDSP& Effects() { return *effects_; }
  const WavParts& Parts() const { return *parts_; }
  // The encoder of a container (one of ContainerTypes()), with its setting: a path with that
  // container's ending records through it instead of the WAV encoder.
  EncoderContainer& Container(const ContainerType& type);
  RecordingWatch& Watch() { return *watch_; }
  RecordTimer& Timer() { return timer_; }
  // The running take's markers, and the switches of the automatic ones.
  TakeMarkers& Markers() { return *markers_; }
  VoiceActivation& Voice() { return voice_; }

  bool IsRecording() const;
  // The checks a start makes before it touches the device or the disk, in the window's order:
  // output path, device, rate, what the path names, an existing file without leave to replace it.
  // Nothing is logged: a caller may still ask whether to replace the file.
  TakeError Check(const TakeSettings& settings) const;
  // Starts a take; the error when it did not start, also sent by `failed`. A device that does not
  // start leaves the disk as it was.
  TakeError Start(const TakeSettings& settings);
  // Stops the take and completes its file; takeEnded follows when a take ran or closing failed.
  // Capture stops at once; a disk that stalls completes the file later, off the window's thread,
  // and takeEnded comes then. Also a full stop when no take runs (the pause command).
  void Stop();
  // The last take's file is still being completed.
  bool Finishing() const;
  // The device (or the sound server's source) went away, saying `library`: the take ends with
  // that error.
  void DeviceLost(const platform::ErrorDetail& library = {});
  // The second source went away: the take goes on with silence in its place, and says so.
  void SecondSourceLost(const platform::ErrorDetail& library = {});
  // The running take records a second source, and whether it is gone.
  bool HasSecondSource() const;
  bool SecondSourceGone() const;
  // Shutdown: a running take is stopped, then the recorder and the encoder are released.
  void Release();

  // A marker at the audio heard now (an empty text is numbered); false when no take records. It
  // lands where the frame the device captured at this moment lands in the file: placed when the
  // block holding that frame comes (a buffer and the device's delay later), or at the take's end.
  bool AddMarker(const std::string& text);

  // One delivered buffer: effects in place, then, while a take runs, the timer's cut, voice
  // activation and the parts of the take.
  void GotData(std::span<int16_t> intBuffer, int32_t lngLen);
  // The watch looks once a second; while the take is shown, as often as the display draws, so that
  // what it shows is as fresh as the picture.
  void setDisplayed(bool displayed);

  // One delivered buffer of the second source.
  void GotSecondData(std::span<const int16_t> intBuffer, int32_t lngLen);

  // The last processed block in the take's channels (two sources as they are heard together):
  // 1,024 zero samples until the first delivery.
  const std::vector<int16_t>& Block() const { return intBlock_; }
  // What the running take holds so far, in milliseconds (0 when idle).
  int32_t ElapsedMS() const { return lngElapsedMS_; }
  int32_t BytesPerSec() const { return lngBytesPerSec_; }
  // The settings of the running (or last started) take, its automatic name given.
  const TakeSettings& Settings() const { return settings_; }
  // The running (or last) take's file: its size so far and the input its writer refused.
  int64_t OutputBytes() const;
  uint64_t LostInputBytes() const;
  // The format field's text for a take into `path`: the container's own for a container path,
  // else the WAV encoder's chosen format.
  std::string FormatText(const std::string& path, int32_t rate, int16_t channels) const;

 signals:
  void takeStarted();
  // A stopped take's files are still being completed (a stalled disk): takeEnded follows once
  // they are.
  void finishing();
  // A take ended (or a stop failed to complete the file). `error` is empty when it ended as
  // asked; `lossNotice` sums up the input lost on the way ("录音中有 N 处中断, …"), if any.
  void takeEnded(const TakeError& error, const QString& lossNotice);
  // A failure that ends no take: a start that failed, the second source lost, a refusal of an
  // engine's message hook.
  void failed(const TakeError& error);

 private:
  TakeError Begin(const TakeSettings& settings);
  // The settings with the automatic name given, when asked for.
  TakeSettings Named(TakeSettings settings) const;
  void ApplyHandsFree(const TakeSettings& settings);
  // Brings the watch up to date (gaps without data, a quiet device, free space).
  void UpdateWatch();
  void End(TakeError error);
  // The files of the take End stopped are complete (`closed`: each output's result).
  void Ended(bool recording, TakeError error, const std::vector<EncoderResult>& closed, int32_t fileFrameBytes);
  // Hands a part of the block to the output, a second at most at a time; false when that ended
  // the take.
  bool WriteBlock(std::span<const int16_t> part);
  // The block of the take's stream: effects in place, the hands-free path, the file(s), the watch.
  void Process(std::span<int16_t> block, const std::vector<platform::WaveInGap>& gaps);
  // Effects over a stream of two files' sources side by side; the display hears them together.
  void ProcessFiles(std::span<int16_t> block);
  // The joined frames at the end of a take: effects, the hands-free path, the file(s).
  void WriteJoined();
  // When the block `recorder` delivers now (of `samples` samples) was captured.
  SourcePair::Captured CaptureTime(const WaveInRecorder& recorder, size_t samples) const;
  // Places the markers whose frame the first source's block delivered now holds or has passed
  // (`frames` frames, going into the file from `fileFrame` on): at that frame, or at the block's
  // start when the input of that moment was lost.
  void PlaceMarkers(size_t frames, uint64_t fileFrame);
  // The output whose last write or close failed, and its path.
  TakeOutput& FailedOutput() const;
  std::string FailedPath() const;
  TakeError StartSecondSource(const TakeSettings& s);
  void StopSecondSource();
  int16_t StreamChannels() const;
  std::string DeviceText() const;
  // Frames in the take's (first) file: handed to it, less what its writer refused.
  uint64_t FileFrames() const;
  // The output a take into `path` writes through.
  TakeOutput& OutputFor(const std::string& path) const;

  std::unique_ptr<WaveInRecorder> recorder_;
  std::unique_ptr<EncoderWAV> encoder_;
  std::unique_ptr<clsDSP> effects_;
  std::unique_ptr<WavParts> parts_;  // drives encoder_ across the RIFF limit
  std::unique_ptr<WavTakeOutput> wavOutput_;
  std::vector<std::unique_ptr<ContainerTakeOutput>> containerOutputs_;  // as ContainerTypes()
  TakeOutput* output_ = nullptr;  // the running (or last) take's: one of the above
  std::unique_ptr<RecordingWatch> watch_;
  std::unique_ptr<TakeCloser> closer_;
  // A second source: its engine, the pairing with the first, its effects and file (two files).
  std::unique_ptr<WaveInRecorder> secondRecorder_;
  std::unique_ptr<SourcePair> pair_;
  std::unique_ptr<clsDSP> secondEffects_;
  std::unique_ptr<TakeOutput> secondOutput_;
  bool paired_ = false;  // the running take records two sources
  bool flushing_ = false;  // End writes what the pairing held back
  TakeOutput* failedOutput_ = nullptr;
  std::vector<int16_t> joined_;
  std::vector<int16_t> firstPart_, secondPart_;
  RecordTimer timer_;
  VoiceActivation voice_;
  QTimer watchTimer_;
  std::unique_ptr<TakeMarkers> markers_;
  // Markers pressed whose audio has not come yet, in order: the frame of the first source's stream
  // captured at the press.
  struct Press {
    uint64_t frame;
    std::string text;
  };
  std::deque<Press> presses_;
  uint64_t framesHandedOver_ = 0;  // frames of the stream handed to the file(s)
  uint64_t blockStart_ = 0;        // file frame of the block being written: where a loss noted now lies

  TakeSettings settings_;
  std::vector<int16_t> intBlock_;
  int32_t lngElapsedMS_ = 0;
  int32_t lngBytesPerSec_ = 0;
  int64_t writtenInBlock_ = 0;
  bool ending_ = false;
};
