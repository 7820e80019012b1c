/*
 * Keeps the buffer queue and the frame counts that the capture backends share. The application
 * puts headers in with Prepare and Add; a backend fills the front one through Deliver, or through
 * Front and Filled, and ReturnFront hands it back with MM_WIM_DATA. Losses advance the same counts
 * as recorded input, so buffer places, gaps and clock points share one numbering. The mutex is not
 * recursive: ReturnFront expects it held, and InputMayGo is called without it.
 */
#include "platform/audio/WaveInStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/system/Clock.h"

namespace platform {

// A frame size of at least 1 keeps the divisions by frameBytes_ defined even for a zero
// nBlockAlign.
WaveInStream::WaveInStream(HWND callback, const WAVEFORMATEX& format)
    : format_(format), frameBytes_(std::max<uint32_t>(1, format.nBlockAlign)), callback_(callback) {}

void WaveInStream::Attach(HWAVEIN handle) { handle_ = handle; }

void WaveInStream::PostToCallback(UINT msg, LPARAM lParam) const {
  if (callback_) PostMessage(callback_, msg, handle_.load(), lParam);
}

MMRESULT WaveInStream::Prepare(WAVEHDR* h) {
  std::lock_guard lock(mutex_);
  if (!h->lpData || h->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  // The first preparation overwrites all flags; a header already prepared keeps its own, so
  // preparing a queued one again does not lose WHDR_INQUEUE.
  if (!(h->dwFlags & WHDR_PREPARED)) h->dwFlags = WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInStream::Unprepare(WAVEHDR* h) {
  std::lock_guard lock(mutex_);
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// A prepared header of at least one frame, not queued yet, becomes queued and empty.
MMRESULT WaveInStream::Add(WAVEHDR* h) {
  {
    std::lock_guard lock(mutex_);
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // A buffer shorter than a frame has a usable capacity of 0 and would go straight back empty.
    if (h->dwBufferLength < frameBytes_) return MMSYSERR_INVALPARAM;
    h->dwBytesRecorded = 0;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(h);
    // Only the first buffer after a shortage wakes the backend. The lock is released before
    // InputMayGo, because the backend may take its own lock there.
    if (!std::exchange(starved_, false)) return MMSYSERR_NOERROR;
  }
  InputMayGo();
  return MMSYSERR_NOERROR;
}

bool WaveInStream::HasQueued() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

uint64_t WaveInStream::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Each gap is handed out once; the total in dropped_ is unaffected.
std::vector<WaveInGap> WaveInStream::TakeGaps() {
  std::lock_guard lock(mutex_);
  return std::exchange(gaps_, {});
}

std::optional<WaveInClockPoint> WaveInStream::Clock() const {
  std::lock_guard lock(mutex_);
  return clock_;
}

std::optional<uint64_t> WaveInStream::LatencyUsec() const {
  std::lock_guard lock(mutex_);
  if (!clock_) return std::nullopt;
  const double rate = format_.nSamplesPerSec;
  // Works from the clock point to frame returned_, where the next buffer starts. At 48000 Hz, with
  // frame 48000 captured at 5000000 and returned_ at 52800, that is 5000000 + 4800 * 1e6 / 48000 =
  // 5100000. The difference is taken in doubles because the clock's frame may lie on either side.
  const double captured = static_cast<double>(clock_->usec) +
                          (static_cast<double>(returned_) - static_cast<double>(clock_->frame)) * 1e6 / rate;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(std::max(0.0, static_cast<double>(now) - captured));
}

std::optional<ErrorDetail> WaveInStream::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

WAVEHDR* WaveInStream::Front() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    starved_ = true;
    return nullptr;
  }
  return queue_.front();
}

WAVEHDR* WaveInStream::Filled(WAVEHDR* h, DWORD bytes) {
  std::lock_guard lock(mutex_);
  // The first bytes fix the buffer's place, so this must run before filled_ advances. `bytes`
  // should be whole frames: the division drops any remainder.
  if (h->dwBytesRecorded == 0) h->reserved = filled_;
  filled_ += bytes / frameBytes_;
  h->dwBytesRecorded += bytes;
  // A tail too short for a frame stays unused: with 4-byte frames a 1002-byte buffer is full at
  // 1000.
  if (h->dwBytesRecorded < h->dwBufferLength / frameBytes_ * frameBytes_) return h;
  // The lock was free since Front, so ReturnAll may have given this header back already; it must
  // not go back twice.
  if (!queue_.empty() && queue_.front() == h) ReturnFront();
  if (queue_.empty()) {
    starved_ = true;
    return nullptr;
  }
  return queue_.front();
}

// A result below `bytes` means the buffers ran out, and the caller still has the rest. With 3000
// bytes and two empty 1000-byte buffers it returns 2000, and the next Add calls InputMayGo.
size_t WaveInStream::Deliver(const char* data, size_t bytes) {
  size_t done = 0;
  WAVEHDR* h = Front();
  while (h && done < bytes) {
    const DWORD capacity = h->dwBufferLength / frameBytes_ * frameBytes_;
    const size_t n = std::min<size_t>(bytes - done, capacity - h->dwBytesRecorded);
    std::memcpy(h->lpData + h->dwBytesRecorded, data + done, n);
    done += n;
    h = Filled(h, static_cast<DWORD>(n));
  }
  return done;
}

bool WaveInStream::ReturnFront() {
  if (queue_.empty()) return false;
  WAVEHDR* h = queue_.front();
  queue_.pop_front();
  // The flags and counts are settled before the message is posted, and posting under the lock
  // keeps the messages in queue order.
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  returned_ += h->dwBytesRecorded / frameBytes_;
  PostToCallback(MM_WIM_DATA, reinterpret_cast<LPARAM>(h));
  return true;
}

void WaveInStream::ReturnPartial() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) ReturnFront();
}

void WaveInStream::ReturnAll() {
  // Holding the lock throughout keeps a buffer that is added again meanwhile out of this loop.
  std::lock_guard lock(mutex_);
  while (ReturnFront()) {
  }
}

void WaveInStream::RecordGap(uint64_t atFrame, uint64_t frames) {
  if (frames == 0) return;
  std::lock_guard lock(mutex_);
  dropped_ += frames;
  // Moving both counts past the loss keeps later places right: after 4800 frames and a loss of
  // 480, the next buffer starts at 5280.
  returned_ += frames;
  filled_ += frames;
  // A loss that continues the last gap extends it: 200 frames at 1000, then 50 at 1200, become 250
  // at 1000.
  if (!gaps_.empty() && gaps_.back().atFrame + gaps_.back().frames == atFrame) {
    gaps_.back().frames += frames;
    return;
  }
  // A loss found late may lie before a gap already recorded.
  auto at = std::upper_bound(gaps_.begin(), gaps_.end(), atFrame,
                             [](uint64_t f, const WaveInGap& g) { return f < g.atFrame; });
  gaps_.insert(at, {atFrame, frames});
}

void WaveInStream::SetClock(WaveInClockPoint point) {
  std::lock_guard lock(mutex_);
  clock_ = point;
}

bool WaveInStream::Fail(int code, ErrorDetail detail) {
  {
    std::lock_guard lock(mutex_);
    // The first failure wins and is never cleared. It is stored, and the partial buffer posted,
    // before the error message, so the receiver finds both in place.
    if (failure_) return false;
    failure_ = std::move(detail);
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) ReturnFront();
  }
  PostToCallback(MM_WIM_DEVICEERROR, code);
  return true;
}

bool WaveInStream::Failed() const {
  std::lock_guard lock(mutex_);
  return failure_.has_value();
}

}  // namespace platform
