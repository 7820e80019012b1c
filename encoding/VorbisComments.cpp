/*
 * Turns a length-prefixed comment block into a vendor text and entries and back, and translates
 * between chapter entries and markers. Parse and Bytes mirror each other field by field, so other
 * entries survive a read, a chapter change and a write. Both chapter directions recognise entries
 * by the same ten-character key start, and places pass through whole milliseconds.
 */
#include "encoding/VorbisComments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace {

// The caller must have checked that four bytes remain from `at`.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// "CHAPTER" and three digits at the start of a key, case aside; the number, or -1.
int ChapterNumber(const std::string& entry) {
  if (entry.size() < 10) return -1;
  for (size_t i = 0; i < 7; ++i)
    if (std::toupper(static_cast<unsigned char>(entry[i])) != "CHAPTER"[i]) return -1;
  int number = 0;
  for (size_t i = 7; i < 10; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(entry[i]))) return -1;
    number = number * 10 + (entry[i] - '0');
  }
  return number;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<VorbisComments> VorbisComments::Parse(std::span<const uint8_t> bytes, size_t* end) {
  VorbisComments comments;
  size_t at = 0;
  auto text = [&](std::string& out) {
    if (at + 4 > bytes.size()) return false;
    const uint32_t length = U32(bytes, at);
    // The check above keeps this subtraction from wrapping; adding `length` to `at` could overflow
    // a 32-bit size_t.
    if (length > bytes.size() - at - 4) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data() + at + 4), length);
    at += 4 + length;
    return true;
  };
  if (!text(comments.vendor) || at + 4 > bytes.size()) return std::nullopt;
  const uint32_t count = U32(bytes, at);
  at += 4;
  // Nothing is reserved from `count`: each entry takes at least four bytes, so an inflated count
  // ends in nullopt once the bytes run out.
  for (uint32_t i = 0; i < count; ++i) {
    std::string entry;
    if (!text(entry)) return std::nullopt;
    comments.entries.push_back(std::move(entry));
  }
  if (end) *end = at;
  return comments;
}

std::vector<uint8_t> VorbisComments::Bytes() const {
  std::vector<uint8_t> out;
  PutText(out, vendor);
  PutU32(out, static_cast<uint32_t>(entries.size()));
  for (const std::string& entry : entries) PutText(out, entry);
  return out;
}

void VorbisComments::SetChapters(std::span<const Marker> markers, int32_t rate) {
  // NAME entries go too, as only the first ten characters are tested.
  std::erase_if(entries, [](const std::string& e) { return ChapterNumber(e) >= 0; });
  const uint64_t r = rate > 0 ? static_cast<uint64_t>(rate) : 1;
  // The key has three digits, so markers past 999 are left out.
  for (size_t i = 0; i < markers.size() && i < 999; ++i) {
    // Rounded to the nearest millisecond: frame 100 at 44100 Hz gives 122050 / 44100 = 2 ms, which
    // Chapters turns back into frame 88.
    const uint64_t ms = (markers[i].frame * 1000 + r / 2) / r;
    char entry[64];
    std::snprintf(entry, sizeof entry, "CHAPTER%03zu=%02llu:%02llu:%02llu.%03llu", i + 1,
                  static_cast<unsigned long long>(ms / 3600000), static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    entries.emplace_back(entry);
    if (!markers[i].text.empty()) entries.push_back(std::string(entry, 10) + "NAME=" + markers[i].text);
  }
}

std::vector<Marker> VorbisComments::Chapters(int32_t rate) const {
  std::map<int, Marker> chapters;
  std::map<int, bool> placed;
  for (const std::string& entry : entries) {
    const int number = ChapterNumber(entry);
    const size_t equals = entry.find('=');
    if (number < 0 || equals == std::string::npos) continue;
    const std::string key = Upper(entry.substr(0, equals));
    const std::string value = entry.substr(equals + 1);
    if (key.size() == 10) {
      unsigned h = 0, m = 0, s = 0, ms = 0;
      // The fraction may be absent: "00:01:02" fills three fields and gives 62000 ms.
      if (std::sscanf(value.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ms) < 3) continue;
      const uint64_t total = ((uint64_t(h) * 60 + m) * 60 + s) * 1000 + ms;
      chapters[number].frame = total * static_cast<uint64_t>(std::max(rate, 0)) / 1000;
      // A NAME entry may come before its time or without one; only numbers with a time become
      // markers.
      placed[number] = true;
    } else if (key.substr(10) == "NAME") {
      chapters[number].text = value;
    }
  }
  std::vector<Marker> markers;
  for (const auto& [number, marker] : chapters)
    if (placed[number]) markers.push_back(marker);
  // The map yields number order, and the stable sort keeps it for chapters at the same frame.
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
  return markers;
}
