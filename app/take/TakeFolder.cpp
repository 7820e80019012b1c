/*
 * Lists a folder's takes in one pass, pairing each with a label file of the same stem, and can
 * probe every entry found.
 */
#include "app/take/TakeFolder.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/take/TakeFiles.h"

namespace TakeFolder {

std::vector<Entry> Entries(const std::string& folder) {
  std::vector<Entry> entries;
  std::set<std::string> labels;
  std::error_code ec;
  // A folder that cannot be opened leaves the loop at once with no entries; a failed step ends it
  // with those found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    if (path.extension() == ".txt") labels.insert(path.stem().string());
    else if (TakeFiles::IsTakeName(name) && !it->is_directory(ec)) entries.push_back({path.string(), false});
  }
  // Matched only after the loop, since a directory is listed in no fixed order and "a.txt" may
  // come after "a.wav".
  for (Entry& e : entries) e.labelFile = labels.count(std::filesystem::path(e.path).stem().string()) > 0;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

std::vector<TakeInfo> List(const std::string& folder) {
  std::vector<TakeInfo> takes;
  for (const Entry& e : Entries(folder)) takes.push_back(TakeProbe::Probe(e.path, e.labelFile));
  return takes;
}

}  // namespace TakeFolder
