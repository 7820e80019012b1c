#pragma once
// Voice activation: while armed, blocks only pass through a ring as long as the pre-record time;
// when a block's peak reaches the threshold, the ring and the blocks that follow are written;
// once the level has stayed below the threshold for the hold time, writing pauses (the silence
// is left out of the same file) until the level rises again. Decisions are per block.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct VoiceSettings {
  bool enabled = false;
  int thresholdDb = -40;  // dBFS, -60..0
  int holdMs = 2000;
  int preRecordMs = 1000;  // 0..10000
};

class VoiceActivation {
 public:
  // Writes a part of the take; false when the take ended (nothing more is written then).
  using Writer = std::function<bool(std::span<const int16_t>)>;

  void setSettings(const VoiceSettings& settings);
  const VoiceSettings& settings() const { return settings_; }

  // A take starts with the settings of that moment; without `enabled`, Pass writes everything.
  void Begin(int32_t rate, int16_t channels);
  void End();
  void Pass(std::span<const int16_t> block, const Writer& write);

  // Armed and waiting for sound (nothing being written).
  bool Waiting() const { return active_ && !writing_; }
  // Peak level in dBFS of a block (-inf for silence).
  static double PeakDb(std::span<const int16_t> block);

 private:
  void PushRing(std::span<const int16_t> block);
  bool FlushRing(const Writer& write);

  VoiceSettings settings_;
  bool active_ = false;
  bool writing_ = false;
  int32_t rate_ = 0;
  int16_t channels_ = 1;
  int64_t silentSamples_ = 0;  // per channel, since the level was last at the threshold
  std::vector<int16_t> ring_;
  size_t ringStart_ = 0;
  size_t ringFill_ = 0;
};
