/*
 * Builds the ordered list of folders that may hold a help document and finds the first match in
 * it; Locate walks the list SearchFolders makes, so both agree on the order.
 */
#include "app/process/HelpFiles.h"

#include <QCoreApplication>

#include <system_error>

namespace HelpFiles {

std::vector<std::filesystem::path> SearchFolders(const std::filesystem::path& programDir,
                                                 const std::optional<std::filesystem::path>& currentDir) {
  std::vector<std::filesystem::path> folders;
  if (currentDir) folders.push_back(*currentDir);
  folders.push_back(programDir);
  // Works on the text of the path alone: /usr/bin gives /usr/share/vemorra, whether or not that
  // folder exists.
  folders.push_back((programDir / kInstalledRelative).lexically_normal());
  return folders;
}

std::optional<std::filesystem::path> Locate(const std::string& name,
                                            const std::filesystem::path& programDir,
                                            const std::optional<std::filesystem::path>& currentDir) {
  const std::filesystem::path file = std::filesystem::path(name);
  for (const auto& folder : SearchFolders(programDir, currentDir)) {
    // With an error code passed, a folder that cannot be examined counts as a miss instead of
    // throwing.
    std::error_code ec;
    const auto candidate = folder / file;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::filesystem::path ProgramDir() {
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

}  // namespace HelpFiles
