#pragma once
// The comment block of a finished FLAC file, read and replaced. A new block goes in place, into the
// padding the file's header reserves, when it fits there; else the file is written anew beside itself
// and moved over it. The audio frames are never touched.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "encoding/VorbisComments.h"

namespace FlacComments {

struct Header {
  int32_t rate = 0;
  int channels = 0;
  uint64_t frames = 0;  // 0: not known
  std::optional<VorbisComments> comments;
};

// The stream info and comments in the first bytes of a FLAC file; nothing when they are not a FLAC
// file's start.
std::optional<Header> Parse(std::span<const uint8_t> start);
// Replaces the file's comments; false, and why, when it could not (the file is then as it was).
bool Write(const std::string& path, const VorbisComments& comments, std::string& why);

}  // namespace FlacComments
