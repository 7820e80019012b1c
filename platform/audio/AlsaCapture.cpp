#include "platform/audio/AlsaCapture.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/system/Clock.h"
#include "platform/system/ErrorDetail.h"

namespace platform {
namespace {

constexpr unsigned kPeriodTimeUs = 20000;   // one wake-up of the capture thread
constexpr unsigned kBufferTimeUs = 500000;  // what ALSA holds while the application is busy
// ALSA's buffer holds at least this many periods, so a busy application has room.
constexpr unsigned kMinPeriods = 4;
constexpr int kPollTimeoutMs = 1000;

MMRESULT OpenError(int err) {
  switch (-err) {
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_NODRIVER;
  }
}

int64_t NowUsec() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Sets up the stream for the format; false when the device cannot take it. wantPeriod: frames
// per period (at most that many), 0 for the default period time.
bool Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, snd_pcm_uframes_t& period, snd_pcm_uframes_t& buffer,
               snd_pcm_uframes_t wantPeriod = 0) {
  int err = 0;
  // Records what the failing call said, for the caller of waveInOpen to read.
  auto failed = [&err](const char* call) {
    SetLastErrorDetail({call, err, snd_strerror(err)});
    return false;
  };
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return failed("snd_pcm_hw_params_any");
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    return failed("snd_pcm_hw_params_set_access");
  auto format = f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if ((err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0) return failed("snd_pcm_hw_params_set_format");
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels)) < 0)
    return failed("snd_pcm_hw_params_set_channels");
  snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if ((err = snd_pcm_hw_params_set_rate(pcm, hw, f.nSamplesPerSec, 0)) < 0)
    return failed("snd_pcm_hw_params_set_rate");
  int dir = 0;
  if (wantPeriod == 0) {
    unsigned bufferTime = kBufferTimeUs;
    unsigned periodTime = kPeriodTimeUs;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir);
  } else {
    // A period longer than the buffer would hold a filled buffer back until it ends.
    snd_pcm_uframes_t size = wantPeriod;
    if ((err = snd_pcm_hw_params_set_period_size_max(pcm, hw, &size, &dir)) < 0)
      return failed("snd_pcm_hw_params_set_period_size_max");
    size = wantPeriod;
    dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &size, &dir)) < 0)
      return failed("snd_pcm_hw_params_set_period_size_near");
    snd_pcm_uframes_t ring = std::max<snd_pcm_uframes_t>(
        snd_pcm_uframes_t(uint64_t(kBufferTimeUs) * f.nSamplesPerSec / 1000000), size * kMinPeriods);
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring)) < 0)
      return failed("snd_pcm_hw_params_set_buffer_size_near");
  }
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return failed("snd_pcm_hw_params");
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  if (period == 0) period = 1;
  if (buffer < period) buffer = period;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0) return failed("snd_pcm_sw_params_current");
  snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  snd_pcm_uframes_t boundary = 0;
  snd_pcm_sw_params_get_boundary(sw, &boundary);
  snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);  // started by waveInStart only
  // Capture times on the program's clock; a device that has no timestamps gives none.
  snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
  snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
  if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return failed("snd_pcm_sw_params");
  return true;
}

}  // namespace

MMRESULT AlsaCapture::Open(const std::string& pcmName, HWND callback, const WAVEFORMATEX& format,
                           std::shared_ptr<WaveInStream>& stream) {
  alsa::SilenceAlsaErrors();
  snd_pcm_t* raw = nullptr;
  const int err = snd_pcm_open(&raw, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) {
    SetLastErrorDetail({"snd_pcm_open", err, snd_strerror(err)});
    return OpenError(err);
  }
  alsa::PcmPtr pcm(raw);
  snd_pcm_uframes_t period = 0, buffer = 0;
  if (!Configure(pcm.get(), format, period, buffer)) return WAVERR_BADFORMAT;
  stream = std::make_shared<AlsaCapture>(std::move(pcm), callback, format, period, buffer);
  return MMSYSERR_NOERROR;
}

