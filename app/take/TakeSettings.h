#pragma once
// Everything a take needs, as plain values: whoever starts a take (the window from its controls,
// the command line from its arguments) fills one in and hands it to the take controller, whose
// start alone applies it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/take/VoiceActivation.h"
#include "capture/SourceLayout.h"
#include "effects/EffectSettings.h"
#include "effects/clsDSP.h"

// An output format record as the format chooser gives it, with its two texts.
struct OutputFormat {
  std::vector<uint8_t> record;  // a WAVEFORMATEX of 18 + cbSize bytes
  std::string tag;              // "PCM", "MPEG Layer-3", ...
  std::string description;      // "44.1 kHz 16 Bit Stereo", ...
};

// A second source recorded in the same take.
struct SecondSource {
  int32_t device = -1;  // index in the recorder's device list
  std::string deviceName;
  SourceLayout layout = SourceLayout::Mix;
  // Each source's level, in dB.
  double level1Db = 0.0;
  double level2Db = 0.0;
};

struct TakeSettings {
  static constexpr int32_t kMaxRate = clsDSP::kMaxSamplerate;

  int32_t device = -1;  // index in the recorder's device list
  std::string deviceName;
  int32_t rate = 44100;
  int16_t channels = 2;
  std::string outputPath;
  // Named when it starts, "录音 <date> <time>" in the output path's folder (the music folder when
  // the path is empty), with the path's ending: the path then only gives the folder and the type.
  bool autoName = false;
  // The RIFF/WAVE output format; nothing: 16-bit PCM of the rate and channels. RIFF/WAVE paths only.
  std::optional<OutputFormat> format;
  // The one setting of the container the path records into (FLAC level, Opus bit rate, Vorbis
  // quality); nothing: that container's default for the channels.
  std::optional<int> quality;
  // An existing file at the output path may be replaced.
  bool overwrite = false;
  EffectSettings effects;
  // Hands-free: a stop after this much recorded audio (0: none), and voice activation.
  int64_t stopAfterMs = 0;
  VoiceSettings voice;
  // Nothing: one source.
  std::optional<SecondSource> second;

  int32_t BytesPerSec() const { return rate * channels * 2; }
};

// The rate in a text when it is a whole number from 1 to the highest rate; 0 otherwise.
int32_t ParseRate(const std::string& text);
// 16-bit PCM of a rate and channel count, named as the format chooser names it:
// "44.1 kHz 16 Bit Stereo".
OutputFormat PcmFormat(int32_t rate, int16_t channels);
// The second file of a take that records each source into a file of its own: "dir/name (2).ext".
std::string SecondFilePath(const std::string& path);
// A level in dB as a factor.
double LevelFactor(double db);
