#include "platform/audio/WaveIn.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <pulse/error.h>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/PulseCapture.h"
#include "platform/audio/WaveInStream.h"
#include "platform/desktop/Window.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/HandleTable.h"
#include "platform/system/UniqueFd.h"

namespace platform {
namespace {

constexpr unsigned kPeriodTimeUs = 20000;   // one wake-up of the capture thread
constexpr unsigned kBufferTimeUs = 500000;  // what ALSA holds while the application is busy
// ALSA's buffer holds at least this many periods, so a busy application has room.
constexpr unsigned kMinPeriods = 4;
constexpr int kPollTimeoutMs = 1000;

bool Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, snd_pcm_uframes_t& period,
               snd_pcm_uframes_t& buffer, snd_pcm_uframes_t wantPeriod = 0);

class EventFd {
 public:
  EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  int fd() const { return fd_.get(); }
  void Signal() const {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
  }
  void Drain() const {
    uint64_t v;
    [[maybe_unused]] auto n = ::read(fd_.get(), &v, sizeof v);
  }

 private:
  UniqueFd fd_;
};

// One open capture device and the thread that fills its buffers.
class WaveInDevice final : public WaveInStream {
 public:
  WaveInDevice(alsa::PcmPtr pcm, HWND callback, const WAVEFORMATEX& format,
               snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames)
      : WaveInStream(callback),
        pcm_(std::move(pcm)),
        format_(format),
        frameBytes_(format.nBlockAlign),
        rate_(format.nSamplesPerSec) {
    SetPeriod(periodFrames, bufferFrames);
    thread_ = std::thread([this] { Run(); });
  }

  ~WaveInDevice() override {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    Wake();
    thread_.join();
  }

  MMRESULT Prepare(WAVEHDR* h) override {
    std::lock_guard lock(mu_);
    return MarkPrepared(h);
  }

  MMRESULT Unprepare(WAVEHDR* h) override {
    std::lock_guard lock(mu_);
    return MarkUnprepared(h);
  }

