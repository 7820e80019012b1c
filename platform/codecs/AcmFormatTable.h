#pragma once
// The codec table of the compression stage, keyed by wave format tag: which output formats are
// offered for a 16-bit PCM input, how they are named, and how a record is checked against it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/WinTypes.h"

namespace platform {

// One output format as the chooser lists it.
struct AcmFormat {
  std::vector<uint8_t> record;  // WAVEFORMATEX and its cbSize extra bytes
  std::string tag;              // family name, e.g. "MPEG Layer-3"
  std::string description;      // e.g. "56 kBit/s, 22,050 Hz, Stereo"
};

// What a valid output record asks the converter to make.
struct AcmTarget {
  WORD formatTag = 0;
  const char* encoder = "";      // libavcodec encoder name
  int rate = 0;
  int channels = 0;
  int bitsPerSample = 0;          // PCM and float
  int64_t bitRate = 0;            // MPEG
  int blockAlign = 0;             // bytes per output block
  int samplesPerBlock = 0;        // samples per channel in one block, 0 when any count goes
};

// Family names in list order.
std::vector<std::string> AcmFormatFamilies();
// Every format the stage can produce from `input` (16-bit PCM), grouped by family in list order.
// Empty when `input` is not a 16-bit PCM record.
std::vector<AcmFormat> EnumerateAcmFormats(const WAVEFORMATEX& input);
// The target a record stands for, or none when the table does not offer it. The record's cbSize
// extra bytes must be readable.
std::optional<AcmTarget> ParseAcmFormat(const WAVEFORMATEX& record);
// True for a 16-bit PCM record the stage accepts as input.
bool IsAcmInputFormat(const WAVEFORMATEX& record);
// Why the stage refuses `record` as input, in words: "input of 7 Hz, 16 bit, 2 channel(s): ...".
std::string AcmInputRefusal(const WAVEFORMATEX& record);

}  // namespace platform
