/*
 * Hands a help file or web address to the desktop's opener, or starts a sound-settings program
 * found on PATH. Both help commands go through OpenHelpNamed, which translates the file name, has
 * HelpFiles search for it and passes the hit to OpenFile. OpenSoundSettings tries its candidates
 * in a fixed order and starts the first that is there. Failures end in Complain, so callers get no
 * result to check.
 */
#include "app/process/DesktopCommands.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>

#include "app/process/HelpFiles.h"
#include "platform/system/AppInfo.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/Shell.h"

namespace DesktopCommands {
namespace {

// The context has to match the one in the QT_TRANSLATE_NOOP marks; a text without a translation
// comes back unchanged.
std::string T(const char* text) { return QCoreApplication::translate("DesktopCommands", text).toStdString(); }

void Complain(const std::string& text) {
  platform::MessageBox(0, text, platform::AppTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void OpenFile(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(file, ec);
  if (ec) full = file;
  const std::string path = full.string();
  const uintptr_t result =
      platform::ShellExecuteA(0, "open", path.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL);
  // ShellExecute's convention: a value above 32 means success, 32 and below are error codes.
  if (result > 32) return;
  // The file is there but nothing on this desktop shows it: say where it is, so that the user
  // can open it by hand.
  if (result == platform::SE_ERR_NOASSOC)
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "找不到可以显示帮助文件的程序。帮助文件在:\n")) + path);
  else
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "无法打开帮助文件:\n")) + path);
}

void OpenHelpNamed(const char* name, bool currentDirFirst) {
  std::optional<std::filesystem::path> currentDir;
  std::error_code ec;
  if (currentDirFirst) currentDir = std::filesystem::current_path(ec);
  // Set only when the current directory could not be determined, for example after it was deleted;
  // the search then goes on with the program's folders.
  if (ec) currentDir.reset();
  const std::string named = QCoreApplication::translate("HelpFiles", name).toStdString();
  // Points into `named`, which therefore has to outlive the uses of `name` below.
  name = named.c_str();
  if (auto file = HelpFiles::Locate(name, HelpFiles::ProgramDir(), currentDir)) {
    OpenFile(*file);
    return;
  }
  std::string where;
  // The same list Locate went through, so the message names the folders really tried: three with a
  // current directory, two without.
  for (const auto& folder : HelpFiles::SearchFolders(HelpFiles::ProgramDir(), currentDir))
    where += "\n" + folder.string();
  Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "找不到帮助文件 ")) + name + T(QT_TRANSLATE_NOOP("DesktopCommands", "，已查找:")) + where);
}

bool OnPath(const std::string& program) { return !platform::FindProgram(program).empty(); }

// alsamixer runs in a terminal; these are tried in order, each with its way of naming the
// program to run.
struct Terminal {
  const char* name;
  std::vector<std::string> runArgs;
};

// Built once and never changed, so the pointers FindTerminal returns into it stay valid.
const std::vector<Terminal>& Terminals() {
  static const std::vector<Terminal> terminals = {
      {"x-terminal-emulator", {"-e", "alsamixer"}},
      {"gnome-terminal", {"--", "alsamixer"}},
      {"konsole", {"-e", "alsamixer"}},
      {"xfce4-terminal", {"-x", "alsamixer"}},
      {"xterm", {"-e", "alsamixer"}},
  };
  return terminals;
}

const Terminal* FindTerminal() {
  for (const auto& terminal : Terminals())
    if (OnPath(terminal.name)) return &terminal;
  return nullptr;
}

void Start(const std::string& program, const std::vector<std::string>& args) {
  if (!platform::StartProcess(program, args)) Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "无法启动声音设置程序 ")) + program + T(QT_TRANSLATE_NOOP("DesktopCommands", "。")));
}

}  // namespace

void OpenHelp() { OpenHelpNamed(HelpFiles::kHelp, false); }

void OpenTrayHelp() { OpenHelpNamed(HelpFiles::kTrayHelp, true); }

void OpenSupportSite() {
  const std::string url = platform::SupportUrl();
  if (platform::ShellExecuteA(0, "open", url.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL) <= 32)
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "无法打开支持网站:\n")) + url);
}

void OpenSoundSettings() {
  // Finding a program settles the choice: if it then fails to start, Start complains and the later
  // ones are not tried.
  if (OnPath("pavucontrol")) return Start("pavucontrol", {});
  if (OnPath("gnome-control-center")) return Start("gnome-control-center", {"sound"});
  const Terminal* terminal = FindTerminal();
  const bool alsamixer = OnPath("alsamixer");
  // With konsole and xterm as the only terminals found, this runs `konsole -e alsamixer`.
  if (alsamixer && terminal) return Start(terminal->name, terminal->runArgs);
  // Name what is really missing: alsamixer is no use without a terminal to show it in.
  if (alsamixer)
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "找到了 alsamixer，但没有可以运行它的终端程序。请安装 pavucontrol、"
             "gnome-control-center，或者终端程序 xterm、konsole、gnome-terminal、"
             "xfce4-terminal 之一。")));
  else if (terminal)
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "找不到声音设置程序。请安装 pavucontrol、gnome-control-center 或 alsamixer。")));
  else
    Complain(T(QT_TRANSLATE_NOOP("DesktopCommands", "找不到声音设置程序，也没有终端程序。请安装 pavucontrol、gnome-control-center，"
             "或者 alsamixer 和终端程序(例如 xterm)。")));
}

}  // namespace DesktopCommands
