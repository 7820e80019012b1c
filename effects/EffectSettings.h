#pragma once
// What the effects processor is set to, as plain values: which stages run and each stage's
// parameters, without the rate, the channels or any running state. A take carries one from its
// start; a second stream follows the first's.
#include <cstdint>
#include <vector>

struct EffectSettings {
  static constexpr int32_t kDefaultBands = 7;

  int32_t used = 0;  // bits of clsDSP::Effect
  int32_t echoLength = 100;
  float echoAmp = 0.4f;
  int32_t amplifyDB = 3;
  float shiftWet = 1.0f;
  float shiftDry = 1.0f;
  float shiftFeedback = 0.5f;
  float sweepRate = 1.0f;
  float sweepRange = 4.0f;
  float shiftFrequency = 100.0f;
  std::vector<float> bandGainsDB = std::vector<float>(kDefaultBands, 0.0f);  // one per equalizer band

  bool operator==(const EffectSettings&) const = default;
};
