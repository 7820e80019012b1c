#include "platform/audio/PulseCapture.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/audio/PulseClient.h"
#include "platform/system/Clock.h"
#include "platform/system/ErrorDetail.h"

namespace platform {
namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(3000);
// Timing is asked for by a timer of its own: asked with the reads, the reports fall at one phase
// of the server's blocks and their lag jitters many times more.
constexpr int64_t kTimingEveryUsec = 200000;
constexpr pa_usec_t kTimingTimerUsec = 250 * PA_USEC_PER_MSEC;
// The longest input waits for a suspected loss to be confirmed: longer than the timeline takes.
constexpr uint64_t kMaxHeldSeconds = 3;

void Unref(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

ErrorDetail PulseDetail(const char* call, int paError) { return {call, paError, pa_strerror(paError)}; }

pa_sample_spec SampleFormatOf(const WAVEFORMATEX& format) {
  pa_sample_spec sample{};
  sample.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  sample.rate = format.nSamplesPerSec;
  sample.channels = static_cast<uint8_t>(format.nChannels);
  return sample;
}

int64_t NowUsec() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace

PulseCapture::PulseCapture(HWND callback, const WAVEFORMATEX& format)
    : WaveInStream(callback, format), timeline_(format.nSamplesPerSec) {}

PulseCapture::~PulseCapture() {
  if (!client_) return;
  pulse::Client::Lock lock(*client_);
  closing_ = true;
  if (timingTimer_) client_->Api()->time_free(timingTimer_);
  StopWaiting();
  DropStream();
}

void PulseCapture::DropStream() {
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) pa_context_unref(context_);
  context_ = nullptr;
}

MMRESULT PulseCapture::Connect(const std::string& source) {
  client_ = pulse::Client::Shared();
  if (!client_) {
    SetLastErrorDetail({"pa_threaded_mainloop_new", 0, "the sound-server client is not available"});
    return MMSYSERR_NODRIVER;
  }
  pulse::Client::Lock lock(*client_);
  pa_context* context = client_->Connect(kConnectTimeout);
  if (!context) return MMSYSERR_NODRIVER;
  context_ = pa_context_ref(context);

  // PulseAudio itself runs the source at half the fragment asked for: asked for one buffer, it
  // would send every half buffer and wake the loop twice per buffer. (PipeWire's pulse server
  // runs it at the fragment.)
  bool known = false;
  struct Ask {
    PulseCapture* self;
    bool* known;
  } ask{this, &known};
  pa_operation* op = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* a) {
        auto* ask = static_cast<Ask*>(a);
        if (info && info->server_name && std::strcmp(info->server_name, "pulseaudio") == 0)
          ask->self->fragmentsPerBuffer_ = 2;
        *ask->known = true;
        ask->self->client_->Signal();
      },
      &ask);
  client_->WaitFor([&] { return known || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }, kConnectTimeout);
  if (op && !known) pa_operation_cancel(op);  // an answer after this must not find `ask` gone
  Unref(op);
  if (!known) {
    const int err = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? PA_ERR_TIMEOUT : pa_context_errno(context_);
    SetLastErrorDetail(PulseDetail("pa_context_get_server_info", err));
    return MMSYSERR_NODRIVER;
  }

  const pa_sample_spec sampleFormat = SampleFormatOf(format_);
  if (!pa_sample_spec_valid(&sampleFormat)) {
    SetLastErrorDetail(PulseDetail("pa_stream_new", PA_ERR_NOTSUPPORTED));
    return WAVERR_BADFORMAT;
  }
  // Until buffers are queued: input every 20 ms; Start sizes it to the buffers.
  fragment_ = uint32_t(pa_usec_to_bytes(20000, &sampleFormat));
  source_ = source;
  if (!MakeStream()) return stream_ ? MMSYSERR_NODRIVER : WAVERR_BADFORMAT;
  client_->WaitFor(
      [this] {
        const auto s = pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
      },
      kConnectTimeout);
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

