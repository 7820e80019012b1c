#pragma once
// Format records the compression stage works with.
#include <cmath>
#include <cstdint>

#include "platform/system/WinTypes.h"

namespace platform {

// PCM record: block align = bits / 8 x channels (nearest), bytes per second = block align x rate.
inline WAVEFORMATEX MakePCMFormat(int32_t rate, int16_t channels, int16_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.nBlockAlign = static_cast<WORD>(std::nearbyint(bits / 8.0 * channels));
  f.nAvgBytesPerSec = static_cast<DWORD>(f.nBlockAlign) * static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.cbSize = 0;
  return f;
}

}  // namespace platform
