#include "platform/audio/PulseCapture.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/system/ErrorDetail.h"

namespace platform {
namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(3000);
// Losses shorter than this are not told apart from the jitter of the server's timing reports.
constexpr uint64_t kMinGapUsec = 250000;
// The first timing report of a take is not trusted before the stream has run this long.
constexpr uint64_t kSettleUsec = 500000;
// How long a shortfall must last before it counts as lost.
constexpr uint64_t kConfirmUsec = 2500000;

// Suspend included: time the machine slept is time the take lost.
uint64_t BootUsec() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

void Unref(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

ErrorDetail PulseDetail(const char* call, int paError) { return {call, paError, pa_strerror(paError)}; }

}  // namespace

class PulseCapture::LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

PulseCapture::PulseCapture(HWND callback, const WAVEFORMATEX& format)
    : WaveInStream(callback), format_(format), frameBytes_(format.nBlockAlign) {}

PulseCapture::~PulseCapture() {
  if (!loop_) return;
  {
    LoopLock lock(loop_);
    closing_ = true;
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
      pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
      pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

template <typename Pred>
void PulseCapture::WaitFor(Pred done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api->time_new(
      api, &when, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      }, loop_);
  while (!done() && std::chrono::steady_clock::now() < deadline) pa_threaded_mainloop_wait(loop_);
  if (timer) api->time_free(timer);
}

MMRESULT PulseCapture::Connect(const std::string& source) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    SetLastErrorDetail({"pa_threaded_mainloop_new", 0, "the sound-server client is not available"});
    return MMSYSERR_NODRIVER;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vemorra");
  if (!context_) {
    SetLastErrorDetail({"pa_context_new", 0, "the sound-server client is not available"});
    return MMSYSERR_NODRIVER;
  }
  pa_context_set_state_callback(context_, &PulseCapture::OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    SetLastErrorDetail(PulseDetail("pa_context_connect", pa_context_errno(context_)));
    return MMSYSERR_NODRIVER;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    SetLastErrorDetail({"pa_threaded_mainloop_start", 0, "the client's thread did not start"});
    return MMSYSERR_NOMEM;
  }
  LoopLock lock(loop_);
  auto contextSettled = [this] {
    auto s = pa_context_get_state(context_);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  };
  WaitFor(contextSettled, kConnectTimeout);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    int err = pa_context_errno(context_);
    SetLastErrorDetail(PulseDetail("pa_context_connect", err ? err : PA_ERR_TIMEOUT));
    return MMSYSERR_NODRIVER;
  }

  // PulseAudio itself runs the source at half the fragment asked for: asked for one buffer, it
  // would send every half buffer and wake the loop twice per buffer. (PipeWire's pulse server
  // runs it at the fragment.)
  Unref(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* self) {
        auto* c = static_cast<PulseCapture*>(self);
        if (info && info->server_name && std::strcmp(info->server_name, "pulseaudio") == 0)
          c->fragmentsPerBuffer_ = 2;
        c->serverKnown_ = true;
        pa_threaded_mainloop_signal(c->loop_, 0);
      },
      this));
  WaitFor([this] { return serverKnown_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); },
          kConnectTimeout);

  pa_sample_spec sampleFormat{};
  sampleFormat.format = format_.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  sampleFormat.rate = format_.nSamplesPerSec;
  sampleFormat.channels = static_cast<uint8_t>(format_.nChannels);
  if (!pa_sample_spec_valid(&sampleFormat)) {
    SetLastErrorDetail(PulseDetail("pa_stream_new", PA_ERR_NOTSUPPORTED));
    return WAVERR_BADFORMAT;
  }
  stream_ = pa_stream_new(context_, "Recording", &sampleFormat, nullptr);
  if (!stream_) {
    SetLastErrorDetail(PulseDetail("pa_stream_new", pa_context_errno(context_)));
    return WAVERR_BADFORMAT;
  }
  pa_stream_set_state_callback(stream_, &PulseCapture::OnStreamState, this);
  pa_stream_set_read_callback(stream_, &PulseCapture::OnRead, this);
  pa_stream_set_suspended_callback(stream_, &PulseCapture::OnSuspended, this);
  pa_stream_set_overflow_callback(stream_, &PulseCapture::OnOverflow, this);
  pa_stream_set_latency_update_callback(stream_, &PulseCapture::OnLatencyUpdate, this);

  // Until buffers are queued: input every 20 ms; Start sizes it to the buffers.
  fragment_ = uint32_t(pa_usec_to_bytes(20000, &sampleFormat));
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  attr.fragsize = fragment_ * fragmentsPerBuffer_;
  // The source's latency follows the fragment: a source left at its own (a monitor's may be
  // seconds) would hand over input in long bursts.
  auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                 PA_STREAM_AUTO_TIMING_UPDATE);
  // A source the user chose is that source: it going away ends the take rather than moving
  // the recording elsewhere. The default source may change under the stream.
  if (!source.empty()) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
    SetLastErrorDetail(PulseDetail("pa_stream_connect_record", pa_context_errno(context_)));
    return MMSYSERR_NODRIVER;
  }
  auto streamSettled = [this] {
    auto s = pa_stream_get_state(stream_);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  };
  WaitFor(streamSettled, kConnectTimeout);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    int err = pa_context_errno(context_);
    if (!err) err = PA_ERR_TIMEOUT;
    SetLastErrorDetail(PulseDetail("pa_stream_connect_record", err));
    if (err == PA_ERR_NOENTITY) return MMSYSERR_BADDEVICEID;
    if (err == PA_ERR_NOTSUPPORTED || err == PA_ERR_INVALID) return WAVERR_BADFORMAT;
    return MMSYSERR_NODRIVER;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Prepare(WAVEHDR* h) {
  std::lock_guard lock(handover_);
  return MarkPrepared(h);
}