bool PulseCapture::MakeStream() {
  const pa_sample_spec sampleFormat = SampleFormatOf(format_);
  stream_ = pa_stream_new(context_, "Recording", &sampleFormat, nullptr);
  if (!stream_) {
    SetLastErrorDetail(PulseDetail("pa_stream_new", pa_context_errno(context_)));
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseCapture::OnStreamState, this);
  pa_stream_set_read_callback(stream_, &PulseCapture::OnRead, this);
  pa_stream_set_suspended_callback(stream_, &PulseCapture::OnSuspended, this);
  pa_stream_set_latency_update_callback(stream_, &PulseCapture::OnTiming, this);

  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  attr.fragsize = fragment_ * fragmentsPerBuffer_;
  // The source's latency follows the fragment: a source left at its own (a monitor's may be
  // seconds) would hand over input in long bursts.
  auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  // A source the user chose is that source: it going away ends the take rather than moving
  // the recording elsewhere. The default source may change under the stream.
  if (!source_.empty()) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_, source_.empty() ? nullptr : source_.c_str(), &attr, flags) < 0) {
    SetLastErrorDetail(PulseDetail("pa_stream_connect_record", pa_context_errno(context_)));
    return false;
  }
  return true;
}

// The server went mid-take. What came before is delivered; a new stream on the same source goes
// on from where this one ended once the server is back, if it is back within kAwayLimit.
void PulseCapture::Away(int paError) {
  away_ = true;
  awayError_ = paError;
  lastClock_ = timeline_.Clock();
  timeline_.Start();  // nothing is suspected of a stream that is gone: what it gave goes out
  FlushPending();
  DropStream();
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(awayLimit_.count()) * PA_USEC_PER_MSEC);
  awayTimer_ = client_->Api()->time_new(
      client_->Api(), &when,
      [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
        auto* c = static_cast<PulseCapture*>(self);
        api->time_free(e);
        c->awayTimer_ = nullptr;
        if (!c->away_) return;
        const int err = c->awayError_;
        c->EndAway();
        c->Fail(err);
      },
      this);
  // The client looks for the server every second while anyone listens, and calls when it is back
  // and when its sources change. Asked from the loop's next turn: the old context is still
  // going down around this call.
  timeval now{};
  pa_gettimeofday(&now);
  listenSoon_ = client_->Api()->time_new(
      client_->Api(), &now,
      [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
        auto* c = static_cast<PulseCapture*>(self);
        api->time_free(e);
        c->listenSoon_ = nullptr;
        if (c->away_ && !c->listening_) c->listening_ = c->client_->Listen([c] { c->TryBack(); });
      },
      this);
}

void PulseCapture::EndAway() {
  away_ = false;
  StopWaiting();
  DropStream();
}

void PulseCapture::StopWaiting() {
  if (listening_) client_->Unlisten(std::exchange(listening_, 0));
  if (awayTimer_) client_->Api()->time_free(std::exchange(awayTimer_, nullptr));
  if (listenSoon_) client_->Api()->time_free(std::exchange(listenSoon_, nullptr));
}

void PulseCapture::TryBack() {
  if (!away_ || stream_) return;
  pa_context* context = client_->Ready();
  if (!context) return;
  context_ = pa_context_ref(context);
  if (!MakeStream()) DropStream();  // the source is not there yet: the next change tries again
}

void PulseCapture::Back() {
  away_ = false;
  StopWaiting();
  // The time away: from the capture time of the frame that would have come next to now, when
  // the new stream starts capturing.
  uint64_t gap = 0;
  if (lastClock_) {
    const double next =
        double(lastClock_->usec) + (double(position_) - double(lastClock_->frame)) * 1e6 / format_.nSamplesPerSec;
    gap = FramesOf(uint64_t(std::max(0.0, double(NowUsec()) - next)));
  }
  FlushPending();
  RecordGap(position_, gap);
  position_ += gap;
  taken_ = 0;
  timeline_.Start();
  ahead_.clear();
  aheadFrames_ = 0;
  Cork(false);
  lastAsked_ = 0;
  AskTiming();
}

