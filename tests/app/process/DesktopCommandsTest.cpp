/*
 * Checks the commands that open help pages, the support site and the sound settings by watching
 * what reaches the outside world. URLs are caught by a Qt handler, message boxes by a recorder,
 * and started programs by scripts in a temporary folder that PATH is pointed at, which leave their
 * arguments in a file for the test to read back. URL handlers, PATH, the current folder and the
 * help file beside the program belong to the whole process, so they are changed through scope
 * objects or put back by hand before the checks. The DesktopOpener tests need no URL handler to be
 * registered.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/process/DesktopCommands.h"
#include "app/process/HelpFiles.h"
#include "platform/system/AppInfo.h"
#include "platform/desktop/Shell.h"
#include "tests/common/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;
using testing_support::TempDir;

// Stands for the desktop's handler of a URL scheme: records what it was asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt calls the handler by name through the meta-object system, so the string "open" has to match
  // the slot below, and the slot has to take a QUrl. The loop reads schemes_ because the parameter
  // has already been moved from.
  explicit UrlCatcher(std::vector<QString> schemes) : schemes_(std::move(schemes)) {
    for (const auto& s : schemes_) QDesktopServices::setUrlHandler(s, this, "open");
  }
  // Handlers are registered for the whole process. Without this, a later test in the same run that
  // expects no handler would still find one.
  ~UrlCatcher() override {
    for (const auto& s : schemes_) QDesktopServices::unsetUrlHandler(s);
  }
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }

 private:
  std::vector<QString> schemes_;
};

namespace {

// The stream is a temporary that closes at the end of the statement, so the content is complete
// before a caller changes permissions or runs the file. An existing file is replaced.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Changes the current directory for a scope.
class CurrentDir {
 public:
  // previous_ is filled in the initializer list, before the body changes the folder; the
  // destructor depends on that order.
  explicit CurrentDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~CurrentDir() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Replaces PATH for a scope.
class PathVariable {
 public:
  explicit PathVariable(const std::string& value) {
    // The value is copied because setenv may invalidate the pointer from getenv. An empty optional
    // means PATH was not set at all, which the destructor restores with unsetenv rather than with
    // an empty value.
    if (const char* p = std::getenv("PATH")) previous_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathVariable() {
    if (previous_) ::setenv("PATH", previous_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> previous_;
};

// An executable script `name` in `dir` that writes its arguments, each ended by a NUL byte, to
// dir/name.args. It uses absolute paths only, so it runs with any PATH.
void FakeProgram(const fs::path& dir, const std::string& name) {
  const fs::path out = dir / (name + ".args");
  // The arguments go to a .tmp file that is then renamed, so a test waiting for name.args never
  // sees it half written. With no arguments the loop body does not run, but the redirection still
  // creates an empty file, so "started without arguments" differs from "not started". The path
  // stands in single quotes and so must not contain one.
  WriteFile(dir / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out.string() +
                            ".tmp'\nexec /bin/mv '" +
                            out.string() + ".tmp' '" + out.string() + "'\n");
  fs::permissions(dir / name, fs::perms::owner_all);
}

// Returns nullopt if the file does not appear while waiting, and an empty vector if the program
// ran without arguments.
std::optional<std::vector<std::string>> WaitForArgs(const fs::path& dir, const std::string& name) {
  const fs::path out = dir / (name + ".args");
  if (!PumpUntil([&] { return fs::exists(out); })) return std::nullopt;
  std::vector<std::string> args;
  std::string all;
  for (uint8_t b : testing_support::ReadFileBytes(out)) all.push_back(static_cast<char>(b));
  // Each NUL closes one argument. For "-e\0alsamixer\0" the NUL at index 2 gives substr(0, 2) and
  // start 3, and the NUL at index 12 gives substr(3, 9). Two NULs in a row give an empty argument,
  // so empty ones are kept.
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

// The ASSERT protects the index into the list below. It leaves this helper only, so the calling
// test carries on after a failure.
void ExpectOneExclamation(const MessageBoxRecorder& boxes, const std::string& contains) {
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_NE(boxes.boxes[0].text.find(contains), std::string::npos) << boxes.boxes[0].text;
}

TEST(HelpFiles, LookupOrder) {
  TempDir root;
  const fs::path cwd = root / "cwd";
  const fs::path prefix = root / "usr";
  const fs::path program = prefix / "bin";
  // This folder is not passed to Locate, which has to reach it from the program folder, as
  // ../share/vemorra.
  const fs::path share = prefix / "share" / "vemorra";
  for (const auto& d : {cwd, program, share}) fs::create_directories(d);
  const std::string name = HelpFiles::kTrayHelp;

  struct Case {
    bool inCwd, inProgram, inShare, searchCwd;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {true, true, true, true, cwd / name},
      {false, true, true, true, program / name},
      {false, false, true, true, share / name},
      {false, false, false, true, std::nullopt},
      {true, false, false, false, std::nullopt},  // the F1 help never looks in the current folder
      {true, true, false, false, program / name},
  };
  for (const auto& c : cases) {
    // Each round sets up the three folders afresh, so no copy is left from the previous case;
    // removing a file that is not there is no error. The first element is spelled std::pair so
    // that the element type can be deduced for the bare braces after it.
    for (const auto& [present, dir] : {std::pair{c.inCwd, cwd}, {c.inProgram, program}, {c.inShare, share}}) {
      fs::remove(dir / name);
      if (present) WriteFile(dir / name, "<html></html>");
    }
    // An empty optional turns the search of the current folder off, which is how the case with a
    // copy only in cwd comes to expect nothing.
    auto found = HelpFiles::Locate(name, program, c.searchCwd ? std::optional(cwd) : std::nullopt);
    EXPECT_EQ(found, c.expected) << c.inCwd << c.inProgram << c.inShare << c.searchCwd;
  }
  // A folder of that name is not a help file.
  for (const auto& dir : {cwd, program, share}) fs::remove(dir / name);
  fs::create_directory(cwd / name);
  EXPECT_EQ(HelpFiles::Locate(name, program, cwd), std::nullopt);
}

// With these three schemes caught, opening a file or web address ends in urls instead of starting
// a real viewer or browser. GoogleTest builds a new fixture for each test, so both records start
// empty.
class DesktopCommandsTest : public ::testing::Test {
 protected:
  UrlCatcher urls{{QStringLiteral("file"), QStringLiteral("https"), QStringLiteral("http")}};
  MessageBoxRecorder boxes;
};

TEST_F(DesktopCommandsTest, HelpOpensTheRightCopy) {
  struct Case {
    void (*command)();
    const char* inCurrentDir;  // a copy put in the current folder, or null
    bool expectCurrentDir;     // else the program folder's copy
    const char* name;
  };
  const std::vector<Case> cases = {
      {&DesktopCommands::OpenTrayHelp, HelpFiles::kTrayHelp, true, HelpFiles::kTrayHelp},
      {&DesktopCommands::OpenTrayHelp, nullptr, false, HelpFiles::kTrayHelp},
      {&DesktopCommands::OpenHelp, HelpFiles::kHelp, false, HelpFiles::kHelp},  // F1: program folder only
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.inCurrentDir) WriteFile(dir / c.inCurrentDir, "<html>local</html>");
    // Declared after dir, so it is destroyed first and the process has left the temporary folder
    // before dir goes.
    CurrentDir cd(dir.path());
    urls.opened.clear();
    c.command();
    ASSERT_EQ(urls.opened.size(), 1u) << c.name;
    const fs::path expected = (c.expectCurrentDir ? dir.path() : HelpFiles::ProgramDir()) / c.name;
    EXPECT_EQ(fs::path(urls.opened[0].toLocalFile().toStdString()), expected);
  }
  EXPECT_TRUE(boxes.boxes.empty());
  // The copy beside the program is the real document.
  EXPECT_GT(fs::file_size(HelpFiles::ProgramDir() / HelpFiles::kHelp), 2000u);
}

TEST_F(DesktopCommandsTest, MissingHelpIsReportedNotOpened) {
  // Hide this test's own program-folder copy for a moment.
  const fs::path copy = HelpFiles::ProgramDir() / HelpFiles::kHelp;
  const fs::path aside = HelpFiles::ProgramDir() / "help.html.aside";
  fs::rename(copy, aside);
  DesktopCommands::OpenHelp();
  // Put back before any check, so a failing expectation cannot leave the help file missing for the
  // tests that need it.
  fs::rename(aside, copy);
  EXPECT_TRUE(urls.opened.empty());
  ExpectOneExclamation(boxes, "help.html");
}

TEST_F(DesktopCommandsTest, SupportSiteGoesToTheUrlHandler) {
  DesktopCommands::OpenSupportSite();
  ASSERT_EQ(urls.opened.size(), 1u);
  EXPECT_EQ(urls.opened[0], QUrl(QString::fromStdString(platform::SupportUrl())));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DesktopCommandsTest, ShellExecuteResults) {
  TempDir dir;
  // The space and the semicolon would show up a path that was split, or cut short, on its way to
  // becoming a URL.
  WriteFile(dir / "a b;c.html", "x");
  using platform::ShellExecuteA;
  EXPECT_EQ(ShellExecuteA(0, "open", "a b;c.html", nullptr, dir.path().c_str(), 1), platform::SE_OK);
  EXPECT_EQ(ShellExecuteA(0, nullptr, (dir / "a b;c.html").c_str(), nullptr, nullptr, 1), platform::SE_OK);
  // A missing file in an existing folder and a missing folder give different codes: file not found
  // here, path not found on the next line.
  EXPECT_EQ(ShellExecuteA(0, "open", "missing.html", nullptr, dir.path().c_str(), 1), platform::SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteA(0, "open", "no/such/dir/x.html", nullptr, dir.path().c_str(), 1), platform::SE_ERR_PNF);
  // The file exists, so it is the verb that is refused; a null verb, as above, counts as "open".
  EXPECT_EQ(ShellExecuteA(0, "print", "a b;c.html", nullptr, dir.path().c_str(), 1), platform::SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteA(0, "open", "", nullptr, nullptr, 1), platform::SE_ERR_FNF);
  // Six calls but two URLs: the four that failed must not have reached the handler. The relative
  // and the absolute form of the name must give the same URL.
  ASSERT_EQ(urls.opened.size(), 2u);
  EXPECT_EQ(urls.opened[0], QUrl::fromLocalFile(QString::fromStdString((dir / "a b;c.html").string())));
  EXPECT_EQ(urls.opened[1], urls.opened[0]);
}

TEST(DesktopOpener, NoOpenerOnTheDesktopIsReported) {
  // Without a URL handler of its own the desktop's opener is asked; with none on PATH the
  // command says so and returns.
  TempDir bin;
  PathVariable path(bin.path().string());
  MessageBoxRecorder boxes;
  DesktopCommands::OpenSupportSite();
  // No message box means the desktop accepted the address by some way that does not need PATH, so
  // the failure cannot be produced here.
  if (boxes.boxes.empty()) GTEST_SKIP() << "this desktop opens URLs without a program on PATH";
  ExpectOneExclamation(boxes, platform::SupportUrl());
}

// Moves a file aside for a scope.
class FileAside {
 public:
  // aside_ is built from file_, not from the moved-from parameter, so file_ must stay declared
  // first. If the rename throws, the object was never constructed and its destructor does not try
  // to move anything back.
  explicit FileAside(fs::path file) : file_(std::move(file)), aside_(file_.string() + ".aside") {
    fs::rename(file_, aside_);
  }
  ~FileAside() { fs::rename(aside_, file_); }

 private:
  fs::path file_, aside_;
};

TEST(DesktopOpener, HelpWithNoProgramToShowItSaysWhereItIs) {
  // No URL handler of the test's own and an empty PATH: no xdg-open, nothing to show a file.
  TempDir cwd;
  WriteFile(cwd / HelpFiles::kTrayHelp, "<html>local</html>");
  CurrentDir cd(cwd.path());
  TempDir bin;
  PathVariable path(bin.path().string());
  const fs::path programCopy = HelpFiles::ProgramDir() / HelpFiles::kHelp;

  struct Case {
    const char* what;
    void (*command)();
    fs::path file;  // the copy that is there, or empty when none is
    const char* says;
  };
  const std::vector<Case> cases = {
      {"F1", &DesktopCommands::OpenHelp, programCopy, "找不到可以显示帮助文件的程序"},
      {"tray", &DesktopCommands::OpenTrayHelp, cwd / HelpFiles::kTrayHelp,
       "找不到可以显示帮助文件的程序"},
      // Really missing: the search is reported as before, not a missing program.
      {"F1, no file", &DesktopCommands::OpenHelp, {}, "找不到帮助文件 help.html，已查找:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled only for the case where the file must be missing. The destructor puts the file back
    // at the end of the round, also when GTEST_SKIP or an ASSERT leaves the test early.
    std::optional<FileAside> aside;
    if (c.file.empty()) aside.emplace(programCopy);
    // A new recorder in each round, so that the count of exactly one box applies to this case
    // alone.
    MessageBoxRecorder boxes;
    c.command();
    if (boxes.boxes.empty()) GTEST_SKIP() << "this desktop opens files without a program on PATH";
    ExpectOneExclamation(boxes, c.says);
    const std::string& text = boxes.boxes[0].text;
    EXPECT_EQ(text.find("无法打开帮助文件"), std::string::npos) << text;
    if (!c.file.empty()) {
      // The full path, on a line of its own, so it can be copied.
      ASSERT_TRUE(c.file.is_absolute());
      EXPECT_TRUE(text.ends_with("\n" + c.file.string())) << text;
    } else {
      // Both messages begin with 找不到, so the check looks for a longer piece that belongs to the
      // missing-program message.
      EXPECT_EQ(text.find("找不到可以显示"), std::string::npos) << text;
    }
  }
}

class SoundSettingsTest : public ::testing::Test {
 protected:
  TempDir bin;
  // Its initializer reads bin, so it must be declared after it. With this folder as the whole of
  // PATH, programs installed on the machine are not found and the fakes decide the outcome.
  PathVariable path{bin.path().string()};
  MessageBoxRecorder boxes;
};

TEST_F(SoundSettingsTest, FirstAvailableProgramIsStartedWithItsArguments) {
  struct Case {
    std::vector<std::string> onPath;
    std::string started;
    std::vector<std::string> args;
  };
  // The first three rows each drop the previous winner, which fixes the order of preference. In
  // the later rows xterm is listed first yet loses to the other terminal, and is used when it is
  // the only one.
  const std::vector<Case> cases = {
      {{"pavucontrol", "gnome-control-center", "x-terminal-emulator", "alsamixer"}, "pavucontrol", {}},
      {{"gnome-control-center", "x-terminal-emulator", "alsamixer"}, "gnome-control-center", {"sound"}},
      {{"x-terminal-emulator", "alsamixer"}, "x-terminal-emulator", {"-e", "alsamixer"}},
      // alsamixer in the first terminal there is, each with its own way to name the program.
      {{"xterm", "gnome-terminal", "alsamixer"}, "gnome-terminal", {"--", "alsamixer"}},
      {{"xterm", "konsole", "alsamixer"}, "konsole", {"-e", "alsamixer"}},
      {{"xterm", "xfce4-terminal", "alsamixer"}, "xfce4-terminal", {"-x", "alsamixer"}},
      {{"xterm", "alsamixer"}, "xterm", {"-e", "alsamixer"}},
  };
  for (const auto& c : cases) {
    // Removes the scripts of the last case, since an earlier favourite left here would win again,
    // along with any .args files.
    for (const auto& entry : fs::directory_iterator(bin.path())) fs::remove(entry.path());
    for (const auto& program : c.onPath) FakeProgram(bin.path(), program);
    DesktopCommands::OpenSoundSettings();
    auto args = WaitForArgs(bin.path(), c.started);
    ASSERT_TRUE(args) << c.started << " was not started";
    EXPECT_EQ(*args, c.args);
    EXPECT_TRUE(boxes.boxes.empty());
  }
}

TEST_F(SoundSettingsTest, WhatIsMissingIsNamed) {
  struct Case {
    std::vector<std::string> onPath;
    const char* says;     // part of the message
    const char* saysNot;  // a program the message must not ask for
  };
  const std::vector<Case> cases = {
      // A terminal without alsamixer is no use: alsamixer is what is missing.
      {{"x-terminal-emulator"}, "请安装 pavucontrol、gnome-control-center 或 alsamixer", nullptr},
      // alsamixer is there; a terminal to run it in is not.
      {{"alsamixer"}, "没有可以运行它的终端程序", "或 alsamixer"},
      {{}, "也没有终端程序", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    for (const auto& entry : fs::directory_iterator(bin.path())) fs::remove(entry.path());
    for (const auto& program : c.onPath) FakeProgram(bin.path(), program);
    // The recorder belongs to the fixture and lives through the whole loop, so the box of the
    // previous case has to be dropped.
    boxes.boxes.clear();
    DesktopCommands::OpenSoundSettings();
    ExpectOneExclamation(boxes, c.says);
    if (c.saysNot) {
      EXPECT_EQ(boxes.boxes[0].text.find(c.saysNot), std::string::npos);
    }
    // Nothing signals that a program was not started, so a wrongly started one is given a moment
    // to write its .args file before the check that there is none.
    testing_support::PumpFor(std::chrono::milliseconds(100));
    for (const auto& program : c.onPath) EXPECT_FALSE(fs::exists(bin / (program + ".args")));
  }
}

TEST_F(SoundSettingsTest, ProgramThatCannotStartIsReported) {
  // The script exists and is executable, so a search of PATH finds it; the failure comes when the
  // system tries to run it and its interpreter is missing.
  WriteFile(bin / "pavucontrol", "#!/nonexistent/interpreter\n");
  fs::permissions(bin / "pavucontrol", fs::perms::owner_all);
  DesktopCommands::OpenSoundSettings();
  ExpectOneExclamation(boxes, "pavucontrol");
}

TEST_F(SoundSettingsTest, ArgumentsArriveVerbatimAndNothingRuns) {
  FakeProgram(bin.path(), "pavucontrol");
  // Joining these into one command line and splitting it again would change them: "a b  c" would
  // lose its double space or fall apart, "*" could become file names, and "" would vanish.
  // Comparing the whole list also checks count and order.
  const std::vector<std::string> args = {
      "; touch " + (bin / "semicolon").string(),
      "$(touch " + (bin / "subst").string() + ")",
      "`touch " + (bin / "backtick").string() + "`",
      "a b  c", "*", "'quoted'", "\"dq\"", "", "--tab=1",
      "| touch " + (bin / "pipe").string(), "中文 参数",
  };
  int64_t pid = 0;
  ASSERT_TRUE(platform::StartProcess("pavucontrol", args, &pid));
  EXPECT_GT(pid, 0);
  auto got = WaitForArgs(bin.path(), "pavucontrol");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, args);
  for (const char* f : {"semicolon", "subst", "backtick", "pipe"}) EXPECT_FALSE(fs::exists(bin / f)) << f;
  // An unknown program is reported through the return value, and the pid argument may be left out.
  // FindProgram reports the same case with an empty string, and otherwise gives the full path.
  EXPECT_FALSE(platform::StartProcess("no-such-program", {}));
  EXPECT_EQ(platform::FindProgram("no-such-program"), "");
  EXPECT_EQ(platform::FindProgram("pavucontrol"), (bin / "pavucontrol").string());
}

}  // namespace

#include "DesktopCommandsTest.moc"
