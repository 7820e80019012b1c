#pragma once
// One open wave-input device behind a waveIn* handle: ALSA's capture thread, or a sound server's
// record stream. The waveIn* functions check the arguments and hand each call to it.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/WaveIn.h"
#include "platform/system/WinTypes.h"

namespace platform {

class WaveInStream {
 public:
  virtual ~WaveInStream() = default;

  virtual MMRESULT Prepare(WAVEHDR* header) = 0;
  virtual MMRESULT Unprepare(WAVEHDR* header) = 0;
  virtual MMRESULT Add(WAVEHDR* header) = 0;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
  virtual MMRESULT Reset() = 0;
  virtual bool HasQueued() = 0;
  virtual uint64_t Dropped() const = 0;
  virtual std::vector<WaveInGap> TakeGaps() = 0;
  // How long ago the next frame to be delivered was captured; nothing when not known yet.
  virtual std::optional<uint64_t> LatencyUsec() = 0;
  virtual void OverrunForTesting(uint32_t ms) = 0;
  virtual void PostToCallback(UINT msg, LPARAM lParam) const = 0;
};

}  // namespace platform
