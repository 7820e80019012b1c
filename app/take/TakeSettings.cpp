/*
 * Small stateless helpers that check and name a take's rate, format, second path and levels.
 */
#include "app/take/TakeSettings.h"

#include <cmath>
#include <cstdio>

#include "encoding/WavParts.h"
#include "platform/system/WinTypes.h"

int32_t ParseRate(const std::string& text) {
  // Only digits pass, so "+44100" or a space gives 0; nine digits at most keep the sum small.
  if (text.empty() || text.size() > 9) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= TakeSettings::kMaxRate ? static_cast<int32_t>(value) : 0;
}

OutputFormat PcmFormat(int32_t rate, int16_t channels) {
  const platform::WAVEFORMATEX record = platform::MakePCMFormat(rate, channels, 16);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  char khz[32];
  // 44100 becomes "44.100", then "44.1"; 48000 becomes "48.000", "48." and at last "48".
  std::snprintf(khz, sizeof khz, "%.3f", rate / 1000.0);
  std::string text = khz;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return {std::vector<uint8_t>(bytes, bytes + sizeof record), "PCM",
          text + " kHz 16 Bit " + (channels == 2 ? "Stereo" : "Mono")};
}

std::string SecondFilePath(const std::string& path) { return WavParts::NumberedPath(path, 2); }

// Amplitude, not power: -20 dB gives 0.1.
double LevelFactor(double db) { return std::pow(10.0, db / 20.0); }