MMRESULT PulseCapture::Unprepare(WAVEHDR* h) {
  std::lock_guard lock(handover_);
  return MarkUnprepared(h);
}

MMRESULT PulseCapture::Add(WAVEHDR* h) {
  {
    std::lock_guard lock(handover_);
    if (const MMRESULT r = MarkQueued(h, frameBytes_); r != MMSYSERR_NOERROR) return r;
    queue_.push_back(h);
    if (!std::exchange(starved_, false)) return MMSYSERR_NOERROR;
  }
  // Input that waited for a buffer goes into this one.
  LoopLock lock(loop_);
  if (running_) ReadAvailable();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Start() {
  LoopLock lock(loop_);
  if (failed_) return MMSYSERR_ERROR;
  if (running_) return MMSYSERR_NOERROR;
  if (const WAVEHDR* first = Front()) {
    const uint32_t want = first->dwBufferLength / frameBytes_ * frameBytes_;
    if (want != fragment_) SetFragment(want, uint32_t(-1));
  }
  // Nothing from before a stop comes into this take.
  if (position_ > 0) Unref(pa_stream_flush(stream_, nullptr, nullptr));
  running_ = true;
  stopAt_.reset();
  baseline_.reset();
  suspectedLoss_.reset();
  startUsec_ = 0;
  startPosition_ = position_;
  Cork(false);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Stop() {
  LoopLock lock(loop_);
  if (running_) {
    // Everything captured up to the press: what was delivered, and what the stream holds or
    // is still on its way from the source.
    const uint64_t asked = ++timingAsked_;
    Unref(pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int, void* self) {
          auto* c = static_cast<PulseCapture*>(self);
          ++c->timingAnswered_;
          pa_threaded_mainloop_signal(c->loop_, 0);
        },
        this));
    WaitFor([&] { return timingAnswered_ >= asked || failed_; }, std::chrono::milliseconds(500));
    pa_usec_t latency = 0;
    int negative = 0;
    uint64_t heldFrames = 0;
    if (!failed_ && pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
      heldFrames = FramesOf(std::min<pa_usec_t>(latency, 5 * PA_USEC_PER_SEC));
    stopAt_ = position_ + heldFrames;
    ReadAvailable();
    const auto patience = std::chrono::milliseconds(300 + heldFrames * 1000 / format_.nSamplesPerSec);
    WaitFor([this] { return failed_ || position_ >= *stopAt_; }, patience);
    stopAt_.reset();
    if (running_) {
      running_ = false;
      Cork(true);
      DiscardAvailable();
    }
    FlushPending();
    DropPending();
  }
  if (const WAVEHDR* h = Front(); h && h->dwBytesRecorded > 0) ReturnFront();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Reset() {
  LoopLock lock(loop_);
  if (running_) {
    running_ = false;
    Cork(true);
    DiscardAvailable();
  }
  pending_.clear();
  while (ReturnFront()) {
  }
  return MMSYSERR_NOERROR;
}

bool PulseCapture::HasQueued() {
  std::lock_guard lock(handover_);
  return !queue_.empty();
}

uint64_t PulseCapture::Dropped() const {
  std::lock_guard lock(handover_);
  return dropped_;
}

std::vector<WaveInGap> PulseCapture::TakeGaps() {
  std::lock_guard lock(handover_);
  return std::exchange(gaps_, {});
}

std::optional<uint64_t> PulseCapture::LatencyUsec() {
  LoopLock lock(loop_);
  pa_usec_t latency = 0;
  int negative = 0;
  if (failed_ || !stream_ || pa_stream_get_latency(stream_, &latency, &negative) < 0) return std::nullopt;
  return negative ? 0 : uint64_t(latency);
}

void PulseCapture::OverrunForTesting(uint32_t ms) {
  LoopLock lock(loop_);
  if (failed_) return;
  SetFragment(fragment_, uint32_t(pa_usec_to_bytes(250000, pa_stream_get_sample_spec(stream_))));
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  timeval now{};
  pa_gettimeofday(&now);
  auto stall = [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* ms) {
    a->time_free(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(reinterpret_cast<uintptr_t>(ms)));
  };
  // After the new buffer size has reached the server.
  pa_timeval_add(&now, 100 * PA_USEC_PER_MSEC);
  api->time_new(api, &now, stall, reinterpret_cast<void*>(uintptr_t(ms)));
}

void PulseCapture::OnContextState(pa_context* context, void* self) {
  auto* c = static_cast<PulseCapture*>(self);
  const auto state = pa_context_get_state(context);
  if (!PA_CONTEXT_IS_GOOD(state) && c->stream_ && !c->closing_) {
    const int err = pa_context_errno(context);
    c->Fail(err ? err : PA_ERR_CONNECTIONTERMINATED);
  }
  pa_threaded_mainloop_signal(c->loop_, 0);
}

void PulseCapture::OnStreamState(pa_stream* stream, void* self) {
  auto* c = static_cast<PulseCapture*>(self);
  const auto state = pa_stream_get_state(stream);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !c->closing_) {
    const int err = pa_context_errno(c->context_);
    c->Fail(err ? err : PA_ERR_KILLED);
  }
  pa_threaded_mainloop_signal(c->loop_, 0);
}

void PulseCapture::OnRead(pa_stream*, size_t, void* self) {
  auto* c = static_cast<PulseCapture*>(self);
  if (!c->running_) {
    c->DiscardAvailable();
    return;
  }
  c->ReadAvailable();
}

void PulseCapture::OnSuspended(pa_stream* stream, void* self) {
  auto* c = static_cast<PulseCapture*>(self);
  if (c->running_ && pa_stream_is_suspended(stream) == 1) c->Fail(PA_ERR_BUSY);
}

void PulseCapture::OnOverflow(pa_stream* stream, void*) {
  Unref(pa_stream_update_timing_info(stream, nullptr, nullptr));
}

void PulseCapture::OnLatencyUpdate(pa_stream*, void* self) { static_cast<PulseCapture*>(self)->CheckTiming(); }

void PulseCapture::ReadAvailable() {
  FlushPending();
  while (running_ && !failed_) {
    const size_t readable = pa_stream_readable_size(stream_);
    if (readable == size_t(-1) || readable == 0) break;
    // Input without a buffer waits in the server, which keeps a good many seconds of it: a
    // window that is late to give buffers back loses nothing. Beyond that the server drops it,
    // and the timing reports count the loss.
    if (!stopAt_ && !Front()) break;
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      Fail(pa_context_errno(context_));
      return;
    }
    if (bytes == 0) break;
    size_t use = bytes / frameBytes_ * frameBytes_;
    bool reached = false;
    if (stopAt_) {
      const uint64_t left = *stopAt_ > position_ ? (*stopAt_ - position_) * frameBytes_ : 0;
      reached = left <= use;
      use = size_t(std::min<uint64_t>(use, left));
    }
    if (data) {
      // A fragment is dropped from the stream whole; what the buffers cannot take yet waits here.
      const char* p = static_cast<const char*>(data);
      pending_.insert(pending_.end(), p, p + use);
      position_ += use / frameBytes_;
    } else {
      Lost(use / frameBytes_);  // a hole the server left in the stream
    }
    pa_stream_drop(stream_);
    FlushPending();
    if (reached) {
      pa_threaded_mainloop_signal(loop_, 0);
      break;
    }
  }
}

