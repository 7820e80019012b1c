#pragma once
// One open wave-input device behind a waveIn* handle: ALSA's capture thread, or a sound server's
// record stream. The waveIn* functions check the arguments and hand each call to it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/WaveIn.h"
#include "platform/desktop/Window.h"
#include "platform/system/WinTypes.h"

namespace platform {

class WaveInStream {
 public:
  explicit WaveInStream(HWND callback) : callback_(callback) {}
  virtual ~WaveInStream() = default;
  WaveInStream(const WaveInStream&) = delete;
  WaveInStream& operator=(const WaveInStream&) = delete;

  // The handle the device is known by, given once it is in the handle table; messages carry it.
  void Attach(HWAVEIN handle) { handle_ = handle; }
  void PostToCallback(UINT msg, LPARAM lParam) const {
    if (callback_) PostMessage(callback_, msg, handle_.load(), lParam);
  }

  virtual MMRESULT Prepare(WAVEHDR* header) = 0;
  virtual MMRESULT Unprepare(WAVEHDR* header) = 0;
  virtual MMRESULT Add(WAVEHDR* header) = 0;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
  virtual MMRESULT Reset() = 0;
  virtual bool HasQueued() = 0;
  virtual uint64_t Dropped() const = 0;
  virtual std::vector<WaveInGap> TakeGaps() = 0;
  // How long ago the next frame to be delivered was captured; nothing when not known yet.
  virtual std::optional<uint64_t> LatencyUsec() = 0;
  virtual void OverrunForTesting(uint32_t ms) = 0;

 protected:
  // The buffer header's states, the same for every backend; each calls these under its own lock.
  static MMRESULT MarkPrepared(WAVEHDR* h) {
    if (!h->lpData || h->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    if (!(h->dwFlags & WHDR_PREPARED)) h->dwFlags = WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  static MMRESULT MarkUnprepared(WAVEHDR* h) {
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  // A prepared header of at least one frame, not queued yet, becomes queued and empty.
  static MMRESULT MarkQueued(WAVEHDR* h, uint32_t frameBytes) {
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (h->dwBufferLength < frameBytes) return MMSYSERR_INVALPARAM;
    h->dwBytesRecorded = 0;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    return MMSYSERR_NOERROR;
  }

 private:
  const HWND callback_;
  std::atomic<HWAVEIN> handle_{0};
};

}  // namespace platform
