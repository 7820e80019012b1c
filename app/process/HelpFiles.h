#pragma once
// Where the help documents are: next to the program (the build tree and a plain copy of the
// program folder), or in the installed share folder beside bin/.
#include <QtGlobal>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace HelpFiles {

inline constexpr const char* kHelp = QT_TRANSLATE_NOOP("HelpFiles", "help.html");
inline constexpr const char* kTrayHelp = QT_TRANSLATE_NOOP("HelpFiles", "帮助.html");
// The English document, which both names lead to in English.
inline constexpr const char* kEnglishHelp = "help.en.html";

// Folder of the installed copies, relative to the program's folder.
inline constexpr const char* kInstalledRelative = "../share/vemorra";

// The folders searched, in order: currentDir (only when given), programDir, then programDir's
// installed share folder.
std::vector<std::filesystem::path> SearchFolders(const std::filesystem::path& programDir,
                                                 const std::optional<std::filesystem::path>& currentDir);

// The first existing regular file called `name` in SearchFolders, or nothing.
std::optional<std::filesystem::path> Locate(const std::string& name,
                                            const std::filesystem::path& programDir,
                                            const std::optional<std::filesystem::path>& currentDir);

// The running program's folder.
std::filesystem::path ProgramDir();

}  // namespace HelpFiles