void PulseCapture::FlushPending() {
  size_t done = 0;
  while (done < pending_.size()) {
    WAVEHDR* h = Front();
    if (!h) break;
    const DWORD capacity = h->dwBufferLength / frameBytes_ * frameBytes_;
    const size_t n = std::min<size_t>(pending_.size() - done, capacity - h->dwBytesRecorded);
    std::memcpy(h->lpData + h->dwBytesRecorded, pending_.data() + done, n);
    h->dwBytesRecorded += DWORD(n);
    done += n;
    if (h->dwBytesRecorded == capacity) ReturnFront();
  }
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(done));
}

// Input taken from the stream that no buffer took: lost where it was.
void PulseCapture::DropPending() {
  RecordGap(position_ - pending_.size() / frameBytes_, pending_.size() / frameBytes_);
  pending_.clear();
}

void PulseCapture::DiscardAvailable() {
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream_) > 0 && pa_stream_readable_size(stream_) != size_t(-1) &&
         pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0)
    pa_stream_drop(stream_);
}

// What arrived against the time that passed: the stream trails the clock by its latency and a
// steady offset; any more is input the server threw away (it overflowed while this client did
// not read, or its source skipped). Judged only when caught up, so that the gap lands near its
// place, and against a baseline that follows the slow drift between the source's clock and ours.
void PulseCapture::CheckTiming() {
  if (!running_ || failed_ || stopAt_) return;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) < 0) return;
  const uint64_t now = BootUsec();
  // The clock starts with the first input: a source may take its time to begin.
  if (startUsec_ == 0) {
    if (position_ == startPosition_) return;
    startUsec_ = now;
    startPosition_ = position_;
    return;
  }
  if (now - startUsec_ < kSettleUsec) return;
  const double rate = format_.nSamplesPerSec;
  const double held = (negative ? -1.0 : 1.0) * double(latency) * rate / 1e6;
  const double threshold = std::max(double(FramesOf(kMinGapUsec)), 3.0 * fragment_ / frameBytes_);
  if (held > 2 * threshold) return;  // still catching up
  const double deficit = double(now - startUsec_) * rate / 1e6 - held - double(position_ - startPosition_);
  if (!baseline_) {
    baseline_ = deficit;
    return;
  }
  const double excess = deficit - *baseline_;
  if (excess > threshold) {
    // A source that delivers in bursts, or a server that was held up, may still bring it late:
    // a loss counts once it has lasted, as much as the latest report shows.
    if (!suspectedLoss_) {
      suspectedSince_ = now;
      suspectedAt_ = position_;
    }
    suspectedLoss_ = excess;
    if (now - suspectedSince_ >= kConfirmUsec) {
      // The loss lies where it was first seen; the frames since move on past it.
      const auto frames = uint64_t(*suspectedLoss_);
      RecordGap(suspectedAt_, frames);
      position_ += frames;
      suspectedLoss_.reset();
    }
    return;
  }
  suspectedLoss_.reset();
  if (excess < -threshold)
    baseline_ = deficit;  // the source started late, or caught up
  else
    *baseline_ += excess / 16;  // the source's clock and ours drift apart slowly
}

