#pragma once
// Records a take into one of the containers beside RIFF/WAVE (FLAC, Ogg Opus, Ogg Vorbis): the
// captured 16-bit PCM goes through the container's codec and muxer to the file's writer thread,
// with the same queue, count of lost input, write errors and full-disk stop as EncoderWAV. The
// file is playable up to about its last second at any moment while it grows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoding/ContainerTypes.h"
#include "encoding/Encoder.h"
#include "encoding/Marker.h"
#include "platform/codecs/ContainerMuxer.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/FileWriter.h"
#include "platform/system/WinTypes.h"

// What the file's comments say of the take besides its title (the file's name).
struct ContainerTags {
  std::string device;  // the capture device's name, as the comment; none when empty
  std::chrono::system_clock::time_point start{};  // the take's start; EncoderInit's time when unset
};

class EncoderContainer : public Encoder {
 public:
  explicit EncoderContainer(const ContainerType& type);
  ~EncoderContainer() override;
  EncoderContainer(const EncoderContainer&) = delete;
  EncoderContainer& operator=(const EncoderContainer&) = delete;

  std::string Description() const override { return type_.description; }
  std::string Extension() const override { return std::string(type_.extensions.front().substr(1)); }
  // Result codes as EncoderWAV's: InitFailed for a rate or channel count the codec refuses (or
  // more than two channels), FileError when the file cannot be made or its header not written.
  EncoderResult EncoderInit(int32_t rate, int16_t channels, const std::string& path) override;
  // Takes whole blocks of up to one second; a part of a sample frame waits for the next block.
  // WriteError once the file stopped taking output (full disk): the file then ends after the
  // last whole page or frame that reached it.
  EncoderResult Encode(const void* data, int32_t length, int32_t& used) override;
  EncoderResult EncoderClose() override;
  int32_t EncoderMetrics(EncoderMetric metric) override;  // of the input, as EncoderWAV's

  const ContainerType& Type() const { return type_; }
  // The container's one setting, clamped to its range; unset, the default for the channel count.
  // A change applies from the next EncoderInit.
  std::optional<int> Setting() const { return setting_; }
  void setSetting(std::optional<int> value);
  int SettingFor(int channels) const { return setting_ ? *setting_ : type_.setting.Default(channels); }
  // The format field: FormatTag(), " - ", FormatID(rate, channels).
  std::string FormatTag() const { return type_.name; }
  std::string FormatID(int rate, int channels) const { return type_.formatID(rate, channels, SettingFor(channels)); }

  // Set before EncoderInit; they go into the next file's comments.
  void setTags(ContainerTags tags) { tags_ = std::move(tags); }
  // The comments EncoderInit writes for `path` (title, date, encoder, comment).
  std::vector<std::pair<std::string, std::string>> CommentsFor(const std::string& path) const;

  // The open file's markers (frames of the input), all of them each time. They go into the file's
  // comments as chapters when it closes: the header before the audio has no room for them before.
  void setMarkers(std::vector<Marker> markers) { markers_ = std::move(markers); }

  // Input bytes of blocks that found the writer's queue full (a disk slower than the audio).
  uint64_t LostInputBytes() const { return lostInputBytes_; }
  // Input bytes taken since EncoderInit that the file does not hold after a failed write: what was
  // queued, what the codec held, and the block that met the failure. 0 while nothing failed.
  uint64_t UnwrittenInputBytes() const;
  // Waits until what was handed to the writer is on disk; false once a write failed.
  bool WaitForWrites() { return !writer_ || writer_->Drain(); }
  // A queued write failed; the next Encode says so.
  bool WriterFailed() const { return writer_ && writer_->Failed(); }
  // The file's size so far (with what is still queued), or at its close.
  int64_t OutputBytes() const { return writer_ ? writer_->Size() : closedSize_; }

  // Tests: the queue's size in bytes (0: ten seconds of input, 4 MiB at least) and a hook run
  // before each write of audio on the writer's thread; both apply from the next EncoderInit.
  void setQueueBytesForTesting(size_t bytes) { queueBytesForTesting_ = bytes; }
  void setBeforeWriteForTesting(std::function<void()> hook) { beforeWriteForTesting_ = std::move(hook); }

 private:
  bool IsOpen() const { return file_ != platform::INVALID_HANDLE_VALUE; }
  void Discard();  // closes and deletes a file that never got its header
  void SettleAfterFailedWrite();
  platform::ErrorDetail WriteFailure() const;
  bool CloseFile();
  void WriteChapters(const std::string& path, int32_t rate);

  const ContainerType& type_;
  std::optional<int> setting_;
  ContainerTags tags_;

  platform::HANDLE file_ = platform::INVALID_HANDLE_VALUE;
  std::string path_;
  std::unique_ptr<platform::FileWriter> writer_;
  std::unique_ptr<platform::ContainerMuxer> muxer_;  // after writer_: it writes through it
  int32_t blockAlign_ = 0;
  int32_t bytesPerSecond_ = 0;
  std::vector<int16_t> samples_;  // whole sample frames of the block being encoded
  std::vector<uint8_t> partial_;  // input bytes short of a sample frame
  bool settled_ = false;          // the file was cut back after a failed write
  uint64_t lostInputBytes_ = 0;
  uint64_t takenFrames_ = 0;      // input frames handed to the codec, or refused by a failed file
  uint64_t keptFrames_ = 0;       // of them, those in the file as it was cut back
  int64_t closedSize_ = 0;
  std::vector<Marker> markers_;
  size_t queueBytesForTesting_ = 0;
  std::function<void()> beforeWriteForTesting_;
};
