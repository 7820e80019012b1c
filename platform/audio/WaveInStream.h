#pragma once
// One open wave-input device behind a waveIn* handle: ALSA's capture thread (AlsaCapture), or a
// sound server's record stream (PulseCapture). The waveIn* functions check the arguments and hand
// each call to it. What both backends share lives here, under the stream's own small lock, which
// is never held while a backend's lock is taken: the buffers queued by the application and their
// states, the gaps, the capture clock and the failure that ends capture. A buffer given back
// carries in `reserved` (the driver's field) the place in the stream of its first frame, counted
// as WaveInGap::atFrame counts, so that its capture time follows from the clock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop/Window.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/WinTypes.h"

namespace platform {

// Input lost at one place of the stream: `frames` frames lost after `atFrame` frames read or
// lost since the open.
struct WaveInGap {
  uint64_t atFrame = 0;
  uint64_t frames = 0;
};

// The frame of the stream (counted as WaveInGap::atFrame counts) that the device captured at
// `usec`, on the program's clock (SteadyClock, in microseconds).
struct WaveInClockPoint {
  uint64_t frame = 0;
  int64_t usec = 0;
};

// The codes MM_WIM_DEVICEERROR carries: a negative ALSA code, or for a sound-server stream the
// libpulse code folded below every ALSA code.
constexpr int kWaveInServerErrorBase = 0x10000;
constexpr int waveInServerError(int paError) { return -(kWaveInServerErrorBase + paError); }

class WaveInStream {
 public:
  WaveInStream(HWND callback, const WAVEFORMATEX& format);
  virtual ~WaveInStream() = default;
  WaveInStream(const WaveInStream&) = delete;
  WaveInStream& operator=(const WaveInStream&) = delete;

  // The handle the device is known by, given once it is in the handle table; messages carry it.
  void Attach(HWAVEIN handle);
  void PostToCallback(UINT msg, LPARAM lParam) const;

  MMRESULT Prepare(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);
  MMRESULT Add(WAVEHDR* header);
  virtual MMRESULT Start() = 0;
  // Stops capture; a partly filled buffer goes back with its byte count, empty ones stay queued.
  virtual MMRESULT Stop() = 0;
  // Stops capture and returns every queued buffer.
  virtual MMRESULT Reset() = 0;
  virtual void OverrunForTesting(uint32_t ms) = 0;
  virtual void AwayLimitForTesting(uint32_t) {}

  bool HasQueued() const;
  uint64_t Dropped() const;
  std::vector<WaveInGap> TakeGaps();
  std::optional<WaveInClockPoint> Clock() const;
  // How long ago the frame that the next buffer starts with was captured; none when not known.
  std::optional<uint64_t> LatencyUsec() const;
  // What the device said when capture ended with MM_WIM_DEVICEERROR.
  std::optional<ErrorDetail> Failure() const;

 protected:
  // A buffer came while input waited for one (Front found none): the backend may read now.
  virtual void InputMayGo() {}

  // The buffer being filled, or none: then input waits, and the next Add calls InputMayGo.
  WAVEHDR* Front();
  // `bytes` more in `header` (the front buffer); a full one goes back. The next front, if any.
  WAVEHDR* Filled(WAVEHDR* header, DWORD bytes);
  // Copies input into the buffers, returning each one that fills; the bytes that found room.
  size_t Deliver(const char* data, size_t bytes);
  // The front buffer goes back with what it holds, when it holds anything.
  void ReturnPartial();
  // Every queued buffer goes back.
  void ReturnAll();
  // `frames` lost after `atFrame` frames of the stream.
  void RecordGap(uint64_t atFrame, uint64_t frames);
  void SetClock(WaveInClockPoint point);
  // Capture ends: the partly filled buffer goes back, then MM_WIM_DEVICEERROR with `code`. Later
  // buffers stay queued until a reset. False when capture had ended already.
  bool Fail(int code, ErrorDetail detail);
  bool Failed() const;

  const WAVEFORMATEX format_;
  const uint32_t frameBytes_;

 private:
  bool ReturnFront();  // lock held

  const HWND callback_;
  std::atomic<HWAVEIN> handle_{0};
  mutable std::mutex mutex_;
  std::deque<WAVEHDR*> queue_;
  bool starved_ = false;
  uint64_t dropped_ = 0;
  std::vector<WaveInGap> gaps_;
  uint64_t returned_ = 0;  // frames in buffers given back, and lost, since the open
  uint64_t filled_ = 0;    // frames put into buffers, and lost, since the open
  std::optional<WaveInClockPoint> clock_;
  std::optional<ErrorDetail> failure_;
};

}  // namespace platform
