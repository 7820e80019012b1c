#pragma once
// Wave input from an ALSA PCM: one capture thread per open device plays the driver. It fills the
// queued WAVEHDRs in place, in order, one wake-up per filled buffer, and hands each on as its last
// frame arrives. With no buffer queued the stream keeps running: input stays in the device while
// its buffer is at most half full, beyond that it is read, thrown away and counted. An overrun is
// a gap; any other device error ends capture. Capture times come from the device's own
// timestamps (snd_pcm_htimestamp on the monotonic clock).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/WaveInStream.h"
#include "platform/system/UniqueFd.h"

namespace platform {

class AlsaCapture final : public WaveInStream {
 public:
  // Opens `pcmName` for capture in `format`; the failing call's detail is recorded.
  static MMRESULT Open(const std::string& pcmName, HWND callback, const WAVEFORMATEX& format,
                       std::shared_ptr<WaveInStream>& stream);

  AlsaCapture(alsa::PcmPtr pcm, HWND callback, const WAVEFORMATEX& format, snd_pcm_uframes_t periodFrames,
              snd_pcm_uframes_t bufferFrames);
  ~AlsaCapture() override;

  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  // The thread stops reading for `ms`, then recovers from the overrun that causes (not every
  // device reports one).
  void OverrunForTesting(uint32_t ms) override { pauseMs_ = ms; }

 private:
  enum class Mode { Stopped, Running, Failed };

  void InputMayGo() override;
  void Wake();
  void SetPeriod(snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames);
  void MatchPeriodToBuffers();
  MMRESULT Command(std::unique_lock<std::mutex>& lock);
  void Run();
  int Fill(WAVEHDR* h);
  int DropAvailable(std::vector<char>& scratch);
  int WaitForInput();
  int StateError();
  int Recover(int err);
  void Lost(uint64_t frames);
  uint64_t OverrunFrames();
  void UpdateClock();
  void Failed(int err);

  alsa::PcmPtr pcm_;
  // Set before the thread starts and then only by the thread, while the stream is stopped.
  snd_pcm_uframes_t periodFrames_ = 0;
  snd_pcm_uframes_t bufferFrames_ = 0;
  std::chrono::microseconds periodTime_{0};
  std::vector<pollfd> pollFds_;  // the thread's own
  uint64_t position_ = 0;  // frames read or lost since the open; the thread's own

  std::mutex mu_;  // the thread's state; taken before the stream's own lock, never after
  std::condition_variable cv_;
  UniqueFd wake_;  // an eventfd that interrupts the thread's poll
  Mode mode_ = Mode::Stopped;
  bool quit_ = false;
  uint64_t commandSeq_ = 0;
  uint64_t ackSeq_ = 0;
  std::atomic<uint32_t> pauseMs_{0};
  std::thread thread_;
};

}  // namespace platform