AlsaCapture::AlsaCapture(alsa::PcmPtr pcm, HWND callback, const WAVEFORMATEX& format, snd_pcm_uframes_t periodFrames,
                         snd_pcm_uframes_t bufferFrames)
    : WaveInStream(callback, format), pcm_(std::move(pcm)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  SetPeriod(periodFrames, bufferFrames);
  thread_ = std::thread([this] { Run(); });
}

AlsaCapture::~AlsaCapture() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  Wake();
  thread_.join();
}

MMRESULT AlsaCapture::Start() {
  std::unique_lock lock(mu_);
  if (mode_ == Mode::Failed) return MMSYSERR_ERROR;
  mode_ = Mode::Running;
  return Command(lock);
}

MMRESULT AlsaCapture::Stop() {
  std::unique_lock lock(mu_);
  if (mode_ == Mode::Running) mode_ = Mode::Stopped;
  Command(lock);
  ReturnPartial();
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaCapture::Reset() {
  std::unique_lock lock(mu_);
  if (mode_ == Mode::Running) mode_ = Mode::Stopped;
  Command(lock);
  ReturnAll();
  return MMSYSERR_NOERROR;
}

// The thread waits on the device only while it holds a front buffer; a buffer queued behind it
// changes nothing there. Only a thread waiting for a first buffer is woken.
void AlsaCapture::InputMayGo() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

void AlsaCapture::Wake() {
  cv_.notify_all();
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

void AlsaCapture::SetPeriod(snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames) {
  periodFrames_ = periodFrames;
  bufferFrames_ = bufferFrames;
  periodTime_ = std::chrono::microseconds(std::max<uint64_t>(1000, uint64_t(periodFrames) * 1000000 / format_.nSamplesPerSec));
}

// Called with mu_ held, before the stream starts: one period per queued buffer, so the thread
// wakes once per filled buffer and hands it on as its last frame arrives.
void AlsaCapture::MatchPeriodToBuffers() {
  const WAVEHDR* first = Front();
  if (!first) return;
  const snd_pcm_uframes_t want = first->dwBufferLength / frameBytes_;
  if (want == 0 || want == periodFrames_) return;
  snd_pcm_uframes_t period = 0, buffer = 0;
  // A device that cannot take a period dividing the buffer would hand buffers on late; it keeps
  // the default period.
  if ((Configure(pcm_.get(), format_, period, buffer, want) && want % period == 0) ||
      Configure(pcm_.get(), format_, period, buffer))
    SetPeriod(period, buffer);
}

// Hands a command to the thread and waits until it has seen it, so that the stream and the front
// buffer are at rest when the caller goes on.
MMRESULT AlsaCapture::Command(std::unique_lock<std::mutex>& lock) {
  const uint64_t seq = ++commandSeq_;
  Wake();
  cv_.wait(lock, [&] { return ackSeq_ >= seq; });
  return MMSYSERR_NOERROR;
}

void AlsaCapture::Run() {
  std::vector<char> scratch(size_t(periodFrames_) * frameBytes_);
  bool streaming = false;
  for (;;) {
    WAVEHDR* header = nullptr;
    {
      std::unique_lock lock(mu_);
      const bool wantStream = !quit_ && mode_ == Mode::Running;
      if (wantStream && !streaming) {
        MatchPeriodToBuffers();
        int err = snd_pcm_prepare(pcm_.get());
        if (err >= 0) err = snd_pcm_start(pcm_.get());
        if (err < 0)
          Failed(err);
        else
          streaming = true;
      } else if (!wantStream && streaming) {
        snd_pcm_drop(pcm_.get());
        streaming = false;
      }
      if (ackSeq_ != commandSeq_) {
        ackSeq_ = commandSeq_;
        cv_.notify_all();
      }
      if (quit_) {
        if (streaming) snd_pcm_drop(pcm_.get());
        return;
      }
      if (mode_ != Mode::Running) {
        cv_.wait(lock, [&] { return quit_ || commandSeq_ != ackSeq_; });
        continue;
      }
      header = Front();
      if (!header) {
        // Give the application one period to queue a buffer before input is thrown away.
        cv_.wait_for(lock, periodTime_, [&] { return quit_ || commandSeq_ != ackSeq_ || HasQueued(); });
        if (quit_ || commandSeq_ != ackSeq_) continue;
        header = Front();
      }
    }
    int err = 0;
    if (const uint32_t ms = pauseMs_.exchange(0)) {
      // Not read for that long, the device has overrun; not every device says so.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      err = Recover(-EPIPE);
    }
    if (err >= 0) err = header ? Fill(header) : DropAvailable(scratch);
    if (err >= 0) UpdateClock();
    if (err < 0) {
      std::lock_guard lock(mu_);
      snd_pcm_drop(pcm_.get());
      streaming = false;
      Failed(err);
    }
  }
}

// Called with mu_ held: capture ends.
void AlsaCapture::Failed(int err) {
  mode_ = Mode::Failed;
  Fail(err, {"snd_pcm_readi", err, snd_strerror(err)});
}

// Waits for input (or a command) and reads all of it, into the front buffer and on into the
// buffers queued behind it. Reading everything matters beyond latency: the sound-server plugin
// holds a partly read block of the server's memory until the rest is read, and a server that dies
// meanwhile leaves its client waiting for that block forever.
int AlsaCapture::Fill(WAVEHDR* h) {
  const int err = WaitForInput();
  if (err != 0) return err > 0 ? 0 : err;
  while (h) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
    if (avail < 0) return Recover(static_cast<int>(avail));
    if (avail == 0) return 0;
    const DWORD capacity = h->dwBufferLength / frameBytes_ * frameBytes_;
    const snd_pcm_uframes_t room = (capacity - h->dwBytesRecorded) / frameBytes_;
    const auto want = std::min<snd_pcm_uframes_t>(room, snd_pcm_uframes_t(avail));
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), h->lpData + h->dwBytesRecorded, want);
    if (got == -EAGAIN || got == 0) return 0;
    if (got < 0) return Recover(static_cast<int>(got));
    position_ += static_cast<uint64_t>(got);
    WAVEHDR* next = Filled(h, static_cast<DWORD>(got) * frameBytes_);
    if (next != h) {
      // A command waits at the top of the loop; the next buffer is filled only while running.
      std::lock_guard lock(mu_);
      if (commandSeq_ != ackSeq_ || quit_) return 0;
    }
    h = next;
  }
  return 0;
}

