#pragma once
// The containers a take can be recorded into beside RIFF/WAVE, one entry each: how a path asks
// for it, its file dialog filter, the text of the format field, and its one setting. A path that
// names none of them records RIFF/WAVE as before.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codecs/ContainerMuxer.h"

// The container's one setting, chosen in a small dialog: a whole number in a range.
struct ContainerSetting {
  const char* label;  // the dialog's label: "压缩级别", "比特率", "质量"
  const char* unit;   // shown after the value: "kBit/s", or empty
  int minimum;
  int maximum;
  int defaultMono;
  int defaultStereo;

  int Default(int channels) const { return channels >= 2 ? defaultStereo : defaultMono; }
  int Clamp(int value) const { return value < minimum ? minimum : value > maximum ? maximum : value; }
};

struct ContainerType {
  platform::ContainerCodec codec;
  const char* name;         // the format field's tag: "FLAC", "Opus", "Vorbis"
  const char* description;  // the encoder's description
  std::vector<std::string_view> extensions;  // with the dot, lower case; the first is the default
  const char* filter;       // the file dialog's entry: "flac|*.flac"
  ContainerSetting setting;
  // The format field's parameters for an input of `rate` and `channels` at `setting`:
  // "无损, 44.1 kHz 16 Bit Stereo", "96 kBit/s, 48 kHz Stereo", "质量 5, 44.1 kHz Mono".
  std::string (*formatID)(int rate, int channels, int setting);

  // The whole text of the format field: "FLAC - 无损, 44.1 kHz 16 Bit Stereo".
  std::string FormatText(int rate, int channels, int setting) const {
    return std::string(name) + " - " + formatID(rate, channels, setting);
  }
};

// Every container, in the order of the file dialog's entries.
std::span<const ContainerType> ContainerTypes();
// The container a path records into, by its extension (ignoring case); null for every other path.
const ContainerType* ContainerForPath(std::string_view path);
