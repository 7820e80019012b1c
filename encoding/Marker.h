#pragma once
// A marker in a take: a place in its audio, in sample frames from the start of the file, and a
// text (may be empty).
#include <cstdint>
#include <string>

struct Marker {
  uint64_t frame = 0;
  std::string text;

  bool operator==(const Marker&) const = default;
};