void PulseCapture::InputMayGo() {
  // Input that waited for a buffer goes into this one.
  pulse::Client::Lock lock(*client_);
  if (running_) ReadAvailable();
}

MMRESULT PulseCapture::Start() {
  pulse::Client::Lock lock(*client_);
  if (failed_) return MMSYSERR_ERROR;
  if (running_) return MMSYSERR_NOERROR;
  if (const WAVEHDR* first = Front()) {
    const uint32_t want = first->dwBufferLength / frameBytes_ * frameBytes_;
    if (want != fragment_) SetFragment(want, uint32_t(-1));
  }
  // Nothing from before a stop comes into this take.
  if (taken_ > 0) Unref(pa_stream_flush(stream_, nullptr, nullptr));
  running_ = true;
  stopAt_.reset();
  timeline_.Start();
  aheadFrames_ = 0;
  ahead_.clear();
  Cork(false);
  lastAsked_ = 0;
  AskTiming();
  ArmTimingTimer();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Stop() {
  pulse::Client::Lock lock(*client_);
  if (away_) {
    // Stopped while the server is away: what came before it went is the take.
    EndAway();
    running_ = false;
    FlushPending();
    DropPending();
  }
  if (running_) {
    // Everything captured up to the press: what was delivered, and what the stream holds or is
    // still on its way from the source.
    const uint64_t asked = ++timingAsked_;
    Unref(pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int, void* self) {
          auto* c = static_cast<PulseCapture*>(self);
          ++c->timingAnswered_;
          c->client_->Signal();
        },
        this));
    client_->WaitFor([&] { return timingAnswered_ >= asked || failed_ || away_; }, std::chrono::milliseconds(500));
    if (away_) {
      // The server went while the stop waited for it: what came before is the take.
      EndAway();
      running_ = false;
      FlushPending();
      DropPending();
      ReturnPartial();
      return MMSYSERR_NOERROR;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    uint64_t heldFrames = 0;
    if (!failed_ && pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
      heldFrames = FramesOf(std::min<pa_usec_t>(latency, 5 * PA_USEC_PER_SEC));
    stopAt_ = position_ + heldFrames;
    ReadAvailable();
    const auto patience = std::chrono::milliseconds(300 + heldFrames * 1000 / format_.nSamplesPerSec);
    client_->WaitFor([this] { return failed_ || position_ >= *stopAt_; }, patience);
    stopAt_.reset();
    if (running_) {
      running_ = false;
      Cork(true);
      DiscardAvailable();
    }
    FlushPending();
    DropPending();
  }
  ReturnPartial();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::Reset() {
  pulse::Client::Lock lock(*client_);
  if (away_) EndAway();
  if (running_) {
    running_ = false;
    Cork(true);
    DiscardAvailable();
  }
  pending_.clear();
  ReturnAll();
  return MMSYSERR_NOERROR;
}

void PulseCapture::AwayLimitForTesting(uint32_t ms) {
  pulse::Client::Lock lock(*client_);
  awayLimit_ = std::chrono::milliseconds(ms);
}

void PulseCapture::OverrunForTesting(uint32_t ms) {
  pulse::Client::Lock lock(*client_);
  if (failed_ || !stream_) return;
  SetFragment(fragment_, uint32_t(pa_usec_to_bytes(250000, pa_stream_get_sample_spec(stream_))));
  pa_mainloop_api* api = client_->Api();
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

void PulseCapture::OnStreamState(pa_stream* stream, void* self) {
  auto* c = static_cast<PulseCapture*>(self);
  const auto state = pa_stream_get_state(stream);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !c->closing_) {
    const int err = pa_context_errno(c->context_);
    if (c->away_) {
      c->DropStream();  // not back yet: the next change of the server's tries again
    } else if (c->running_ && !c->failed_ && !c->stopAt_ &&
               pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
      c->Away(err ? err : PA_ERR_CONNECTIONTERMINATED);  // the server itself went
    } else {
      c->Fail(err ? err : PA_ERR_KILLED);
    }
  } else if (state == PA_STREAM_READY && c->away_) {
    c->Back();
  }
  c->client_->Signal();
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

void PulseCapture::OnTiming(pa_stream*, void* self) { static_cast<PulseCapture*>(self)->Timing(); }

void PulseCapture::ReadAvailable() {
  FlushPending();
  if (!stream_) return;
  while (running_ && !failed_) {
    const size_t readable = pa_stream_readable_size(stream_);
    if (readable == size_t(-1) || readable == 0) break;
    // Input without a buffer waits in the server.
    if (!stopAt_ && !Front()) break;
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      Fail(pa_context_errno(context_));
      return;
    }
    if (bytes == 0) break;
    uint64_t frames = bytes / frameBytes_;
    bool reached = false;
    if (stopAt_) {
      const uint64_t left = *stopAt_ > position_ ? *stopAt_ - position_ : 0;
      reached = left <= frames;
      frames = std::min(frames, left);
    }
    // A fragment is dropped from the stream whole; what the buffers cannot take yet waits here.
    taken_ += bytes / frameBytes_ - frames;
    Take(static_cast<const char*>(data), frames);
    pa_stream_drop(stream_);
    FlushPending();
    if (reached) {
      client_->Signal();
      break;
    }
  }
}

// Frames taken from the stream, and the losses found ahead as the stream reaches their places.
void PulseCapture::Take(const char* data, uint64_t frames) {
  taken_ += frames;
  for (;;) {
    ReachLosses();
    if (frames == 0) return;
    uint64_t n = frames;
    if (!ahead_.empty()) n = std::min(n, ahead_.front().atFrame - position_);
    if (data) {
      pending_.insert(pending_.end(), data, data + n * frameBytes_);
      data += n * frameBytes_;
    } else {
      RecordGap(position_, n);  // a hole the server left in the stream
    }
    position_ += n;
    frames -= n;
  }
}

void PulseCapture::ReachLosses() {
  while (!ahead_.empty() && ahead_.front().atFrame <= position_) {
    const uint64_t frames = ahead_.front().frames;
    ahead_.pop_front();
    aheadFrames_ -= frames;
    FlushPending();
    RecordGap(position_, frames);
    position_ += frames;
  }
}

void PulseCapture::FlushPending() {
  size_t bytes = pending_.size();
  // Input past the place of a loss the timeline suspects waits until the loss is confirmed or
  // ruled out, so that a confirmed loss can still take its place; never for long.
  const uint64_t held = bytes / frameBytes_;
  const auto suspect = timeline_.Suspect();
  if (suspect && running_ && !stopAt_ && held < kMaxHeldSeconds * format_.nSamplesPerSec) {
    const uint64_t first = position_ - held;
    bytes = *suspect > first ? std::min<uint64_t>(bytes, (*suspect - first) * frameBytes_) : 0;
  }
  const size_t done = Deliver(pending_.data(), bytes);
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(done));
}

// Input taken from the stream that no buffer took: lost where it was.
void PulseCapture::DropPending() {
  const uint64_t frames = pending_.size() / frameBytes_;
  RecordGap(position_ - frames, frames);
  pending_.clear();
}

void PulseCapture::DiscardAvailable() {
  if (!stream_) return;
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream_) > 0 && pa_stream_readable_size(stream_) != size_t(-1) &&
         pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0) {
    taken_ += bytes / frameBytes_;
    pa_stream_drop(stream_);
  }
}

