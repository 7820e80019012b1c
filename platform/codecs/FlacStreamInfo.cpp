#include "platform/codecs/FlacStreamInfo.h"

namespace platform::FlacStreamInfo {

// The 36-bit count takes the low half of byte 13 (its high half ends the bits per sample) and
// bytes 14 to 17, most significant first.
std::vector<uint8_t> WithTotalSamples(std::span<const uint8_t> block, uint64_t samples) {
  if (block.size() != kSize) return {};
  std::vector<uint8_t> out(block.begin(), block.end());
  samples &= (uint64_t{1} << 36) - 1;
  out[13] = static_cast<uint8_t>((out[13] & 0xF0) | (samples >> 32));
  for (int i = 0; i < 4; ++i) out[size_t(14 + i)] = static_cast<uint8_t>(samples >> (24 - 8 * i));
  return out;
}

uint64_t TotalSamples(std::span<const uint8_t> block) {
  if (block.size() != kSize) return 0;
  uint64_t samples = block[13] & 0x0F;
  for (int i = 0; i < 4; ++i) samples = (samples << 8) | block[size_t(14 + i)];
  return samples;
}

}  // namespace platform::FlacStreamInfo
