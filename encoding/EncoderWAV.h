#pragma once
// Writes a RIFF/WAVE file through a conversion stream from the captured 16-bit PCM to the output
// format it holds.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "encoding/Encoder.h"
#include "encoding/Marker.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/FileWriter.h"
#include "platform/system/WinTypes.h"

class EncoderWAV : public Encoder {
 public:
  EncoderWAV();
  ~EncoderWAV() override;
  EncoderWAV(const EncoderWAV&) = delete;
  EncoderWAV& operator=(const EncoderWAV&) = delete;

  std::string Description() const override { return "Wave ACM Encoder"; }
  std::string Extension() const override { return "wav"; }
  EncoderResult EncoderInit(int32_t rate, int16_t channels, const std::string& path) override;
  EncoderResult Encode(const void* data, int32_t length, int32_t& used) override;
  EncoderResult EncoderClose() override;
  int32_t EncoderMetrics(EncoderMetric metric) override;

  // Output format. A format set while a file is open applies from the next EncoderInit.
  std::string FormatTag() const { return formatTag_; }
  std::string FormatID() const { return formatID_; }
  // The output format record as SetFormat takes it.
  std::vector<uint8_t> FormatRecord() const {
    return {formatBuffer_.begin(), formatBuffer_.begin() + std::min<size_t>(size_t(formatLength_), formatBuffer_.size())};
  }
  void SetFormat(const void* record, int32_t length, std::string id, std::string tag);
  void SetPCMFormat(int32_t rate, int16_t channels, std::string id, std::string tag);
  EncoderResult SelectFormat(int32_t rate, int16_t channels, platform::HWND owner, const std::string& title);

  bool WriteHeader() const { return writeHeader_; }
  void setWriteHeader(bool value);  // AppError 90 while a file is open

  // The largest file a RIFF header can describe; lowered by tests.
  static constexpr uint64_t kMaxRiffFileSize = 0xFFFFFFFFull;
  void setFileSizeLimitForTesting(uint64_t bytes) { fileSizeLimit_ = bytes; }

  // The open file's markers (frames of the input), all of them each time. They go into the chunks
  // after the audio, which are kept on disk as the header's sizes are, so that a file cut off by a
  // crash keeps the markers set before its last update. A file without markers has no such chunks.
  void SetMarkers(std::span<const Marker> markers);

  // Audio goes to disk on a writer thread through a queue of at least 10 s of output (4 MiB at
  // least). A block that finds the queue full is not written; its input bytes are counted here.
  uint64_t LostInputBytes() const { return lostInputBytes_; }
  // Input bytes taken since EncoderInit that the file does not hold after a failed write: what was
  // queued, what the codec held, and the block that met the failure. 0 while nothing failed.
  uint64_t UnwrittenInputBytes() const;
  // What the file layer said of the write that failed (errno and its text); empty before one.
  const platform::ErrorDetail& FailureDetail() const { return failureDetail_; }
  // Waits until what was handed to the writer is on disk; false once a write failed.
  bool WaitForWrites() { return !outputFile_.writer || outputFile_.writer->Drain(); }
  // A queued write failed; the next Encode says so.
  bool WriterFailed() const { return outputFile_.writer && outputFile_.writer->Failed(); }
  // Tests: the queue's size in bytes (0: as above) and a hook run before each write on the
  // writer's thread; both apply from the next EncoderInit.
  void setQueueBytesForTesting(size_t bytes) { queueBytesForTesting_ = bytes; }
  void setBeforeWriteForTesting(std::function<void()> hook) { beforeWriteForTesting_ = std::move(hook); }

 private:
  struct OutputFile {
    platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
    std::string path;
    std::unique_ptr<platform::FileWriter> writer;  // set once the header is on disk
  };

  bool IsOpen() const { return outputFile_.handle != platform::INVALID_HANDLE_VALUE; }
  void ReleaseStream();
  // False when not all of `count` reached the file; the file then ends after whole blocks.
  bool WriteData(const uint8_t* data, uint32_t count);
  void SettleAfterFailedWrite();
  bool UpdateSizeFields();
  bool WriteSizes(int64_t fileEnd);
  // Markers: the chunks after the audio (see the .cpp).
  uint32_t HoldBack(const uint8_t* data, uint32_t count);
  bool UpdateWithMarkers();
  bool PutHeldAudioInPlace();
  bool WriteFinalMarkers(bool padded);
  bool WriteRiffHeader(bool padded = false);
  uint64_t OutputBlockAlign() const;
  void CutDataTo(uint64_t bytes);  // the audio ends after `bytes`
  int64_t HeaderBytes() const;
  void StartWriter();

  static OutputFile FileOpen(const std::string& path, platform::DWORD access, platform::DWORD share,
                             platform::DWORD disposition);
  static bool FileClose(OutputFile& file);  // false when a queued write or the close failed
  static int64_t FileWrite(const OutputFile& file, const void* data, uint32_t count);
  static int64_t FileSeek(const OutputFile& file, int64_t distance, platform::DWORD origin);
  static int64_t FilePosition(const OutputFile& file) { return FileSeek(file, 0, platform::FILE_CURRENT); }
  static int64_t FileSize(const OutputFile& file);

  platform::ErrorDetail failureDetail_;
  platform::WAVEFORMATEX inputFormat_{};
  std::vector<uint8_t> formatBuffer_;
  int32_t formatLength_ = 0;
  std::string formatID_;
  std::string formatTag_;

  std::vector<uint8_t> sourceBuffer_;
  std::vector<uint8_t> destinationBuffer_;
  platform::HACMSTREAM stream_ = 0;
  platform::ACMSTREAMHEADER streamHeader_{};

  OutputFile outputFile_;
  bool writeHeader_ = true;

  // The record the open file's stream converts to; its header describes this one.
  std::vector<uint8_t> openFormat_;
  uint64_t dataBytes_ = 0;          // audio bytes written after the header
  uint64_t inputSinceUpdate_ = 0;   // input bytes since the header's sizes were last brought up to date
  uint64_t fileSizeLimit_ = kMaxRiffFileSize;
  uint64_t lostInputBytes_ = 0;
  uint64_t takenInputBytes_ = 0;  // converted and handed to the writer, or refused by a failed file
  bool writeFailed_ = false;
  size_t queueBytesForTesting_ = 0;
  std::function<void()> beforeWriteForTesting_;

  // Markers of the open file: their chunks as they are to be, and the place those on disk take.
  std::vector<uint8_t> markerChunks_;
  bool markersDue_ = false;       // the chunks on disk are behind
  uint64_t heldFrom_ = 0;         // data offset of the chunks on disk (after a pad byte, if any)
  uint64_t markerBytesOnDisk_ = 0;  // pad byte and chunks at heldFrom_
  std::vector<uint8_t> held_;     // audio for that place, kept until newer chunks follow the audio
  uint64_t prevHeldFrom_ = 0;     // the place before, whose audio may still be on its way
  std::vector<uint8_t> prevHeld_;
};