void PulseCapture::AskTiming() {
  if (!running_ || failed_ || asking_ || away_) return;
  const int64_t now = NowUsec();
  if (now - lastAsked_ < kTimingEveryUsec) return;
  lastAsked_ = now;
  pa_operation* op = pa_stream_update_timing_info(
      stream_, [](pa_stream*, int, void* self) { static_cast<PulseCapture*>(self)->asking_ = false; }, this);
  asking_ = op != nullptr;
  Unref(op);
}

void PulseCapture::ArmTimingTimer() {
  pa_mainloop_api* api = client_->Api();
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), kTimingTimerUsec);
  if (timingTimer_) {
    api->time_restart(timingTimer_, &when);
    return;
  }
  timingTimer_ = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* c = static_cast<PulseCapture*>(self);
        c->AskTiming();
        if (c->running_) c->ArmTimingTimer();
      },
      this);
}

// A timing report: the losses it shows wait for the stream to reach their places.
void PulseCapture::Timing() {
  if (!running_ || failed_ || away_) return;
  const pa_timing_info* info = pa_stream_get_timing_info(stream_);
  if (!info || info->write_index_corrupt || info->read_index_corrupt) return;
  // The report's time is the server's wall clock; our clock is the monotonic one.
  timeval now{};
  pa_gettimeofday(&now);
  const int64_t age = (int64_t(now.tv_sec) - info->timestamp.tv_sec) * 1000000 + (now.tv_usec - info->timestamp.tv_usec);
  const double rate = format_.nSamplesPerSec;
  TimingReport report;
  report.atUsec = NowUsec() - std::max<int64_t>(0, age);
  report.written = uint64_t(std::max<int64_t>(0, info->write_index)) / frameBytes_;
  report.read = uint64_t(std::max<int64_t>(0, info->read_index)) / frameBytes_;
  report.captureDelay = static_cast<int64_t>(double(info->source_usec) * rate / 1e6);
  report.playDelay = static_cast<int64_t>(double(info->sink_usec) * rate / 1e6);
  timeline_.Report(report, taken_, position_, aheadFrames_);
  for (const WaveInGap& loss : timeline_.TakeLosses()) {
    const uint64_t held = pending_.size() / frameBytes_;
    if (loss.atFrame < position_ && held > 0) {
      // Found behind the stream's place, in input held back for it: the input after the loss's
      // place moves behind it. A place already delivered can only be where the held input begins.
      const uint64_t at = std::max(loss.atFrame, position_ - held);
      std::vector<char> after(pending_.begin() + ptrdiff_t((at - (position_ - held)) * frameBytes_), pending_.end());
      pending_.resize(pending_.size() - after.size());
      position_ = at;
      taken_ -= after.size() / frameBytes_;
      ahead_.push_front({at, loss.frames});
      aheadFrames_ += loss.frames;
      Take(after.data(), after.size() / frameBytes_);
      continue;
    }
    auto at = std::upper_bound(ahead_.begin(), ahead_.end(), loss.atFrame,
                               [](uint64_t f, const WaveInGap& g) { return f < g.atFrame; });
    ahead_.insert(at, loss);
    aheadFrames_ += loss.frames;
  }
  ReachLosses();
  FlushPending();
  if (const auto clock = timeline_.Clock()) SetClock(*clock);
}

// Capture ends: what the buffers can take goes back with them, then the failure is announced.
void PulseCapture::Fail(int paError) {
  if (failed_) return;
  failed_ = true;
  running_ = false;
  FlushPending();
  DropPending();
  WaveInStream::Fail(waveInServerError(paError), PulseDetail("pa_stream", paError));
  client_->Signal();
}

void PulseCapture::SetFragment(uint32_t bytes, uint32_t maxlength) {
  fragment_ = bytes;
  if (!stream_) return;
  pa_buffer_attr attr{};
  attr.maxlength = maxlength;
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  attr.fragsize = bytes * fragmentsPerBuffer_;
  Unref(pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr));
}

void PulseCapture::Cork(bool cork) {
  if (stream_) Unref(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
}

uint64_t PulseCapture::FramesOf(uint64_t usec) const { return usec * format_.nSamplesPerSec / 1000000; }

}  // namespace platform
