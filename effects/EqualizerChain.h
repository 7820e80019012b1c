#pragma once
#include <cstdint>
#include <span>

class IIRFilter;

// Runs a chain of 16-bit band filters over a block: band 0 over every sample, then band 1 over
// band 0's saturated output, and so on. The result is bit for bit that of running each band's
// ProcessSamples_16bit over the whole block in turn, but where the processor has 256-bit vector
// arithmetic the bands work side by side, four to a vector: band k filters sample i - 2k while
// band 0 filters sample i, so the recursions of all bands overlap instead of waiting for each
// other.
class EqualizerChain {
 public:
  static void Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples);

  // Every band's coefficients and memory, four bands to a vector. The memories are
  // single-precision numbers held as doubles, exactly as the scalar path widens them.
  static constexpr int kLanes = 4;
  static constexpr int kMaxVectors = 3;
  struct Lanes {
    alignas(32) double b0[kMaxVectors][kLanes], b1[kMaxVectors][kLanes], b2[kMaxVectors][kLanes];
    alignas(32) double a1[kMaxVectors][kLanes], a2[kMaxVectors][kLanes];
    alignas(32) double x1[kMaxVectors][kLanes], x2[kMaxVectors][kLanes];
    alignas(32) double y1[kMaxVectors][kLanes], y2[kMaxVectors][kLanes];
    int bands = 0;
  };

 private:
  static void Load(Lanes& lanes, std::span<const IIRFilter> bands);
  static void Store(const Lanes& lanes, std::span<IIRFilter> bands);
};
