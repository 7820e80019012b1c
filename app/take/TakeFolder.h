#pragma once
// The takes in a folder (not in its subfolders), each with whether its label file lies beside it:
// found from the folder's listing alone.
#include <string>
#include <vector>

#include "app/take/TakeProbe.h"

namespace TakeFolder {

struct Entry {
  std::string path;
  bool labelFile = false;
};

// By name; empty for a folder that cannot be read.
std::vector<Entry> Entries(const std::string& folder);
// Every take probed, by name.
std::vector<TakeInfo> List(const std::string& folder);

}  // namespace TakeFolder
