#pragma once
// Markers as a RIFF/WAVE file carries them after its audio: a "cue " chunk with one point per
// marker (its place in sample frames of the data chunk) and a "LIST" chunk of type "adtl" with a
// "labl" for every marker that has a text (UTF-8, ended by a NUL).
#include <cstdint>
#include <span>
#include <vector>

#include "encoding/Marker.h"

namespace CueChunk {

// Both chunks, each of even length; nothing for no markers. Places past 32 bits are held at the
// largest.
std::vector<uint8_t> Build(std::span<const Marker> markers);
// The markers in a run of chunks (those after the data chunk), in the order of their places;
// chunks of other kinds, and a cut-off end, are passed over.
std::vector<Marker> Parse(std::span<const uint8_t> chunks);

}  // namespace CueChunk