  MMRESULT Add(WAVEHDR* h) override {
    bool wasEmpty;
    {
      std::lock_guard lock(mu_);
      if (const MMRESULT r = MarkQueued(h, frameBytes_); r != MMSYSERR_NOERROR) return r;
      wasEmpty = queue_.empty();
      queue_.push_back(h);
    }
    // The thread waits on the device only while it holds a front buffer; a buffer queued
    // behind it changes nothing there. Only a thread waiting for a first buffer is woken.
    if (wasEmpty) cv_.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() override {
    std::unique_lock lock(mu_);
    if (mode_ == Mode::Failed) return MMSYSERR_ERROR;
    mode_ = Mode::Running;
    return Command(lock);
  }

  MMRESULT Stop() override {
    std::unique_lock lock(mu_);
    if (mode_ == Mode::Running) mode_ = Mode::Stopped;
    Command(lock);
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) ReturnFront();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() override {
    std::unique_lock lock(mu_);
    if (mode_ == Mode::Running) mode_ = Mode::Stopped;
    Command(lock);
    while (!queue_.empty()) ReturnFront();
    return MMSYSERR_NOERROR;
  }

  bool HasQueued() override {
    std::lock_guard lock(mu_);
    return !queue_.empty();
  }

  uint64_t Dropped() const override { return dropped_.load(); }

  std::vector<WaveInGap> TakeGaps() override {
    std::lock_guard lock(gapsMu_);
    return std::exchange(gaps_, {});
  }

  void OverrunForTesting(uint32_t ms) override { pauseMs_ = ms; }

  std::optional<uint64_t> LatencyUsec() override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.get(), &delay) < 0) return std::nullopt;
    return delay <= 0 ? 0 : uint64_t(delay) * 1000000 / rate_;
  }

 private:
  enum class Mode { Stopped, Running, Failed };

  void Wake() {
    cv_.notify_all();
    wake_.Signal();
  }

  void SetPeriod(snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames) {
    periodFrames_ = periodFrames;
    bufferFrames_ = bufferFrames;
    periodTime_ = std::chrono::microseconds(
        std::max<uint64_t>(1000, uint64_t(periodFrames) * 1000000 / format_.nSamplesPerSec));
  }

  // Called with mu_ held, before the stream starts: one period per queued buffer, so the
  // thread wakes once per filled buffer and hands it on as its last frame arrives.
  void MatchPeriodToBuffers() {
    if (queue_.empty()) return;
    const snd_pcm_uframes_t want = queue_.front()->dwBufferLength / frameBytes_;
    if (want == 0 || want == periodFrames_) return;
    snd_pcm_uframes_t period = 0, buffer = 0;
    // A device that cannot take a period dividing the buffer would hand buffers on late;
    // it keeps the default period.
    if ((Configure(pcm_.get(), format_, period, buffer, want) && want % period == 0) ||
        Configure(pcm_.get(), format_, period, buffer))
      SetPeriod(period, buffer);
  }

  // Hands a command to the thread and waits until it has seen it, so that the stream and the
  // front buffer are at rest when the caller goes on.
  MMRESULT Command(std::unique_lock<std::mutex>& lock) {
    uint64_t seq = ++commandSeq_;
    Wake();
    cv_.wait(lock, [&] { return ackSeq_ >= seq; });
    return MMSYSERR_NOERROR;
  }

  // Called with mu_ held.
  void ReturnFront() {
    WAVEHDR* h = queue_.front();
    queue_.pop_front();
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostToCallback(MM_WIM_DATA, reinterpret_cast<LPARAM>(h));
  }

  void Run() {
    std::vector<char> scratch(size_t(periodFrames_) * frameBytes_);
    bool streaming = false;
    for (;;) {
      WAVEHDR* header = nullptr;
      {
        std::unique_lock lock(mu_);
        bool wantStream = !quit_ && mode_ == Mode::Running;
        if (wantStream && !streaming) {
          MatchPeriodToBuffers();
          int err = snd_pcm_prepare(pcm_.get());
          if (err >= 0) err = snd_pcm_start(pcm_.get());
          if (err < 0) {
            Fail(err);
          } else {
            streaming = true;
          }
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
        if (queue_.empty()) {
          // Give the application one period to queue a buffer before input is thrown away.
          cv_.wait_for(lock, periodTime_,
                       [&] { return quit_ || commandSeq_ != ackSeq_ || !queue_.empty(); });
          if (quit_ || commandSeq_ != ackSeq_) continue;
        }
        if (!queue_.empty()) header = queue_.front();
      }
      int err = 0;
      if (const uint32_t ms = pauseMs_.exchange(0)) {
        // Not read for that long, the device has overrun; not every device says so.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        err = Recover(-EPIPE);
      }
      if (err >= 0) err = header ? Fill(header) : DropAvailable(scratch);
      if (err < 0) {
        std::lock_guard lock(mu_);
        snd_pcm_drop(pcm_.get());
        streaming = false;
        Fail(err);
      }
    }
  }

  // Called with mu_ held: capture ends; the partly filled buffer goes back with what it holds,
  // then the failure is announced. Later buffers stay queued until a reset returns them.
  void Fail(int err) {
    mode_ = Mode::Failed;
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) ReturnFront();
    PostToCallback(MM_WIM_DEVICEERROR, err);
  }

  // Waits for input (or a command) and reads all of it, into the front buffer and on into the
  // buffers queued behind it. Reading everything matters beyond latency: the sound-server
  // plugin holds a partly read block of the server's memory until the rest is read, and a
  // server that dies meanwhile leaves its client waiting for that block forever.
  int Fill(WAVEHDR* h) {
    int err = WaitForInput();
    if (err != 0) return err > 0 ? 0 : err;
    for (;;) {
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
      if (avail < 0) return Recover(static_cast<int>(avail));
      if (avail == 0) return 0;
      const DWORD capacity = h->dwBufferLength / frameBytes_ * frameBytes_;
      const snd_pcm_uframes_t room = (capacity - h->dwBytesRecorded) / frameBytes_;
      const auto want = std::min<snd_pcm_uframes_t>(room, snd_pcm_uframes_t(avail));
      snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), h->lpData + h->dwBytesRecorded, want);
      if (got == -EAGAIN || got == 0) return 0;
      if (got < 0) return Recover(static_cast<int>(got));
      position_ += static_cast<uint64_t>(got);
      std::lock_guard lock(mu_);
      h->dwBytesRecorded += static_cast<DWORD>(got) * frameBytes_;
      if (h->dwBytesRecorded < capacity || queue_.empty() || queue_.front() != h) return 0;
      ReturnFront();
      // A command waits at the top of the loop; the next buffer is filled only while running.
      if (queue_.empty() || commandSeq_ != ackSeq_ || quit_) return 0;
      h = queue_.front();
    }
  }

  // With no buffer queued: input stays in the device while its buffer is at most half full,
  // so an application that is briefly late loses nothing; beyond that the oldest input is
  // read and discarded, at most one ALSA buffer's worth per call.
  int DropAvailable(std::vector<char>& scratch) {
    const snd_pcm_uframes_t keep = bufferFrames_ / 2;
    scratch.resize(size_t(periodFrames_) * frameBytes_);  // the period follows the buffers
    snd_pcm_uframes_t total = 0;
    while (total < bufferFrames_) {
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
      if (avail < 0) return Recover(static_cast<int>(avail));
      if (snd_pcm_uframes_t(avail) <= keep) break;
      auto want = std::min<snd_pcm_uframes_t>(periodFrames_, snd_pcm_uframes_t(avail) - keep);
      snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), scratch.data(), want);
      if (got == -EAGAIN) break;
      if (got < 0) return Recover(static_cast<int>(got));
      if (got == 0) break;
      total += static_cast<snd_pcm_uframes_t>(got);
      Lost(static_cast<uint64_t>(got));
    }
    return 0;
  }

  // 0: input is ready; 1: woken by a command or timeout, nothing to read; < 0: device error.
  int WaitForInput() {
    int count = snd_pcm_poll_descriptors_count(pcm_.get());
    if (count < 0) return count;
    std::vector<pollfd>& fds = pollFds_;
    fds.resize(size_t(count) + 1);
    count = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), static_cast<unsigned>(count));
    if (count < 0) return count;
    fds[size_t(count)] = {wake_.fd(), POLLIN, 0};
    int n = ::poll(fds.data(), nfds_t(count) + 1, kPollTimeoutMs);
    if (n < 0) return errno == EINTR ? 1 : -errno;
    if (fds[size_t(count)].revents & POLLIN) {
      wake_.Drain();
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
  int StateError() {
    switch (snd_pcm_state(pcm_.get())) {
      case SND_PCM_STATE_DISCONNECTED: return -ENODEV;
      case SND_PCM_STATE_OPEN:
      case SND_PCM_STATE_SETUP: return -EBADFD;
      default: return 1;
    }
  }

  // Overruns and suspends are part of normal life; anything else ends capture.
  int Recover(int err) {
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
  void Lost(uint64_t frames) {
    if (frames == 0) return;
    dropped_ += frames;
    {
      std::lock_guard lock(gapsMu_);
      if (!gaps_.empty() && gaps_.back().atFrame + gaps_.back().frames == position_)
        gaps_.back().frames += frames;
      else
        gaps_.push_back({position_, frames});
    }
    position_ += frames;
  }

  // An overrun throws away the full buffer and whatever came in until the restart.
  uint64_t OverrunFrames() {
    uint64_t frames = bufferFrames_;
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    if (snd_pcm_status(pcm_.get(), status) == 0 && snd_pcm_status_get_state(status) == SND_PCM_STATE_XRUN) {
      snd_timestamp_t now{}, trigger{};
      snd_pcm_status_get_tstamp(status, &now);
      snd_pcm_status_get_trigger_tstamp(status, &trigger);
      const int64_t us = (int64_t(now.tv_sec) - trigger.tv_sec) * 1000000 + (now.tv_usec - trigger.tv_usec);
      if (trigger.tv_sec != 0 && us > 0 && us < int64_t(3600) * 1000000) frames += uint64_t(us) * rate_ / 1000000;
    }
    return frames;
  }

  alsa::PcmPtr pcm_;
  const WAVEFORMATEX format_;
  const DWORD frameBytes_;
  const uint64_t rate_;
  // Set before the thread starts and then only by the thread, while the stream is stopped.
  snd_pcm_uframes_t periodFrames_ = 0;
  snd_pcm_uframes_t bufferFrames_ = 0;
  std::chrono::microseconds periodTime_{0};
  std::vector<pollfd> pollFds_;  // the thread's own

  std::mutex mu_;
  std::condition_variable cv_;
  EventFd wake_;
  std::deque<WAVEHDR*> queue_;
  Mode mode_ = Mode::Stopped;
  bool quit_ = false;
  uint64_t commandSeq_ = 0;
  uint64_t ackSeq_ = 0;
  std::atomic<uint64_t> dropped_{0};
  uint64_t position_ = 0;  // frames read or lost since the open; capture thread only
  std::mutex gapsMu_;
  std::vector<WaveInGap> gaps_;
  std::atomic<uint32_t> pauseMs_{0};
  std::thread thread_;
};

// Handles are never reused, so a stale handle is always recognised.
HandleTable<HWAVEIN, WaveInStream>& Devices() {
  static HandleTable<HWAVEIN, WaveInStream> table(0x2000);
  return table;
}

std::shared_ptr<WaveInStream> Find(HWAVEIN handle) { return Devices().Find(handle); }

// Gives the device its handle and announces it.
HWAVEIN Register(std::shared_ptr<WaveInStream> device) {
  const HWAVEIN h = Devices().Add(device);
  device->Attach(h);
  device->PostToCallback(MM_WIM_OPEN, 0);
  return h;
}

MMRESULT OpenError(int err) {
  switch (-err) {
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_NODRIVER;
  }
}

bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nChannels < 1 || f.nChannels > 8 || f.nSamplesPerSec == 0) return false;
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Sets up the stream for the format; false when the device cannot take it. wantPeriod: frames
// per period (at most that many), 0 for the default period time.
bool Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, snd_pcm_uframes_t& period,
               snd_pcm_uframes_t& buffer, snd_pcm_uframes_t wantPeriod) {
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
  if ((err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0)
    return failed("snd_pcm_hw_params_set_format");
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
    snd_pcm_uframes_t ring =
        std::max<snd_pcm_uframes_t>(snd_pcm_uframes_t(uint64_t(kBufferTimeUs) * f.nSamplesPerSec / 1000000),
                                    size * kMinPeriods);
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
  if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return failed("snd_pcm_sw_params");
  return true;
}

}  // namespace

