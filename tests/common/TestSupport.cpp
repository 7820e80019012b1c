/*
 * Runs the Qt event loop for tests and puts process-wide state back when helper objects go. The
 * pumping functions process events in short slices with a sleep between, so messages posted by
 * other threads get handled on the calling one. The message box recorder and the file size limit
 * each save the previous setting on construction and restore it on destruction, so nested ones
 * must end in reverse order.
 */
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    // Asks once more, so a condition met during the last slice still counts.
    if (timer.elapsed() > timeout.count()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < duration.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

std::filesystem::path SourceDir() { return VEMORRA_TEST_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return VEMORRA_TEST_BINARY_DIR; }

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vemorra-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
  // buffer.
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool IsGapNotice(const platform::MessageBoxRequest& box) { return box.text.rfind("录音中有 ", 0) == 0; }

MessageBoxRecorder::MessageBoxRecorder(int a) : answer(a) {
  // The answer is read when a box appears, so a test may change it between boxes.
  previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
    (ignore && ignore(r) ? ignored : boxes).push_back(r);
    return answer;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::SetMessageBoxHandler(std::move(previous_)); }

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // As the program does from its start: a library's write past the limit (libpulse sizing its
  // memory pool, in a test run alone) fails instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &old_);
  rlimit limit = old_;
  // Only the soft limit is lowered; keeping the hard one lets the destructor raise it again.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

}  // namespace testing_support
