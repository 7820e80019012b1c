#pragma once
// The input a recording lost, whatever lost it (capture without a buffer, an overrun, a writer
// that fell behind, a device that went quiet): counted, summed, and each gap logged once with
// its place in the take.
#include <cstdint>
#include <functional>
#include <string>

class TakeGaps {
 public:
  // A new take at `rate` frames per second; forgets the last one.
  void Start(int32_t rate);
  // `frames` lost after `atFrame` frames of the take; joins the previous gap when it follows on.
  void Add(uint64_t atFrame, uint64_t frames);
  // `frames` of another source of the take lost at `atFrame`, filled with silence: counted and
  // logged with the source's name, while the take's own time goes on.
  void AddBeside(uint64_t atFrame, uint64_t frames, const std::string& source);
  // Told of every loss as it is counted (the frames lost, the take's own or another source's);
  // kept across takes.
  void setLossListener(std::function<void(uint64_t frames)> listener) { listener_ = std::move(listener); }
  // Logs the last gap; call when the take ends.
  void Finish();

  int32_t Count() const { return count_; }
  // Frames missing from the take's time (not those of another source).
  uint64_t LostFrames() const { return lostFrames_; }
  // " (丢失 0.3 秒)" after the length once anything is lost, else empty; brief: " (丢0.3秒)".
  std::string LengthNote(bool brief = false) const;
  // "录音中有 3 处中断, 共丢失 0.3 秒。" when anything is lost, else empty.
  std::string StopMessage() const;
  // "gap of 120 ms at 0:41:07.250"
  static std::string LogText(uint64_t atFrame, uint64_t frames, int32_t rate);

 private:
  std::string LostSeconds() const;

  struct Pending {
    bool open = false;
    uint64_t at = 0;
    uint64_t frames = 0;
  };
  // Joins a gap that follows on from the pending one, else logs that and starts anew.
  void Note(Pending& pending, uint64_t atFrame, uint64_t frames, const std::string& where);

  int32_t rate_ = 0;
  int32_t count_ = 0;
  uint64_t lostFrames_ = 0;
  uint64_t besideFrames_ = 0;
  Pending own_;     // the last gap of the take's time, not logged yet
  Pending beside_;  // the last of another source
  std::string besideSource_;
  std::function<void(uint64_t frames)> listener_;
};