UINT waveInGetNumDevs() { return static_cast<UINT>(alsa::EnumerateCaptureDevices().size()); }

MMRESULT waveInGetDevCaps(uintptr_t deviceId, WAVEINCAPS* caps, UINT capsSize) {
  if (!caps || capsSize < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  auto list = alsa::CurrentCaptureDevices();
  std::string name;
  if (deviceId == WAVE_MAPPER || deviceId == uintptr_t(-1)) {
    name = "Default device";
  } else if (deviceId < list.size()) {
    name = list[deviceId].name;
  } else {
    return MMSYSERR_BADDEVICEID;
  }
  std::memset(caps, 0, sizeof(WAVEINCAPS));
  name = alsa::CutUtf8(name, sizeof(caps->szPname) - 1);
  std::memcpy(caps->szPname, name.data(), name.size());
  caps->vDriverVersion = SND_LIB_VERSION >> 8;
  caps->dwFormats = 0xFFF;  // every classic rate, 8 and 16 bits, mono and stereo
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t, DWORD flags) {
  if (!handle || !format) return MMSYSERR_INVALPARAM;
  *handle = 0;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;
  DWORD callbackType = flags & 0x00070000;
  HWND window = 0;
  if (callbackType == CALLBACK_WINDOW) {
    window = static_cast<HWND>(callback);
    if (window && !IsWindow(window)) return MMSYSERR_INVALPARAM;
  } else if (callbackType != 0) {
    return MMSYSERR_NOTSUPPORTED;
  }
  alsa::CaptureDevice target;
  auto list = alsa::CurrentCaptureDevices();
  if (deviceId == WAVE_MAPPER) {
    target = {"default", {}, {}, false, {}};
    for (const auto& d : list)
      if (d.pcm == "default") target = d;
  } else {
    if (deviceId >= list.size()) return MMSYSERR_BADDEVICEID;
    target = list[deviceId];
  }
  if (target.server) {
    auto device = std::make_shared<PulseCapture>(window, *format);
    const MMRESULT result = device->Connect(target.serverSource);
    if (result == MMSYSERR_NOERROR) {
      *handle = Register(std::move(device));
      return MMSYSERR_NOERROR;
    }
    // The default device still records through ALSA when the server no longer answers.
    if (target.pcm != "default" || result != MMSYSERR_NODRIVER) return result;
  }
  const std::string& pcmName = target.pcm;
  alsa::SilenceAlsaErrors();
  snd_pcm_t* raw = nullptr;
  int err = snd_pcm_open(&raw, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) {
    SetLastErrorDetail({"snd_pcm_open", err, snd_strerror(err)});
    return OpenError(err);
  }
  alsa::PcmPtr pcm(raw);
  snd_pcm_uframes_t period = 0, buffer = 0;
  if (!Configure(pcm.get(), *format, period, buffer)) return WAVERR_BADFORMAT;

  *handle = Register(std::make_shared<WaveInDevice>(std::move(pcm), window, *format, period, buffer));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  auto device = Devices().RemoveIf(handle, [](WaveInStream& d) { return !d.HasQueued(); });
  if (!device) return WAVERR_STILLPLAYING;
  device->PostToCallback(MM_WIM_CLOSE, 0);
  return MMSYSERR_NOERROR;  // the device and its thread go with the last reference
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Prepare(header);
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Unprepare(header);
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Add(header);
}

MMRESULT waveInStart(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInStop(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

uint64_t waveInGetDroppedFrames(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Dropped() : 0;
}

std::vector<WaveInGap> waveInTakeGaps(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->TakeGaps() : std::vector<WaveInGap>{};
}

void waveInOverrunForTesting(HWAVEIN handle, uint32_t ms) {
  if (auto device = Find(handle)) device->OverrunForTesting(ms);
}

int64_t waveInGetLatencyUsec(HWAVEIN handle) {
  auto device = Find(handle);
  if (!device) return -1;
  auto latency = device->LatencyUsec();
  return latency ? int64_t(*latency) : -1;
}

std::string waveInErrorText(int code) {
  if (code <= -kWaveInServerErrorBase) return pa_strerror(-code - kWaveInServerErrorBase);
  return snd_strerror(code);
}

std::string waveInControlName(UINT deviceId) {
  auto list = alsa::CurrentCaptureDevices();
  if (deviceId == WAVE_MAPPER) {
    for (const auto& d : list)
      if (d.pcm == "default") return d.ctl;
    return {};
  }
  return deviceId < list.size() ? list[deviceId].ctl : std::string();
}

}  // namespace platform
