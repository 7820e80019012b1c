/*
 * Holds the effect parameters and runs each block through amplifier, echo, phase shifter and
 * equalizer, in that order. Setters store their value and rebuild the stage it belongs to, which
 * drops that stage's running state: the echo ring, the sweep position or the filter memories.
 * Values set before the rate are just kept, and setting the rate and the channels, in either
 * order, builds all stages from them. Until both are set, blocks pass unchanged.
 */
#include "effects/clsDSP.h"

#include <cmath>

#include "effects/EqualizerChain.h"
#include "effects/NearestEven.h"
#include "platform/system/AppError.h"

namespace {

constexpr int kAppErrorNumber = 32000;
// Ten bands fit the twelve lanes of EqualizerChain; a chain longer than that would be run band
// after band.
constexpr int32_t kMaxBands = 10;
// Lower bound of EchoAmp, the mirror of the upper one: the feedback stays below unity, so every
// echo dies away and a ring slot always fits 16 bits.
constexpr float kEchoAmpLimit = 0.9f;

}  // namespace

clsDSP::clsDSP()
    : bandFilters_(EffectSettings::kDefaultBands), bandGains_(EffectSettings::kDefaultBands, 0.0f) {}

int16_t clsDSP::ClipToInt16(float v) { return SaturateToInt16(v); }

EffectSettings clsDSP::Settings() const {
  // The values are matched to the fields of EffectSettings by position, so both orders must change
  // together; two swapped floats would still compile.
  return {effectsUsed_, echoLength_,   echoAmp_,   amplifyDB_,      shiftWet_, shiftDry_,
          shiftFeedback_, sweepRate_, sweepRange_, shiftFrequency_, bandGains_};
}

// Takes over another set of parameters while the stream may be running. The setters restart their
// stage, so they are called only for values that differ; an unchanged echo keeps ringing. The
// effect bits and the amplification have no running state and are simply copied.
void clsDSP::FollowSettings(const EffectSettings& o) {
  effectsUsed_ = o.used;
  amplifyDB_ = o.amplifyDB;
  if (echoLength_ != o.echoLength) setEchoLength(o.echoLength);
  if (echoAmp_ != o.echoAmp) setEchoAmp(o.echoAmp);
  if (shiftWet_ != o.shiftWet) setPhaseShiftWet(o.shiftWet);
  if (shiftDry_ != o.shiftDry) setPhaseShiftDry(o.shiftDry);
  if (shiftFeedback_ != o.shiftFeedback) setPhaseShiftFeedback(o.shiftFeedback);
  if (sweepRate_ != o.sweepRate) setPhaseShiftSweepRate(o.sweepRate);
  if (sweepRange_ != o.sweepRange) setPhaseShiftSweepRange(o.sweepRange);
  if (shiftFrequency_ != o.shiftFrequency) setPhaseShiftFrequency(o.shiftFrequency);
  const auto bands = static_cast<int32_t>(o.bandGainsDB.size());
  // The band count comes before the gains, because changing it sets every gain back to 0.
  if (EqualizerBands() != bands) setEqualizerBands(bands);
  for (int32_t band = 0; band < EqualizerBands(); ++band)
    if (bandGains_[size_t(band)] != o.bandGainsDB[size_t(band)]) setEqualizerBandGainDB(band, o.bandGainsDB[size_t(band)]);
}

void clsDSP::setSamplerate(int32_t hz) {
  // Throws before anything is stored, so a refused rate leaves the current one and the running
  // stages as they were.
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
  // A length of zero or less gives a line without slots, and ProcessSamples then leaves the echo
  // out.
  echoLength_ = ms;
  InitEcho();
}

