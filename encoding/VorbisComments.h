#pragma once
// The comment list of FLAC and Ogg files (a vendor text and "KEY=value" entries, lengths as
// little-endian u32), with markers as the chapter entries players read: "CHAPTER001=00:01:02.500"
// and, for a marker with a text, "CHAPTER001NAME=text".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoding/Marker.h"

struct VorbisComments {
  std::string vendor;
  std::vector<std::string> entries;

  // The list at the start of `bytes`; `end` gets the offset after it. Nothing when cut off.
  static std::optional<VorbisComments> Parse(std::span<const uint8_t> bytes, size_t* end = nullptr);
  std::vector<uint8_t> Bytes() const;

  // Replaces every chapter entry by those of `markers` (frames at `rate`).
  void SetChapters(std::span<const Marker> markers, int32_t rate);
  // The chapter entries as markers (frames at `rate`), in the order of their places.
  std::vector<Marker> Chapters(int32_t rate) const;
};
