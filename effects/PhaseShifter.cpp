/*
 * Sets the sweep's bounds and step for the per-sample loop in the header, and clears the stage
 * memories once one is no longer finite.
 */
#include "effects/PhaseShifter.h"

#include <cmath>

void PhaseShifter::Init(int32_t samplerate, float frequency, float sweepRange, float sweepRate) {
  constexpr float kPi = 3.1415927f;
  const double range = std::pow(2.0, static_cast<double>(sweepRange));
  sweepMin_ = static_cast<float>(static_cast<double>(frequency) * kPi / samplerate);
  sweepMax_ = static_cast<float>(static_cast<double>(frequency) * kPi * range / samplerate);
  // Multiplied once per sample, the step covers the whole range in samplerate / (2 * sweepRate)
  // samples: 24000 at 48000 and rate 1.
  sweepStep_ = static_cast<float>(std::pow(range, 2.0 * sweepRate / samplerate));
  sweepFactor_ = sweepStep_;
  sweep_ = sweepMin_;
}

void PhaseShifter::RecoverIfRunaway() {
  bool finite = true;
  for (int k = 0; k < 4; ++k) finite = finite && std::isfinite(stageIn_[k]) && std::isfinite(stageOut_[k]);
  if (!finite) {
    for (int k = 0; k < 4; ++k) stageIn_[k] = stageOut_[k] = 0.0f;
  }
}
