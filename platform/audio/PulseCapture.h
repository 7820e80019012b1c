#pragma once
// Wave input from a source of a PulseAudio-compatible sound server: one record stream on
// libpulse's threaded main loop, whose read callback fills the queued WAVEHDRs in place, in
// order, and posts MM_WIM_DATA; there is no capture thread of our own. The source hands over a
// buffer's worth (or more) at a time, so a buffer costs the loop at most one wake-up; buffers come
// back from the window's thread without waiting for the loop's lock.
//
// Input with no buffer to take it waits in the server, which keeps many seconds of it. Every
// dropout is a gap at its place in the stream: holes the server leaves in the stream, and time
// the server dropped while the client did not read (no buffers given back, the program stopped,
// swapping, a stalled loop), found by comparing what arrived with the time that passed; input
// still unread when a take stops or fails. A stream the server kills or suspends, or a server that goes away, ends capture with
// MM_WIM_DEVICEERROR (lParam: waveInServerError(the libpulse code)).
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/WaveInStream.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace platform {

class PulseCapture final : public WaveInStream {
 public:
  PulseCapture(HWND callback, const WAVEFORMATEX& format);
  ~PulseCapture() override;
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  // Connects to the server and opens the stream on `source` (empty: the server's default, which
  // the stream follows), corked until Start. Records the failing call's detail.
  MMRESULT Connect(const std::string& source);

  MMRESULT Prepare(WAVEHDR* header) override;
  MMRESULT Unprepare(WAVEHDR* header) override;
  MMRESULT Add(WAVEHDR* header) override;
  MMRESULT Start() override;
  // Reads what the server captured up to the call before the stream stops.
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  bool HasQueued() override;
  uint64_t Dropped() const override;
  std::vector<WaveInGap> TakeGaps() override;
  std::optional<uint64_t> LatencyUsec() override;
  // Shrinks the server's buffer for this stream to a quarter second and stalls the loop for
  // `ms`, so that the server overflows for real.
  void OverrunForTesting(uint32_t ms) override;

 private:
  class LoopLock;

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnRead(pa_stream* stream, size_t bytes, void* self);
  static void OnSuspended(pa_stream* stream, void* self);
  static void OnOverflow(pa_stream* stream, void* self);
  static void OnLatencyUpdate(pa_stream* stream, void* self);

  // All below run with the loop's lock held.
  void ReadAvailable();
  void FlushPending();
  void DropPending();
  void DiscardAvailable();
  void CheckTiming();
  void Lost(uint64_t frames);  // at the current position, which moves past them
  void RecordGap(uint64_t atFrame, uint64_t frames);
  // The buffer being filled; none marks the input as waiting for the next Add.
  WAVEHDR* Front();
  bool ReturnFront();  // false: none queued
  void Fail(int paError);
  void SetFragment(uint32_t bytes, uint32_t maxlength);
  void Cork(bool cork);
  // Waits on the loop until `done` holds or `timeout` passed.
  template <typename Pred>
  void WaitFor(Pred done, std::chrono::milliseconds timeout);
  uint64_t FramesOf(uint64_t usec) const;

  const WAVEFORMATEX format_;
  const uint32_t frameBytes_;
  pa_threaded_mainloop* loop_ = nullptr;  // owned: freed last, by the destructor
  pa_context* context_ = nullptr;         // owned
  pa_stream* stream_ = nullptr;           // owned

  // What the window's thread hands over and takes back (buffers, their flags, gaps), guarded
  // apart from the loop's lock: a buffer given back never waits for the loop to go to sleep.
  // Taken inside the loop's lock, never the other way round.
  mutable std::mutex handover_;
  std::deque<WAVEHDR*> queue_;
  bool starved_ = false;  // input waits for a buffer: the next Add reads it
  uint64_t dropped_ = 0;
  std::vector<WaveInGap> gaps_;

  // Guarded by the loop's lock.
  bool running_ = false;
  bool failed_ = false;
  bool closing_ = false;
  uint32_t fragment_ = 0;  // bytes of one buffer
  uint32_t fragmentsPerBuffer_ = 1;  // what to ask the server for, in buffers
  bool serverKnown_ = false;
  std::vector<char> pending_;  // taken from the stream, waiting for a buffer
  uint64_t position_ = 0;  // frames taken from the stream (delivered, waiting or lost) since the open
  std::optional<uint64_t> stopAt_;  // Stop: the position up to which the press reaches
  uint64_t startUsec_ = 0;       // the first timing report of the take, on the boot clock
  uint64_t startPosition_ = 0;  // position_ then
  std::optional<double> baseline_;  // frames the stream trails the clock by when nothing is lost
  std::optional<double> suspectedLoss_;  // frames every timing report since suspectedSince_ missed
  uint64_t suspectedSince_ = 0;
  uint64_t suspectedAt_ = 0;  // position_ then
  uint64_t timingAsked_ = 0;  // timing reports asked for by Stop, and answered
  uint64_t timingAnswered_ = 0;
};

}  // namespace platform