// With no buffer queued: input stays in the device while its buffer is at most half full, so an
// application that is briefly late loses nothing; beyond that the oldest input is read and
// discarded, at most one ALSA buffer's worth per call.
int AlsaCapture::DropAvailable(std::vector<char>& scratch) {
  const snd_pcm_uframes_t keep = bufferFrames_ / 2;
  scratch.resize(size_t(periodFrames_) * frameBytes_);  // the period follows the buffers
  snd_pcm_uframes_t total = 0;
  while (total < bufferFrames_) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
    if (avail < 0) return Recover(static_cast<int>(avail));
    if (snd_pcm_uframes_t(avail) <= keep) break;
    const auto want = std::min<snd_pcm_uframes_t>(periodFrames_, snd_pcm_uframes_t(avail) - keep);
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), scratch.data(), want);
    if (got == -EAGAIN) break;
    if (got < 0) return Recover(static_cast<int>(got));
    if (got == 0) break;
    total += static_cast<snd_pcm_uframes_t>(got);
    Lost(static_cast<uint64_t>(got));
  }
  return 0;
}

// 0: input is ready; 1: woken by a command or timeout, nothing to read; < 0: device error.
int AlsaCapture::WaitForInput() {
  int count = snd_pcm_poll_descriptors_count(pcm_.get());
  if (count < 0) return count;
  std::vector<pollfd>& fds = pollFds_;
  fds.resize(size_t(count) + 1);
  count = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), static_cast<unsigned>(count));
  if (count < 0) return count;
  fds[size_t(count)] = {wake_.get(), POLLIN, 0};
  const int n = ::poll(fds.data(), nfds_t(count) + 1, kPollTimeoutMs);
  if (n < 0) return errno == EINTR ? 1 : -errno;
  if (fds[size_t(count)].revents & POLLIN) {
    uint64_t v;
    [[maybe_unused]] auto r = ::read(wake_.get(), &v, sizeof v);
    return 1;
  }
  if (n == 0) return StateError();
  unsigned short revents = 0;
  int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), unsigned(count), &revents);
  if (err < 0) return err;
  if (revents & (POLLERR | POLLNVAL | POLLHUP)) {
    err = StateError();
    if (err < 0) return err;
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_XRUN) return Recover(-EPIPE) < 0 ? -EIO : 1;
  }
  return 0;
}

