/*
 * Decides by name alone what counts as a take, and looks beside a take for others that differ only
 * in their ending. Both checks use the one list in Extensions, so an ending added there reaches
 * both.
 */
#include "app/take/TakeFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace TakeFiles {

const std::vector<std::string>& Extensions() {
  static const std::vector<std::string> endings = {"wav", "mp3", "flac", "opus", "ogg", "oga"};
  return endings;
}

// "a.WAV" passes; ".wav" is hidden, and "a." has an empty ending that matches nothing.
bool IsTakeName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ending(name.substr(dot + 1));
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto& endings = Extensions();
  return std::find(endings.begin(), endings.end(), ending) != endings.end();
}

bool OtherTakeOfName(const std::string& path) {
  const std::filesystem::path take(path);
  std::error_code ec;
  for (const std::string& ending : Extensions()) {
    std::filesystem::path other = take;
    other.replace_extension("." + ending);
    // The path itself is skipped; a lookup that fails counts as no file.
    if (other != take && std::filesystem::exists(other, ec)) return true;
  }
  return false;
}

}  // namespace TakeFiles