void clsDSP::setEchoAmp(float factor) {
  if (factor > kEchoAmpLimit)
    factor = kEchoAmpLimit;
  else if (factor < -kEchoAmpLimit)
    factor = -kEchoAmpLimit;
  // The limited value is the one stored, so Settings reports the factor in use: 1.5 reads back as
  // 0.9.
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
  // The gain is kept apart from the filters so that it survives until a rate is known and can be
  // designed in. The redesign covers all bands and clears the memory of each.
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
  const bool amplify = effectsUsed_ & EffectAmplify;
  // EchoLine::Step reads its slot without checking, so an empty line must be kept out here.
  const bool echo = (effectsUsed_ & EffectEcho) && !echo_.Empty();
  const bool phaseShift = effectsUsed_ & EffectPhaseShift;
  const bool equalizer = effectsUsed_ & EffectEqualizer;
  // Picks one of eight instantiations, so that the per-sample loop carries no tests for stages
  // that are off. Amplifier and phase shifter give 1 | 4 = 5. The equalizer stays a run-time flag
  // because it makes its own pass over the block.
  switch ((amplify ? 1 : 0) | (echo ? 2 : 0) | (phaseShift ? 4 : 0)) {
    case 0: ApplyStages<false, false, false>(intSamples, equalizer); break;
    case 1: ApplyStages<true, false, false>(intSamples, equalizer); break;
    case 2: ApplyStages<false, true, false>(intSamples, equalizer); break;
    case 3: ApplyStages<true, true, false>(intSamples, equalizer); break;
    case 4: ApplyStages<false, false, true>(intSamples, equalizer); break;
    case 5: ApplyStages<true, false, true>(intSamples, equalizer); break;
    case 6: ApplyStages<false, true, true>(intSamples, equalizer); break;
    default: ApplyStages<true, true, true>(intSamples, equalizer); break;
  }
}

template <bool Amplify, bool Echo, bool PhaseShift>
void clsDSP::ApplyStages(std::span<int16_t> intSamples, bool equalizer) {
  // Decibels to an amplitude factor: 20 dB gives 10, the default 3 dB about 1.41.
  const float factor = Amplify ? static_cast<float>(std::pow(10.0, amplifyDB_ / 20.0)) : 1.0f;
  const float echoAmp = echoAmp_;
  // Init does not set the mix, so it is handed over with each block.
  if (PhaseShift) phaseShifter_.setMix(shiftDry_, shiftWet_, shiftFeedback_);
  // The echo takes the amplified sample already clipped to 16 bits, and its ring advances once per
  // call, so this must run exactly once for each sample.
  auto earlierStages = [&](int16_t s) -> int16_t {
    if constexpr (Amplify) s = SaturateToInt16(s * factor);
    if constexpr (Echo) s = echo_.Step(s, echoAmp);
    return s;
  };
  // The phase shifter calls the earlier stages inside its own loop, which keeps all three in a
  // single pass.
  if constexpr (PhaseShift)
    phaseShifter_.Process(intSamples, earlierStages);
  else if constexpr (Amplify || Echo)
    for (int16_t& s : intSamples) s = earlierStages(s);
  if (equalizer) EqualizerChain::Process(bandFilters_, intSamples);
  // Checked once per block: after a runaway the rest of the block is finished first, and the next
  // one starts from stages at rest.
  if (PhaseShift) phaseShifter_.RecoverIfRunaway();
}

void clsDSP::InitEcho() {
  if (samplerate_ == 0) return;
  echo_.Init(samplerate_, echoLength_);
}

void clsDSP::InitPhaseShifter() {
  if (samplerate_ == 0) return;
  phaseShifter_.Init(samplerate_, shiftFrequency_, sweepRange_, sweepRate_);
}

// Peaking sections spaced evenly on a logarithmic scale from 80 Hz to a third of the rate.
void clsDSP::DesignEqualizer() {
  if (samplerate_ == 0) return;
  const auto n = static_cast<int32_t>(bandFilters_.size());
  const double top = std::nearbyint(samplerate_ / 3.0);
  // The bandwidth follows the rate but not the number of bands: at 48000 the top is 16000 Hz and
  // the width ln(200) / 4, about 1.32 octaves.
  const float bw = static_cast<float>(std::log(top / 80.0) / 4.0);
  for (int32_t i = 0; i < n; ++i) {
    // A single band sits in the middle of the range (on the logarithmic scale).
    const double position = n > 1 ? static_cast<double>(i) / (n - 1) : 0.5;
    // At 48000 with seven bands, band 3 has position 0.5 and lies at 80 * sqrt(200), about 1131
    // Hz; bands 0 and 6 lie on the two ends.
    const float f = static_cast<float>(80.0 * std::pow(top / 80.0, position));
    bandFilters_[i].CreateBiquadIIR(IIRFilter::Peaking, bandGains_[i], f,
                                    static_cast<float>(samplerate_), bw);
  }
}
