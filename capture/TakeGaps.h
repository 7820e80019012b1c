#pragma once
// The input a recording lost, whatever lost it (capture without a buffer, an overrun, a writer
// that fell behind, a device that went quiet): counted, summed, and each gap logged once with
// its place in the take.
#include <cstdint>
#include <string>

class TakeGaps {
 public:
  // A new take at `rate` frames per second; forgets the last one.
  void Start(int32_t rate);
  // `frames` lost after `atFrame` frames of the take; joins the previous gap when it follows on.
  void Add(uint64_t atFrame, uint64_t frames);
  // Logs the last gap; call when the take ends.
  void Finish();

  int32_t Count() const { return count_; }
  uint64_t LostFrames() const { return lostFrames_; }
  // " (丢失 0.3 秒)" after the length once anything is lost, else empty.
  std::string LengthNote() const;
  // "录音中有 3 处中断, 共丢失 0.3 秒。" when anything is lost, else empty.
  std::string StopMessage() const;
  // "gap of 120 ms at 0:41:07.250"
  static std::string LogText(uint64_t atFrame, uint64_t frames, int32_t rate);

 private:
  std::string LostSeconds() const;
  void LogPending();

  int32_t rate_ = 0;
  int32_t count_ = 0;
  uint64_t lostFrames_ = 0;
  bool pending_ = false;  // the last gap is not logged yet
  uint64_t pendingAt_ = 0;
  uint64_t pendingFrames_ = 0;
};
