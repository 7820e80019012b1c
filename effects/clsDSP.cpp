#include "effects/clsDSP.h"

#include <cmath>

#include "effects/EqualizerChain.h"
#include "effects/NearestEven.h"
#include "platform/AppError.h"

namespace {

constexpr int kAppErrorNumber = 32000;
constexpr int32_t kDefaultBands = 7;
constexpr int32_t kMaxBands = 10;
constexpr int32_t kMaxSamplerate = 96000;
// Lower bound of EchoAmp, the mirror of the upper one: the feedback stays below unity, so every
// echo dies away and a ring slot always fits 16 bits.
constexpr float kEchoAmpLimit = 0.9f;
// The ring is sized from the rate and the length; a typed length beyond a minute would only
// allocate a ring that nobody hears, so the line is capped there.
constexpr double kMaxEchoMs = 60000.0;
constexpr float kPi = 3.1415927f;

}  // namespace

clsDSP::clsDSP() : bandFilters_(kDefaultBands), bandGains_(kDefaultBands, 0.0f) {}

int16_t clsDSP::ClipToInt16(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  if (v != v) return 0;
  return static_cast<int16_t>(NearestEven(v));
}

void clsDSP::setSamplerate(int32_t hz) {
  if (hz < 1 || hz > kMaxSamplerate) throw platform::AppError(kAppErrorNumber, "invalid samplerate");
  samplerate_ = hz;
  ResetEffects();
}

void clsDSP::setChannels(int16_t channels) {
  if (channels < 1 || channels > 2) throw platform::AppError(kAppErrorNumber, "invalid channels");
  channels_ = channels;
  ResetEffects();
}

void clsDSP::setEchoLength(int32_t ms) {
  echoLength_ = ms;
  InitEcho();
}

void clsDSP::setEchoAmp(float factor) {
  if (factor > kEchoAmpLimit)
    factor = kEchoAmpLimit;
  else if (factor < -kEchoAmpLimit)
    factor = -kEchoAmpLimit;
  echoAmp_ = factor;
  InitEcho();
}

void clsDSP::setPhaseShiftWet(float v) {
  shiftWet_ = v;
  InitPhaseShifter();
}

void clsDSP::setPhaseShiftDry(float v) {
  shiftDry_ = v;
  InitPhaseShifter();
}

void clsDSP::setPhaseShiftFeedback(float v) {
  shiftFeedback_ = v;
  InitPhaseShifter();
}

void clsDSP::setPhaseShiftSweepRate(float v) {
  sweepRate_ = v;
  InitPhaseShifter();
}

void clsDSP::setPhaseShiftSweepRange(float v) {
  sweepRange_ = v;
  InitPhaseShifter();
}

void clsDSP::setPhaseShiftFrequency(float v) {
  shiftFrequency_ = v;
  InitPhaseShifter();
}

void clsDSP::CheckBand(int32_t band) const {
  if (band < 0 || band >= EqualizerBands()) throw platform::AppError(kAppErrorNumber, "Out Of Bounds!");
}

int32_t clsDSP::EqualizerBandFrequency(int32_t band) const {
  CheckBand(band);
  // Design keeps centres between 0 and a third of at most 96 kHz, well inside 32 bits.
  return static_cast<int32_t>(std::nearbyint(bandFilters_[band].Frequency()));
}

float clsDSP::EqualizerBandGainDB(int32_t band) const {
  CheckBand(band);
  return bandGains_[band];
}

void clsDSP::setEqualizerBandGainDB(int32_t band, float dB) {
  CheckBand(band);
  bandGains_[band] = dB;
  DesignEqualizer();
}

void clsDSP::setEqualizerBands(int32_t bands) {
  if (bands < 1 || bands > kMaxBands) throw platform::AppError(kAppErrorNumber, "Out Of Bounds!");
  bandFilters_.assign(bands, IIRFilter());
  bandGains_.assign(bands, 0.0f);
  DesignEqualizer();
}

void clsDSP::ResetEffects() {
  if (samplerate_ == 0 || channels_ == 0) return;
  InitEcho();
  InitPhaseShifter();
  DesignEqualizer();
}

void clsDSP::ProcessSamples(std::span<int16_t> intSamples) {
  if (samplerate_ == 0 || channels_ == 0) return;
  if (effectsUsed_ & EffectAmplify) ApplyAmplify(intSamples);
  if (effectsUsed_ & EffectEcho) ApplyEcho(intSamples);
  if (effectsUsed_ & EffectPhaseShift) ApplyPhaseShift(intSamples);
  if (effectsUsed_ & EffectEqualizer) ApplyEqualizer(intSamples);
}

