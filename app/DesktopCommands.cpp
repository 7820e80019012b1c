/*
 * Opens the help files, the support site and a sound settings program through the desktop. The
 * functions return nothing, so a failure is told to the user in a message box. Both help commands
 * share one search and differ in the file and in whether the current directory takes part.
 */
#include "app/DesktopCommands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/HelpFiles.h"
#include "platform/system/AppInfo.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/Shell.h"

namespace DesktopCommands {
namespace {

void Complain(const std::string& text) {
  platform::MessageBox(0, text, platform::AppTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void OpenFile(const std::filesystem::path& file) {
  const std::string path = file.string();
  // As with the Windows call of this name, a result of 32 or less means failure.
  if (platform::ShellExecuteA(0, "open", path.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL) <= 32)
    Complain("无法打开帮助文件:\n" + path);
}

void OpenHelpNamed(const char* name, bool currentDirFirst) {
  std::optional<std::filesystem::path> currentDir;
  std::error_code ec;
  if (currentDirFirst) currentDir = std::filesystem::current_path(ec);
  // After an error the path is empty and must not be searched as a folder.
  if (ec) currentDir.reset();
  if (auto file = HelpFiles::Locate(name, HelpFiles::ProgramDir(), currentDir)) {
    OpenFile(*file);
    return;
  }
  std::string where;
  // Takes the same arguments as Locate above, so the message names the folders for this search.
  for (const auto& folder : HelpFiles::SearchFolders(HelpFiles::ProgramDir(), currentDir))
    where += "\n" + folder.string();
  Complain(std::string("找不到帮助文件 ") + name + "，已查找:" + where);
}

// Sound settings programs, in order of preference; each is started when every program it
// needs is on PATH.
struct SoundSettingsCommand {
  std::vector<std::string> argv;
  // A terminal on PATH does not mean that the mixer it is to run is there too, so both are listed.
  std::vector<std::string> needs;
};

const std::vector<SoundSettingsCommand>& SoundSettingsCommands() {
  static const std::vector<SoundSettingsCommand> commands = {
      {{"pavucontrol"}, {"pavucontrol"}},
      {{"gnome-control-center", "sound"}, {"gnome-control-center"}},
      {{"x-terminal-emulator", "-e", "alsamixer"}, {"x-terminal-emulator", "alsamixer"}},
  };
  return commands;
}

}  // namespace

void OpenHelp() { OpenHelpNamed(HelpFiles::kHelp, false); }

void OpenTrayHelp() { OpenHelpNamed(HelpFiles::kTrayHelp, true); }

void OpenSupportSite() {
  const std::string url = platform::SupportUrl();
  if (platform::ShellExecuteA(0, "open", url.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL) <= 32)
    Complain("无法打开支持网站:\n" + url);
}

// The first command whose programs are present is the only one tried: if it fails to start, that
// is reported and the later ones are left alone.
void OpenSoundSettings() {
  for (const auto& command : SoundSettingsCommands()) {
    bool present = true;
    for (const auto& program : command.needs) present = present && !platform::FindProgram(program).empty();
    if (!present) continue;
    // The first element is the program itself, so argv must never be empty.
    const std::vector<std::string> args(command.argv.begin() + 1, command.argv.end());
    if (!platform::StartProcess(command.argv.front(), args))
      Complain("无法启动声音设置程序 " + command.argv.front() + "。");
    return;
  }
  Complain("找不到声音设置程序。请安装 pavucontrol、gnome-control-center 或 alsamixer。");
}

}  // namespace DesktopCommands
