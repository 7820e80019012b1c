#pragma once
#include <cmath>
#include <cstdint>
#include <span>

#include "effects/NearestEven.h"

// One biquad section (audio-EQ cookbook), designed from a type, a frequency, a bandwidth in
// octaves and, for the peaking type, a gain; filters PCM blocks in place as one continuous
// sequence of samples.
class IIRFilter {
 public:
  enum Type : int32_t { LowPass = 0, HighPass = 1, BandPass = 2, Peaking = 3 };

  bool Enabled() const { return enabled_; }
  void setEnabled(bool value) { enabled_ = value; }  // coefficients and memory stay as they are

  float Bandwidth() const { return bandwidth_; }
  void setBandwidth(float octaves);

  int32_t IIRType() const { return type_; }

  float GainDB() const { return gainDB_; }
  void setGainDB(float dB);

  float Frequency() const { return frequency_; }
  void setFrequency(float hz);

  int32_t samplerate() const { return samplerate_; }
  void setSamplerate(int32_t hz);

  void ProcessSamples_8bit(std::span<uint8_t> btSamples);
  void ProcessSamples_16bit(std::span<int16_t> intSamples);

  void CreateBiquadIIR(int32_t IIRType, float dBGain, float freq, float srate, float bw);

  // One 16-bit sample through the section, advancing its memory (ignores Enabled). The
  // equalizer runs its bands sample by sample with this; the result is the same as band after
  // band over the whole block.
  int16_t Step16(int16_t s) {
    const double x = s / 32767.0;
    const float y = Step(x);
    if (y > 1.0f) return 32767;
    if (!(y >= -1.0f)) return -32768;  // also a result that is not a number
    return static_cast<int16_t>(NearestEven(y * 32767.0f));
  }

 private:
  friend class EqualizerChain;  // runs several sections side by side on their own fields

  // Advances the memory by one normalised input; returns the unclipped output in single precision.
  float Step(double x) {
    // The whole sum in double precision; only the stored memory is single.
    const double y = b0_ * x + double(b1_) * x1_ + double(b2_) * x2_ - double(a1_) * y1_ -
                     double(a2_) * y2_;
    x2_ = x1_;
    x1_ = static_cast<float>(x);
    y2_ = y1_;
    y1_ = static_cast<float>(y);
    return y1_;
  }
  void Redesign();
  static double Sinh(double x);

  bool enabled_ = true;
  int32_t samplerate_ = 0;
  int32_t type_ = 0;
  float gainDB_ = 0.0f;
  float frequency_ = 0.0f;
  float bandwidth_ = 0.0f;
  float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
  float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
};
