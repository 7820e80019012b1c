/*
 * Designs one biquad section and filters 8- or 16-bit PCM through it in place. The setters store
 * one parameter and redesign from all the stored ones, and the design both replaces the
 * coefficients and clears the memory. A parameter changed in mid-stream therefore restarts the
 * recursion from rest, while successive blocks without a change continue as one signal.
 */
#include "effects/IIRFilter.h"

#include <cmath>
#include <limits>

namespace {

// Nearest integer, halves to even; saturating, and 0 for a value that is not a number.
int32_t RoundToInt32(double v) {
  if (!(v == v)) return 0;
  const double r = std::nearbyint(v);
  // The limits are tested before the cast because converting a double outside the 32-bit range is
  // undefined.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

void IIRFilter::setBandwidth(float octaves) {
  bandwidth_ = octaves;
  Redesign();
}

void IIRFilter::setGainDB(float dB) {
  gainDB_ = dB;
  Redesign();
}

void IIRFilter::setFrequency(float hz) {
  frequency_ = hz;
  Redesign();
}

void IIRFilter::setSamplerate(int32_t hz) {
  samplerate_ = hz;
  Redesign();
}

void IIRFilter::Redesign() {
  // Without a rate the setters only store their value; the first positive rate then designs from
  // everything stored so far.
  if (samplerate_ > 0)
    CreateBiquadIIR(type_, gainDB_, frequency_, static_cast<float>(samplerate_), bandwidth_);
}

double IIRFilter::Sinh(double x) { return (std::exp(x) - std::exp(-x)) / 2.0; }

void IIRFilter::CreateBiquadIIR(int32_t IIRType, float dBGain, float freq, float srate, float bw) {
  samplerate_ = RoundToInt32(srate);
  bandwidth_ = bw;
  gainDB_ = dBGain;
  frequency_ = freq;
  type_ = IIRType;

  // A is the square root of the linear gain: at the centre the peaking response is A / (1 / A) = A
  // * A. For 6 dB, A is about 1.41 and the gain about 2.
  const float A = static_cast<float>(std::pow(10.0, static_cast<double>(dBGain) / 40.0));
  // Radians per sample: 1000 Hz at 48000 gives about 0.131.
  const double omega = static_cast<double>(freq) * static_cast<double>(6.2831855f) / srate;
  const float sn = static_cast<float>(std::sin(omega));
  const float cs = static_cast<float>(std::cos(omega));
  const float u = static_cast<float>(static_cast<double>(0.6931472f) / 2.0 * bw * omega / sn);
  const float alpha = static_cast<float>(sn * Sinh(u));

  double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
  switch (IIRType) {
    case LowPass:
      b0 = (1.0 - cs) / 2.0;
      b1 = 1.0 - cs;
      b2 = (1.0 - cs) / 2.0;
      a0 = 1.0 + alpha;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha;
      break;
    case HighPass:
      b0 = (1.0 + cs) / 2.0;
      b1 = -(1.0 + cs);
      b2 = (1.0 + cs) / 2.0;
      a0 = 1.0 + alpha;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha;
      break;
    case BandPass:
      b0 = alpha;
      b1 = 0.0;
      b2 = -alpha;
      a0 = 1.0 + alpha;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha;
      break;
    case Peaking:
      b0 = 1.0 + static_cast<double>(alpha) * A;
      b1 = -2.0 * cs;
      b2 = 1.0 - static_cast<double>(alpha) * A;
      a0 = 1.0 + static_cast<double>(alpha) / A;
      a1 = -2.0 * cs;
      a2 = 1.0 - static_cast<double>(alpha) / A;
      break;
    default:
      break;  // no response: a0 stays 0 and the section passes samples through below
  }

  x1_ = x2_ = y1_ = y2_ = 0.0f;
  // Dividing by a0 here spares the recursion a division per sample. With a0 at 0 the quotients are
  // not numbers, which the check below catches.
  b0_ = static_cast<float>(b0 / a0);
  b1_ = static_cast<float>(b1 / a0);
  b2_ = static_cast<float>(b2 / a0);
  a1_ = static_cast<float>(a1 / a0);
  a2_ = static_cast<float>(a2 / a0);

  // An unknown type, a zero frequency or a zero rate leaves no defined response; rather than
  // writing full-scale noise the section then passes every sample through unchanged.
  if (!(std::isfinite(b0_) && std::isfinite(b1_) && std::isfinite(b2_) && std::isfinite(a1_) &&
        std::isfinite(a2_))) {
    b0_ = 1.0f;
    b1_ = b2_ = a1_ = a2_ = 0.0f;
  }
}

void IIRFilter::ProcessSamples_16bit(std::span<int16_t> intSamples) {
  if (!enabled_) return;
  for (int16_t& s : intSamples) s = Step16(s);
}

void IIRFilter::ProcessSamples_8bit(std::span<uint8_t> btSamples) {
  if (!enabled_) return;
  for (uint8_t& b : btSamples) {
    // Unsigned samples rest at 128, so 192 becomes 64 / 127, about 0.504, and y * 127 + 128 leads
    // back to 192. An output of exactly -1 gives 1; 0 comes only from the clipping branch.
    const float y = Step((static_cast<int>(b) - 128) / 127.0);
    if (y > 1.0f)
      b = 255;
    else if (!(y >= -1.0f))
      b = 0;  // also a result that is not a number
    else
      b = static_cast<uint8_t>(NearestEven(y * 127.0f + 128.0f));
  }
}
