#pragma once
#include <cstdint>
#include <span>

class IIRFilter;

// Runs a chain of 16-bit band filters over a block: band 0 over every sample, then band 1 over
// band 0's saturated output, and so on. The result is bit for bit that of running each band's
// ProcessSamples_16bit over the whole block in turn, but the bands work side by side: band k
// filters sample i - 2k while band 0 filters sample i, so the recursions of all bands overlap
// instead of waiting for each other.
class EqualizerChain {
 public:
  static void Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples);
};
