#pragma once
// What a take file is, found from its header and a few bytes past its audio, never from the whole
// file: its format, length and markers. A take's label file, when there is one, gives its markers;
// else the file's own (a WAV file's cue chunk, FLAC and Ogg chapters).
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/Marker.h"

struct TakeInfo {
  std::string path;
  int64_t bytes = 0;
  int64_t modified = 0;    // seconds since the epoch
  bool known = false;      // the header could be read
  std::string format;      // "PCM", "MPEG Layer-3", "FLAC", "Opus", "Vorbis", ...
  int32_t rate = 0;
  int channels = 0;
  int64_t lengthMs = -1;   // -1: not known
  std::vector<Marker> markers;  // places in microseconds
  bool lostInput = false;  // a marker the take set where it lost input
  bool clipped = false;    // one it set where it clipped

  // "PCM 44100 Hz 2 ch"
  std::string FormatText() const;
};

namespace TakeProbe {

// `labelFile`: the take's label file beside it, when the caller knows there is one (else none is
// looked for).
TakeInfo Probe(const std::string& path, bool labelFile);
// "0:01:02.500"; "?" when not known.
std::string LengthText(int64_t ms);

}  // namespace TakeProbe
