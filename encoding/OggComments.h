#pragma once
// The comment packet of a finished Ogg Opus or Ogg Vorbis file, read and replaced. The packet sits
// among the headers before the audio, so a new one means a new file: it is written beside the old,
// with the pages after the headers copied and renumbered, and moved over it. Anything but one Opus
// or Vorbis stream is left alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "encoding/VorbisComments.h"

namespace OggComments {

struct Header {
  bool opus = false;
  int32_t rate = 0;      // the input's rate as the header gives it
  int channels = 0;
  uint32_t preSkip = 0;  // Opus: 48 kHz samples before the first to play
  std::optional<VorbisComments> comments;
};

// The headers in the first bytes of an Ogg file; nothing when they are not there.
std::optional<Header> Parse(std::span<const uint8_t> start);
// The granule position of the last page in the end of a file (`end`: its last bytes); -1 if none.
int64_t LastGranule(std::span<const uint8_t> end);
// Replaces the file's comments; false, and why, when it could not (the file is then as it was).
bool Write(const std::string& path, const VorbisComments& comments, std::string& why);

}  // namespace OggComments