// ---- amplifier ----

void clsDSP::ApplyAmplify(std::span<int16_t> intSamples) const {
  const float factor = static_cast<float>(std::pow(10.0, amplifyDB_ / 20.0));
  for (int16_t& s : intSamples) s = ClipToInt16(s * factor);
}

// ---- echo: a feedback comb over the interleaved samples ----

void clsDSP::InitEcho() {
  if (samplerate_ == 0) return;
  const double ms = std::fmin(static_cast<double>(echoLength_), kMaxEchoMs);
  const double slots = std::nearbyint(samplerate_ * ms / 1000.0);
  // A line that rounds to no slot at all cannot delay anything: the echo is then off.
  echoBuffer_.assign(slots > 0.0 ? static_cast<size_t>(slots) : 0, 0);
  echoPos_ = 0;
}

void clsDSP::ApplyEcho(std::span<int16_t> intSamples) {
  const size_t length = echoBuffer_.size();
  if (length == 0) return;
  int16_t* ring = echoBuffer_.data();
  size_t pos = static_cast<size_t>(echoPos_);
  const float amp = echoAmp_;
  for (int16_t& s : intSamples) {
    const int16_t out = ClipToInt16(static_cast<float>(s + ring[pos]));
    s = out;
    ring[pos] = ClipToInt16(out * amp);
    if (++pos == length) pos = 0;
  }
  echoPos_ = static_cast<int32_t>(pos);
}

// ---- phase shifter: four first-order all-pass stages with a swept break frequency ----

void clsDSP::InitPhaseShifter() {
  if (samplerate_ == 0) return;
  const double range = std::pow(2.0, static_cast<double>(sweepRange_));
  sweepMin_ = static_cast<float>(static_cast<double>(shiftFrequency_) * kPi / samplerate_);
  sweepMax_ = static_cast<float>(static_cast<double>(shiftFrequency_) * kPi * range / samplerate_);
  sweepStep_ = static_cast<float>(std::pow(range, 2.0 * sweepRate_ / samplerate_));
  sweepFactor_ = sweepStep_;
  sweep_ = sweepMin_;
}

void clsDSP::ApplyPhaseShift(std::span<int16_t> intSamples) {
  const double feedback = shiftFeedback_;
  const double dry = shiftDry_;
  const double wet = shiftWet_;
  for (int16_t& s : intSamples) {
    const double in = s / 32767.0;
    const double c = (1.0 - sweep_) / (1.0 + sweep_);
    double u = in + stageOut_[3] * feedback;
    // Each stage hands its output on in full precision; only the memories are single.
    for (int k = 0; k < 4; ++k) {
      const double y = c * (u + stageOut_[k]) - stageIn_[k];
      stageIn_[k] = static_cast<float>(u);
      stageOut_[k] = static_cast<float>(y);
      u = y;
    }
    const double out = dry * in + wet * stageOut_[3];

    sweep_ *= sweepFactor_;
    if (sweep_ > sweepMax_)
      sweepFactor_ = 1.0f / sweepStep_;
    else if (sweep_ < sweepMin_)
      sweepFactor_ = sweepStep_;

    s = ClipToInt16(static_cast<float>(out * 32767.0));
  }
  // A feedback of unity or more lets the stages run away to infinity; once they are no longer
  // numbers they would silence the stage for good, so they start again from rest.
  bool finite = true;
  for (int k = 0; k < 4; ++k) finite = finite && std::isfinite(stageIn_[k]) && std::isfinite(stageOut_[k]);
  if (!finite) {
    for (int k = 0; k < 4; ++k) stageIn_[k] = stageOut_[k] = 0.0f;
  }
}

// ---- equalizer: peaking sections spaced logarithmically from 80 Hz to a third of the rate ----

void clsDSP::DesignEqualizer() {
  if (samplerate_ == 0) return;
  const auto n = static_cast<int32_t>(bandFilters_.size());
  const double top = std::nearbyint(samplerate_ / 3.0);
  const float bw = static_cast<float>(std::log(top / 80.0) / 4.0);
  for (int32_t i = 0; i < n; ++i) {
    // A single band sits in the middle of the range (on the logarithmic scale).
    const double position = n > 1 ? static_cast<double>(i) / (n - 1) : 0.5;
    const float f = static_cast<float>(80.0 * std::pow(top / 80.0, position));
    bandFilters_[i].CreateBiquadIIR(IIRFilter::Peaking, bandGains_[i], f,
                                    static_cast<float>(samplerate_), bw);
  }
}

void clsDSP::ApplyEqualizer(std::span<int16_t> intSamples) {
  EqualizerChain::Process(bandFilters_, intSamples);
}
