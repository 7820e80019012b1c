#pragma once
#include <cstdint>

#include "effects/NearestEven.h"

// The phase shifter of the effects processor: four first-order all-pass stages whose break
// frequency sweeps up and down between two bounds, with feedback from the last stage, mixed
// with the dry signal.
class PhaseShifter {
 public:
  // Restarts the sweep at its lowest point; the stage memories are kept.
  void Init(int32_t samplerate, float frequency, float sweepRange, float sweepRate);
  void setMix(float dry, float wet, float feedback) {
    dry_ = dry;
    wet_ = wet;
    feedback_ = feedback;
  }

  int16_t Step(int16_t s) {
    const double in = s / 32767.0;
    const double c = (1.0 - sweep_) / (1.0 + sweep_);
    double u = in + stageOut_[3] * feedback_;
    // Each stage hands its output on in full precision; only the memories are single.
    for (int k = 0; k < 4; ++k) {
      const double y = c * (u + stageOut_[k]) - stageIn_[k];
      stageIn_[k] = static_cast<float>(u);
      stageOut_[k] = static_cast<float>(y);
      u = y;
    }
    const double out = dry_ * in + wet_ * stageOut_[3];

    sweep_ *= sweepFactor_;
    if (sweep_ > sweepMax_)
      sweepFactor_ = 1.0f / sweepStep_;
    else if (sweep_ < sweepMin_)
      sweepFactor_ = sweepStep_;
    return SaturateToInt16(static_cast<float>(out * 32767.0));
  }

  // A feedback of unity or more lets the stages run away to infinity; once they are no longer
  // numbers they would silence the stage for good, so they start again from rest.
  void RecoverIfRunaway();

 private:
  double dry_ = 1.0, wet_ = 1.0, feedback_ = 0.5;
  float stageIn_[4] = {};   // StageIn[1..4]
  float stageOut_[4] = {};  // StageOut[1..4]
  float sweep_ = 0.0f;      // w
  float sweepMin_ = 0.0f;
  float sweepMax_ = 0.0f;
  float sweepStep_ = 0.0f;
  float sweepFactor_ = 0.0f;
};
