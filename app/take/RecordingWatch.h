#pragma once
// What the take watches while it records, besides the audio itself: the input lost on the way (as
// the device reports it, or a writer that fell behind), a device that delivers nothing for a while
// (shown, never counted: its own report says whether anything was lost), and the free space left
// for the output.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/TakeGaps.h"
#include "platform/audio/WaveIn.h"
#include "platform/system/Clock.h"

class RecordingWatch {
 public:
  static constexpr std::chrono::milliseconds kQuietAfter{2000};
  static constexpr std::chrono::minutes kLowSpaceBelow{5};

  // A new take of `rate` frames of `frameBytes` bytes, written into the folder of `path`.
  void Start(int32_t rate, int32_t frameBytes, const std::string& path,
             platform::SteadyClock::time_point now);
  // A block of `bytes` arrived. `deviceGaps`: what the device lost since the last call;
  // `writerLostBytes`: the input bytes the writer has refused so far, in all.
  void Data(uint64_t bytes, const std::vector<platform::WaveInGap>& deviceGaps, uint64_t writerLostBytes,
            platform::SteadyClock::time_point now);
  // Input another source of the take lost just now, filled with silence: counted with the rest,
  // named by its source in the log.
  void SourceGap(uint64_t frames, const std::string& source);
  // The last `frames` handed to the file never reached it (a failed write): lost at its end.
  void Unwritten(uint64_t frames);
  // The display tick: device gaps that came without data, a quiet device, the free space (at
  // most once a second, with `takeBytes` the output written so far).
  void Tick(const std::vector<platform::WaveInGap>& deviceGaps, int64_t takeBytes,
            platform::SteadyClock::time_point now);
  // The take ends: logs the last gap and returns the stop message (empty without loss).
  // The take is being stopped: what the device still hands back is its last data, not its return
  // from a silence.
  void Stopping() { quiet_ = false; }
  std::string Finish();

  bool Quiet() const { return quiet_; }
  // " (丢失 0.3 秒)", " 设备无响应", both or neither: follows the length. Brief, in fewer words
  // for the status bar: " (丢0.3秒)", " 无响应".
  std::string LengthNote(bool brief = false) const;
  // " (剩余空间约 4 分钟)" when the space lasts less than five minutes: follows the size. Brief:
  // " (空间余4分钟)".
  std::string SizeNote(bool brief = false) const;
  const TakeGaps& Gaps() const { return gaps_; }
  // Told of every loss as it is counted (see TakeGaps).
  void setLossListener(std::function<void(uint64_t frames)> listener) { gaps_.setLossListener(std::move(listener)); }

  // Free bytes for the output's folder; tests replace it.
  using FreeSpaceQuery = int64_t (*)(const std::string& folder);
  void setFreeSpaceQueryForTesting(FreeSpaceQuery query) { freeSpace_ = query; }

 private:
  void AddDeviceGaps(const std::vector<platform::WaveInGap>& gaps);
  uint64_t Position() const { return deliveredFrames_ + gaps_.LostFrames(); }
  static int64_t FreeSpace(const std::string& folder);

  TakeGaps gaps_;
  int32_t frameBytes_ = 1;
  std::string folder_;
  uint64_t deliveredFrames_ = 0;
  uint64_t writerLost_ = 0;
  uint64_t deviceLost_ = 0;  // device frames already counted
  platform::SteadyClock::time_point start_{};
  platform::SteadyClock::time_point lastData_{};
  bool quiet_ = false;
  platform::SteadyClock::time_point lastSpaceCheck_{};
  bool spaceChecked_ = false;
  int64_t minutesLeft_ = -1;  // -1: plenty
  FreeSpaceQuery freeSpace_ = &RecordingWatch::FreeSpace;
};
