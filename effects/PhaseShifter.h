#pragma once
#include <cstdint>
#include <span>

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

  // Runs the block through the shifter, each sample first through `before` (the stages ahead
  // of it). The memories live in locals meanwhile, so that the recursion stays in registers.
  template <typename Before>
  void Process(std::span<int16_t> intSamples, Before&& before) {
    const double dry = dry_, wet = wet_, feedback = feedback_;
    const float sweepMax = sweepMax_, sweepMin = sweepMin_, sweepStep = sweepStep_;
    float in1 = stageIn_[0], in2 = stageIn_[1], in3 = stageIn_[2], in4 = stageIn_[3];
    float out1 = stageOut_[0], out2 = stageOut_[1], out3 = stageOut_[2], out4 = stageOut_[3];
    float sweep = sweep_, factor = sweepFactor_;
    for (int16_t& s : intSamples) {
      const double in = before(s) / 32767.0;
      const double c = (1.0 - sweep) / (1.0 + sweep);
      // Each stage hands its output on in full precision; only the memories are single.
      const double u1 = in + out4 * feedback;
      const double y1 = c * (u1 + out1) - in1;
      const double y2 = c * (y1 + out2) - in2;
      const double y3 = c * (y2 + out3) - in3;
      const double y4 = c * (y3 + out4) - in4;
      in1 = static_cast<float>(u1);
      in2 = out1 = static_cast<float>(y1);
      in3 = out2 = static_cast<float>(y2);
      in4 = out3 = static_cast<float>(y3);
      out4 = static_cast<float>(y4);
      const double out = dry * in + wet * out4;

      sweep *= factor;
      if (sweep > sweepMax)
        factor = 1.0f / sweepStep;
      else if (sweep < sweepMin)
        factor = sweepStep;
      s = SaturateToInt16(static_cast<float>(out * 32767.0));
    }
    stageIn_[0] = in1, stageIn_[1] = in2, stageIn_[2] = in3, stageIn_[3] = in4;
    stageOut_[0] = out1, stageOut_[1] = out2, stageOut_[2] = out3, stageOut_[3] = out4;
    sweep_ = sweep;
    sweepFactor_ = factor;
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
