#pragma once
// FLAC's STREAMINFO block, the first thing after "fLaC" and the block's own header: its total
// samples say how long the file is. A take's file keeps them current while it grows, so that a
// file cut short (a full disk, a killed process) still states its length.
#include <cstdint>
#include <span>
#include <vector>

namespace platform::FlacStreamInfo {

// Where the block lies in a FLAC file, and its size.
inline constexpr int64_t kOffset = 8;
inline constexpr size_t kSize = 34;

// `block` (as the encoder made it) with its total samples set to `samples`; empty when `block` is
// no STREAMINFO.
std::vector<uint8_t> WithTotalSamples(std::span<const uint8_t> block, uint64_t samples);
// The total samples a block states (0: unknown).
uint64_t TotalSamples(std::span<const uint8_t> block);

}  // namespace platform::FlacStreamInfo
