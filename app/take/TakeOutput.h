#pragma once
// Where a take's audio goes: a RIFF/WAVE file (continued in numbered parts past the RIFF limit) or
// one of the containers beside it. The take controller writes through this alone, so gaps, the
// file size, write errors and the full-disk stop work the same for every kind of file.
#include <cstdint>
#include <span>
#include <string>

#include "app/take/TakeSettings.h"
#include "encoding/Encoder.h"
#include "encoding/Marker.h"
#include "platform/system/ErrorDetail.h"

class TakeOutput {
 public:
  virtual ~TakeOutput() = default;

  // Creates the file at the settings' path for their rate and channels (replacing a file there).
  virtual EncoderResult Open(const TakeSettings& settings) = 0;
  // One block of the take, of at most one second. WriteError once the file stopped taking output.
  virtual EncoderResult Write(std::span<const int16_t> block) = 0;
  // The take's markers so far (file frames from the take's start), all of them each time: kept in
  // the file where its format has a place for them.
  virtual void Mark(std::span<const Marker> markers) = 0;
  // Completes the file; harmless when none is open.
  virtual EncoderResult Close() = 0;

  // The file so far (with what is still queued for the disk), or at its close.
  virtual int64_t Bytes() const = 0;
  // Input bytes refused for want of room in the writer's queue, over the whole take.
  virtual uint64_t LostInputBytes() const = 0;
  // Input bytes written that the file does not hold after a failed write (what was still queued
  // or held by the codec), once the file is closed.
  virtual uint64_t UnwrittenInputBytes() const = 0;
  // The writer's thread failed since the last Write: the next Write says WriteError.
  virtual bool WriterFailed() const = 0;
  // What the file layer or the codec said of the last failure, kept when it failed.
  const platform::ErrorDetail& FailureDetail() const { return failure_; }
  // The format as the format field shows it: "PCM - 44.1 kHz 16 Bit Stereo".
  virtual std::string FormatText(int32_t rate, int16_t channels) const = 0;

 protected:
  // One call into the encoder. What its library said of a failure is the calling thread's only
  // until the next call, so it is kept at once.
  template <typename Call>
  EncoderResult Noted(Call&& call) {
    platform::ClearLastErrorDetail();
    const EncoderResult result = call();
    if (result != EncoderResult::Ok) failure_ = LibraryDetail();
    return result;
  }
  // What the library said of the call that just failed.
  virtual platform::ErrorDetail LibraryDetail() const { return platform::LastErrorDetail(); }

 private:
  platform::ErrorDetail failure_;
};