// A device that stopped answering: its state tells whether it is gone.
int AlsaCapture::StateError() {
  switch (snd_pcm_state(pcm_.get())) {
    case SND_PCM_STATE_DISCONNECTED: return -ENODEV;
    case SND_PCM_STATE_OPEN:
    case SND_PCM_STATE_SETUP: return -EBADFD;
    default: return 1;
  }
}

// Overruns and suspends are part of normal life; anything else ends capture.
int AlsaCapture::Recover(int err) {
  if (err == -EAGAIN) return 0;
  if (err == -EPIPE || err == -ESTRPIPE) {
    if (err == -EPIPE) Lost(OverrunFrames());
    if (err == -ESTRPIPE) {
      int r;
      while ((r = snd_pcm_resume(pcm_.get())) == -EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (r == 0) return 0;
    }
    int r = snd_pcm_prepare(pcm_.get());
    if (r >= 0) r = snd_pcm_start(pcm_.get());
    return r < 0 ? r : 0;
  }
  return err;
}

// Input thrown away at the current position of the stream.
void AlsaCapture::Lost(uint64_t frames) {
  RecordGap(position_, frames);
  position_ += frames;
}

// An overrun throws away the full buffer and whatever came in until the restart.
uint64_t AlsaCapture::OverrunFrames() {
  uint64_t frames = bufferFrames_;
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  if (snd_pcm_status(pcm_.get(), status) == 0 && snd_pcm_status_get_state(status) == SND_PCM_STATE_XRUN) {
    snd_timestamp_t now{}, trigger{};
    snd_pcm_status_get_tstamp(status, &now);
    snd_pcm_status_get_trigger_tstamp(status, &trigger);
    const int64_t us = (int64_t(now.tv_sec) - trigger.tv_sec) * 1000000 + (now.tv_usec - trigger.tv_usec);
    if (trigger.tv_sec != 0 && us > 0 && us < int64_t(3600) * 1000000) frames += uint64_t(us) * format_.nSamplesPerSec / 1000000;
  }
  return frames;
}

// The frame the device captures now: what was read, what waits in the device, at the device's
// timestamp of that count (now, for a device without timestamps).
void AlsaCapture::UpdateClock() {
  snd_pcm_uframes_t avail = 0;
  snd_htimestamp_t stamp{};
  if (snd_pcm_htimestamp(pcm_.get(), &avail, &stamp) < 0) return;
  int64_t usec = int64_t(stamp.tv_sec) * 1000000 + stamp.tv_nsec / 1000;
  const int64_t now = NowUsec();
  if (stamp.tv_sec == 0 || usec > now || usec < now - 1000000) usec = now;
  SetClock({position_ + avail, usec});
}

}  // namespace platform
