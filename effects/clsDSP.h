#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "effects/EchoLine.h"
#include "effects/EffectSettings.h"
#include "effects/IIRFilter.h"
#include "effects/PhaseShifter.h"

// The live effects stage: amplifier, echo, four-stage phase shifter and a multi-band
// equalizer, run in place over every captured block. Interleaved channels pass through the
// same effect state one after the other.
class clsDSP {
 public:
  // Bits of EffectsUsed.
  enum Effect : int32_t { EffectEcho = 1, EffectPhaseShift = 2, EffectAmplify = 4, EffectEqualizer = 8 };

  // The highest rate the effects take, and so the highest rate of a take.
  static constexpr int32_t kMaxSamplerate = 96000;

  clsDSP();

  int32_t samplerate() const { return samplerate_; }
  void setSamplerate(int32_t hz);  // 1..96000, else AppError 32000 "invalid samplerate"

  int16_t Channels() const { return channels_; }
  void setChannels(int16_t channels);  // 1 or 2, else AppError 32000 "invalid channels"

  int32_t EffectsUsed() const { return effectsUsed_; }
  void setEffectsUsed(int32_t bits) { effectsUsed_ = bits; }

  int32_t EchoLength() const { return echoLength_; }
  void setEchoLength(int32_t ms);

  float EchoAmp() const { return echoAmp_; }
  void setEchoAmp(float factor);  // limited to -0.9..0.9

  int32_t AmplifyDB() const { return amplifyDB_; }
  void setAmplifyDB(int32_t dB) { amplifyDB_ = dB; }

  float PhaseShiftWet() const { return shiftWet_; }
  void setPhaseShiftWet(float v);
  float PhaseShiftDry() const { return shiftDry_; }
  void setPhaseShiftDry(float v);
  float PhaseShiftFeedback() const { return shiftFeedback_; }
  void setPhaseShiftFeedback(float v);
  float PhaseShiftSweepRate() const { return sweepRate_; }
  void setPhaseShiftSweepRate(float v);
  float PhaseShiftSweepRange() const { return sweepRange_; }
  void setPhaseShiftSweepRange(float v);
  float PhaseShiftFrequency() const { return shiftFrequency_; }
  void setPhaseShiftFrequency(float v);

  // Band index 0..EqualizerBands()-1, else AppError 32000 "Out Of Bounds!".
  int32_t EqualizerBandFrequency(int32_t band) const;
  float EqualizerBandGainDB(int32_t band) const;
  void setEqualizerBandGainDB(int32_t band, float dB);

  int32_t EqualizerBands() const { return static_cast<int32_t>(bandFilters_.size()); }
  void setEqualizerBands(int32_t bands);  // 1..10, else AppError 32000 "Out Of Bounds!"

  // Every setting but the rate and the channels, as values.
  EffectSettings Settings() const;
  // Takes over settings (not the rate, channels or state): a take's start, or a second stream that
  // sounds as the first does. Only what differs is set, so running effects go on as they are.
  void FollowSettings(const EffectSettings& settings);
  void FollowSettings(const clsDSP& other) { FollowSettings(other.Settings()); }
  // Runs the switched-on stages over the block in place; nothing until rate and channels are set.
  void ProcessSamples(std::span<int16_t> intSamples);

  // Single precision to a sample: saturating, nearest with halves to even (0 for not a number).
  static int16_t ClipToInt16(float v);

 private:
  void ResetEffects();
  void InitEcho();
  void InitPhaseShifter();
  void DesignEqualizer();
  void CheckBand(int32_t band) const;
  // The switched-on stages over one block: amplifier, echo and phase shifter sample by sample
  // in one pass, then the equalizer bands.
  template <bool Amplify, bool Echo, bool PhaseShift>
  void ApplyStages(std::span<int16_t> intSamples, bool equalizer);

  int32_t samplerate_ = 0;
  int16_t channels_ = 0;
  int32_t effectsUsed_ = 0;
  int32_t echoLength_ = 100;
  float echoAmp_ = 0.4f;
  int32_t amplifyDB_ = 3;
  float shiftWet_ = 1.0f;
  float shiftDry_ = 1.0f;
  float shiftFeedback_ = 0.5f;
  float sweepRate_ = 1.0f;
  float sweepRange_ = 4.0f;
  float shiftFrequency_ = 100.0f;

  EchoLine echo_;
  PhaseShifter phaseShifter_;

  // Equalizer: one peaking section and one gain per band.
  std::vector<IIRFilter> bandFilters_;
  std::vector<float> bandGains_;
};
