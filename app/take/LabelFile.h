#pragma once
// The plain label file beside a take, "dir/name.txt" for "dir/name.wav": one line per marker with
// its start, its end and its text, tab-separated, the times in seconds with six decimals
// ("12.500000\t12.500000\t副歌"), the form editors import as a label track.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoding/Marker.h"

namespace LabelFile {

std::string PathFor(const std::string& takePath);
// The file's text for markers in frames at `rate` (each a point: its end is its start).
std::string Text(std::span<const Marker> markers, int32_t rate);
// The markers of a label file's text, their starts in frames at `rate`; nothing when a line is not
// a label's (so the file is somebody else's).
std::optional<std::vector<Marker>> Parse(const std::string& text, int32_t rate);
// The markers of the label file at `path`; nothing when it is missing or not a label file.
std::optional<std::vector<Marker>> Read(const std::string& path, int32_t rate);
// Replaces the file at `path` by `text` in one step; false, and why, when it could not.
bool Write(const std::string& path, const std::string& text, std::string& why);

}  // namespace LabelFile
