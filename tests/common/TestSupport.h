#pragma once
// Helpers shared by the tests: running the Qt event loop, temporary folders, fixture paths and
// a recorder of message boxes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/desktop/MessageBox.h"

namespace testing_support {

// Processes events until pred() holds or the timeout passes; returns pred().
bool PumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Processes events for the given time.
void PumpFor(std::chrono::milliseconds duration);

std::filesystem::path SourceDir();  // tests/ in the source tree
std::filesystem::path BinaryDir();  // tests/ in the build tree

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The notice of gaps at the end of a take. The unpaced file test devices drop input whenever no
// buffer is queued, so tests on them that are not about gaps set it aside with `ignore`.
bool IsGapNotice(const platform::MessageBoxRequest& box);

// Records every message box while alive and answers with `answer` (IDOK, IDYES, IDNO).
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = platform::IDOK);
  ~MessageBoxRecorder();
  std::vector<platform::MessageBoxRequest> boxes;
  int answer;
  // Boxes this holds for go to `ignored` instead of `boxes` (answered the same way).
  std::function<bool(const platform::MessageBoxRequest&)> ignore;
  std::vector<platform::MessageBoxRequest> ignored;

 private:
  platform::MessageBoxHandler previous_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// The file size limit of this process, lowered while alive: writes past it fail as on a full disk
// (SIGXFSZ is ignored from then on, as the program does).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
};

}  // namespace testing_support
