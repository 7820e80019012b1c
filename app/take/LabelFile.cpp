/*
 * Turns markers into tab-separated label lines and back, and reads and replaces the file that
 * holds them. Read loads a bounded amount and leaves the judgement to Parse, which gives up on the
 * whole text at the first line that does not fit. Frames and seconds are converted with the rate
 * the caller gives, so both directions need the same one.
 */
#include "app/take/LabelFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoding/FileRewrite.h"

namespace {

constexpr size_t kMaxLabelFile = 4u << 20;

std::string Seconds(uint64_t frame, int32_t rate) {
  // A rate of zero or less counts as 1, so nothing divides by zero. Whole seconds are split off
  // first to keep the multiplication small: frame 66150 at 44100 is 1 s and 22050 frames, written
  // as 1.500000.
  const uint64_t r = rate > 0 ? static_cast<uint64_t>(rate) : 1;
  // Microseconds, rounded once.
  const uint64_t us = (frame / r) * 1000000 + ((frame % r) * 1000000 + r / 2) / r;
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, us / 1000000, us % 1000000);
  return text;
}

// Seconds as the file writes them (or any plain decimal) in frames at `rate`.
std::optional<uint64_t> Frames(const std::string& text, int32_t rate) {
  // Keeps out what strtod would accept but a label never holds: signs, exponents, leading spaces,
  // "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Catches text such as "1.2.3", where strtod stops before the end.
  if (end != text.c_str() + text.size() || seconds < 0) return std::nullopt;
  // Rounding to the nearest frame undoes the cut to microseconds: frame 14700 at 44100 is written
  // as 0.333333, which gives 14699.985 and so 14700 again.
  return static_cast<uint64_t>(seconds * rate + 0.5);
}

}  // namespace

namespace LabelFile {

std::string PathFor(const std::string& takePath) {
  return std::filesystem::path(takePath).replace_extension(".txt").string();
}

std::string Text(std::span<const Marker> markers, int32_t rate) {
  std::string text;
  for (const Marker& m : markers) {
    const std::string at = Seconds(m.frame, rate);
    text += at + '\t' + at + '\t' + m.text + '\n';
  }
  return text;
}

std::optional<std::vector<Marker>> Parse(const std::string& text, int32_t rate) {
  std::vector<Marker> markers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t first = line.find('\t');
    // Without a first tab this is npos too, so the one test below covers both.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const auto start = Frames(line.substr(0, first), rate);
    // The end must be a valid time but is then dropped, so a range becomes a point at its start.
    if (!start || !Frames(line.substr(first + 1, second - first - 1), rate)) return std::nullopt;
    markers.push_back({*start, line.substr(second + 1)});
  }
  return markers;
}

std::optional<std::vector<Marker>> Read(const std::string& path, int32_t rate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so a file that is too long shows itself without
  // being read whole.
  std::string text(kMaxLabelFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxLabelFile) return std::nullopt;
  return Parse(text, rate);
}

bool Write(const std::string& path, const std::string& text, std::string& why) {
  FileRewrite rewrite(path);
  rewrite.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Not waited for on the disk: the window's thread writes it while a take runs.
  if (rewrite.Commit(false)) return true;
  why = rewrite.Error();
  return false;
}

}  // namespace LabelFile
