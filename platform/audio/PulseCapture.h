#pragma once
// Wave input from a source of a PulseAudio-compatible sound server: one record stream of the
// program's one server client, whose read callback fills the queued WAVEHDRs in place, in order,
// and posts MM_WIM_DATA; there is no capture thread of our own. The source hands over a buffer's
// worth (or more) at a time, so a buffer costs the loop at most one wake-up; buffers come back
// from the window's thread without waiting for the loop's lock.
//
// Input with no buffer to take it waits in the server, which keeps many seconds of it: a window
// that is late to give buffers back loses nothing. Time and loss come from the server's timing
// reports (ServerTimeline): what the server skipped or dropped is a gap at its place in the
// stream, holes the server leaves in the stream are gaps at once, and input still unread when a
// take stops or fails is a gap too. A late wake-up of the loop is never a loss.
//
// A server that goes away mid-take (restarted by an update, or after a crash) and is back with the
// same source within kAwayLimit is recorded on: a new stream on that source goes on where the old
// one ended, and the time away is a gap at its place. Later than that, a stream the server kills
// or suspends ends capture with MM_WIM_DEVICEERROR (lParam: waveInServerError(the libpulse code)).
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/ServerTimeline.h"
#include "platform/audio/WaveInStream.h"

struct pa_context;
struct pa_stream;
struct pa_time_event;

namespace platform {
namespace pulse {
class Client;
}

class PulseCapture final : public WaveInStream {
 public:
  static constexpr std::chrono::milliseconds kAwayLimit{5000};

  PulseCapture(HWND callback, const WAVEFORMATEX& format);
  ~PulseCapture() override;

  // Opens the stream on `source` (empty: the server's default, which the stream follows), corked
  // until Start. Records the failing call's detail.
  MMRESULT Connect(const std::string& source);

  MMRESULT Start() override;
  // Reads what the server captured up to the call before the stream stops.
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  // Shrinks the server's buffer for this stream to a quarter second and stalls the loop for
  // `ms`, so that the server overflows for real.
  void OverrunForTesting(uint32_t ms) override;
  void AwayLimitForTesting(uint32_t ms) override;

 private:
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnRead(pa_stream* stream, size_t bytes, void* self);
  static void OnSuspended(pa_stream* stream, void* self);
  static void OnTiming(pa_stream* stream, void* self);

  void InputMayGo() override;

  // All below run with the loop's lock held.
  bool MakeStream();  // a new stream on source_, corked, connecting
  void DropStream();
  void Away(int paError);  // the server went mid-take: wait for it
  void EndAway();          // no more waiting
  void StopWaiting();      // the listener and the timers of the wait go
  void TryBack();
  void Back();             // the new stream is ready: record on
  void ReadAvailable();
  void Take(const char* data, uint64_t frames);  // data null: a hole in the stream
  void ReachLosses();
  void FlushPending();
  void DropPending();
  void DiscardAvailable();
  void AskTiming();
  void ArmTimingTimer();
  void Timing();
  void Fail(int paError);
  void SetFragment(uint32_t bytes, uint32_t maxlength);
  void Cork(bool cork);
  uint64_t FramesOf(uint64_t usec) const;

  std::shared_ptr<pulse::Client> client_;
  pa_context* context_ = nullptr;  // a reference of our own: the stream's context
  pa_stream* stream_ = nullptr;    // owned
  pa_time_event* timingTimer_ = nullptr;
  std::string source_;  // as asked for: empty for the server's default

  // While the server is away mid-take. Guarded by the loop's lock.
  bool away_ = false;
  std::chrono::milliseconds awayLimit_ = kAwayLimit;
  int awayError_ = 0;
  int listening_ = 0;  // the client listener's id while away
  pa_time_event* awayTimer_ = nullptr;
  pa_time_event* listenSoon_ = nullptr;
  std::optional<WaveInClockPoint> lastClock_;  // the old stream's last

  // Guarded by the loop's lock.
  bool running_ = false;
  bool failed_ = false;
  bool closing_ = false;
  uint32_t fragment_ = 0;            // bytes of one buffer
  uint32_t fragmentsPerBuffer_ = 1;  // what to ask the server for, in buffers
  std::vector<char> pending_;  // taken from the stream, waiting for a buffer
  uint64_t taken_ = 0;     // frames taken from the stream since the open, holes included
  uint64_t position_ = 0;  // frames taken or lost (delivered, waiting or lost) since the open
  std::deque<WaveInGap> ahead_;  // losses found that the stream has not reached yet
  uint64_t aheadFrames_ = 0;
  std::optional<uint64_t> stopAt_;  // Stop: the position up to which the press reaches
  ServerTimeline timeline_;
  int64_t lastAsked_ = 0;  // when timing was last asked for, usec
  bool asking_ = false;
  uint64_t timingAsked_ = 0;  // timing reports asked for by Stop, and answered
  uint64_t timingAnswered_ = 0;
};

}  // namespace platform
