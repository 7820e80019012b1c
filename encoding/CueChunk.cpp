/*
 * Converts markers to and from the chunks that carry them in a RIFF/WAVE file. Build numbers the
 * points from 1 and gives each label the number of its point; Parse collects points and labels
 * separately and joins them by that number, so the two chunks may come in either order.
 */
#include "encoding/CueChunk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

// Least significant byte first, whatever the machine's own order.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

// The caller must make sure that four bytes exist at `at`. Each byte is widened before its shift,
// so the top one cannot overflow a signed int.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool Is(std::span<const uint8_t> b, size_t at, const char* id) { return std::memcmp(b.data() + at, id, 4) == 0; }

}  // namespace

namespace CueChunk {

std::vector<uint8_t> Build(std::span<const Marker> markers) {
  std::vector<uint8_t> out;
  if (markers.empty()) return out;
  PutId(out, "cue ");
  // The count field plus 24 bytes per point: two markers give 4 + 48 = 52.
  PutU32(out, static_cast<uint32_t>(4 + 24 * markers.size()));
  PutU32(out, static_cast<uint32_t>(markers.size()));
  for (size_t i = 0; i < markers.size(); ++i) {
    const auto place = static_cast<uint32_t>(std::min<uint64_t>(markers[i].frame, 0xFFFFFFFFu));
    PutU32(out, static_cast<uint32_t>(i + 1));  // the point's name, as the label refers to it
    PutU32(out, place);                         // its place in play order
    PutId(out, "data");
    PutU32(out, 0);  // chunk start: the one data chunk
    PutU32(out, 0);  // block start: uncompressed offsets count from the chunk
    PutU32(out, place);
  }
  std::vector<uint8_t> labels;
  PutId(labels, "adtl");
  for (size_t i = 0; i < markers.size(); ++i) {
    const std::string& text = markers[i].text;
    if (text.empty()) continue;
    PutId(labels, "labl");
    // The size covers the point number, the text and its NUL, but not the padding: "Hi" gives 4 +
    // 2 + 1 = 7, and a pad byte follows.
    PutU32(labels, static_cast<uint32_t>(4 + text.size() + 1));
    PutU32(labels, static_cast<uint32_t>(i + 1));
    labels.insert(labels.end(), text.begin(), text.end());
    labels.push_back(0);
    if (labels.size() % 2 != 0) labels.push_back(0);
  }
  // Four bytes are just the "adtl" type, meaning that no marker had a text, so no list is written.
  if (labels.size() > 4) {
    PutId(out, "LIST");
    PutU32(out, static_cast<uint32_t>(labels.size()));
    out.insert(out.end(), labels.begin(), labels.end());
  }
  return out;
}

std::vector<Marker> Parse(std::span<const uint8_t> chunks) {
  std::map<uint32_t, Marker> points;
  std::map<uint32_t, std::string> texts;
  size_t at = 0;
  while (at + 8 <= chunks.size()) {
    const uint32_t size = U32(chunks, at + 4);
    const size_t body = at + 8;
    // A chunk that claims more than is there ends with the data.
    const size_t end = std::min<size_t>(chunks.size(), body + size);
    if (Is(chunks, at, "cue ") && end >= body + 4) {
      const uint32_t count = U32(chunks, body);
      // The count comes from the file, so each point must also fit wholly inside the chunk.
      for (uint32_t i = 0; i < count && body + 4 + 24 * (size_t(i) + 1) <= end; ++i) {
        const size_t p = body + 4 + 24 * size_t(i);
        // Keyed by the point's name: a repeated name overwrites the earlier place.
        points[U32(chunks, p)].frame = U32(chunks, p + 20);
      }
    } else if (Is(chunks, at, "LIST") && end >= body + 4 && Is(chunks, body, "adtl")) {
      size_t sub = body + 4;
      while (sub + 12 <= end) {
        const uint32_t subSize = U32(chunks, sub + 4);
        const size_t subEnd = std::min<size_t>(end, sub + 8 + subSize);
        if (Is(chunks, sub, "labl") && subEnd >= sub + 12) {
          const auto* text = reinterpret_cast<const char*>(chunks.data() + sub + 12);
          // The text ends at its NUL or, if that is absent, at the end of the subchunk.
          texts[U32(chunks, sub + 8)] = std::string(text, strnlen(text, subEnd - sub - 12));
        }
        sub += 8 + subSize + (subSize % 2);
      }
    }
    at = body + size + (size % 2);
  }
  std::vector<Marker> markers;
  for (auto& [name, marker] : points) {
    // A label whose number matches no point is dropped; a point without a label keeps an empty
    // text.
    if (const auto text = texts.find(name); text != texts.end()) marker.text = text->second;
    markers.push_back(marker);
  }
  // Stable, so markers at the same frame stay in the order of their numbers, as the map delivered
  // them.
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
  return markers;
}

}  // namespace CueChunk