void PulseCapture::Lost(uint64_t frames) {
  RecordGap(position_, frames);
  position_ += frames;
}

void PulseCapture::RecordGap(uint64_t atFrame, uint64_t frames) {
  if (frames == 0) return;
  std::lock_guard lock(handover_);
  dropped_ += frames;
  if (!gaps_.empty() && gaps_.back().atFrame + gaps_.back().frames == atFrame) {
    gaps_.back().frames += frames;
    return;
  }
  // A confirmed loss may lie before a gap already recorded.
  auto at = std::upper_bound(gaps_.begin(), gaps_.end(), atFrame,
                             [](uint64_t f, const WaveInGap& g) { return f < g.atFrame; });
  gaps_.insert(at, {atFrame, frames});
}

WAVEHDR* PulseCapture::Front() {
  std::lock_guard lock(handover_);
  if (queue_.empty()) {
    starved_ = true;
    return nullptr;
  }
  return queue_.front();
}

bool PulseCapture::ReturnFront() {
  WAVEHDR* h = nullptr;
  {
    std::lock_guard lock(handover_);
    if (queue_.empty()) return false;
    h = queue_.front();
    queue_.pop_front();
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  }
  PostToCallback(MM_WIM_DATA, reinterpret_cast<LPARAM>(h));
  return true;
}

// Capture ends: the partly filled buffer goes back with what it holds, then the failure is
// announced. Later buffers stay queued until a reset returns them.
void PulseCapture::Fail(int paError) {
  if (failed_) return;
  failed_ = true;
  running_ = false;
  FlushPending();
  DropPending();
  if (const WAVEHDR* h = Front(); h && h->dwBytesRecorded > 0) ReturnFront();
  SetLastErrorDetail(PulseDetail("pa_stream", paError));
  PostToCallback(MM_WIM_DEVICEERROR, waveInServerError(paError));
  pa_threaded_mainloop_signal(loop_, 0);
}

void PulseCapture::SetFragment(uint32_t bytes, uint32_t maxlength) {
  fragment_ = bytes;
  pa_buffer_attr attr{};
  attr.maxlength = maxlength;
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  attr.fragsize = bytes * fragmentsPerBuffer_;
  Unref(pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr));
}

void PulseCapture::Cork(bool cork) {
  Unref(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
}

uint64_t PulseCapture::FramesOf(uint64_t usec) const { return usec * format_.nSamplesPerSec / 1000000; }

}  // namespace platform
