/*
 * Drives a real Form1 from tests and collects what it produces. TestWindow answers the Save As
 * dialog and sits between the recorder and the take, so captured bytes can later be compared with
 * a file parsed by ReadWav. Modal dialogs block their caller, so ModalWatcher and OnNextDialog
 * work them from timers that fire inside the dialog's own event loop. Faces gathers boxes, tray
 * notes and standard error while it lives; ExpectShownOnce then checks them against one expected
 * failure. RunChildTest reruns a single test in a fresh process, where a file size limit cannot
 * touch the parent.
 */
#include "tests/app/Form1Support.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/Form1.h"
#include "app/Reporter.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "platform/system/EventLog.h"
#include "tests/common/TestSupport.h"

namespace form1_test {

ModalWatcher::ModalWatcher() {
  timer_.setInterval(10);
  // The timer keeps firing in the nested event loop of an open dialog, so reject() here lets the
  // blocked call return. A modal widget that is no QDialog is left open and not recorded.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      titles << dialog->windowTitle();
      dialog->reject();
    }
  });
  timer_.start();
}

namespace {
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian, as RIFF stores numbers: 24 08 00 00 in hex gives 0x824, or 2084. The top byte
  // is widened first because shifting an int by 24 would reach its sign bit. The caller makes sure
  // that four bytes are there.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
}  // namespace

bool ChooseDevice(Form1& form, const char* name) {
  // The list is filled by the device scan, so a lookup before it ends could miss a device that
  // exists.
  form.AwaitDeviceList();
  auto* cboDev = Control<QComboBox>(form, "cboDev");
  const int device = cboDev->findText(QString::fromUtf8(name));
  if (device < 0) return false;
  cboDev->setCurrentIndex(device);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is sent by hand.
  emit cboDev->activated(device);
  return true;
}

TestWindow::TestWindow() : form(std::make_unique<Form1>()) {
  form->setFileDialog([this](QWidget*, const QString& filter) {
    filters << filter;
    return chosen;
  });
  // The tap: the engine's buffers go to the take as they would, and are kept on the way.
  form->clsRecorder().setGotDataHandler([this](std::span<int16_t> buffer, int32_t length) {
    TakeController& take = form->take();
    // Read before GotData runs, so both copies judge the buffer by the state it arrived in.
    const bool recording = take.IsRecording();
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    // The length counts bytes, not samples, hence the byte pointer: 1024 samples come with a
    // length of 2048.
    if (recording) delivered.insert(delivered.end(), bytes, bytes + length);
    const uint64_t lostBefore = take.LostInputBytes();
    take.GotData(buffer, length);
    // A buffer is kept whole or not at all: if the take's loss counter moved during GotData, none
    // of its bytes are added.
    if (recording && take.LostInputBytes() == lostBefore) kept.insert(kept.end(), bytes, bytes + length);
  });
}

TestWindow::~TestWindow() = default;

void TestWindow::ChoosePath(const std::filesystem::path& path) {
  chosen = QString::fromStdString(path.string());
  W<QPushButton>("cmdBrowse")->click();
}

bool TestWindow::Recording() { return W<QPushButton>("cmdDo")->text() == Q("停止录音"); }

bool TestWindow::RecordAtLeast(int64_t bytes, const std::filesystem::path& file) {
  return testing_support::PumpUntil([&] {
    std::error_code ec;
    // On an error, such as a file not yet created, file_size returns the largest value, which
    // would pass the comparison; the error code has to be tested as well.
    return std::filesystem::file_size(file, ec) >= uint64_t(bytes) && !ec;
  });
}

namespace {
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  // Matches do not overlap: "aa" is found once in "aaa". The needle must not be empty, or the
  // search would stay in place.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}
}  // namespace

Faces::Faces()
    : previous_(platform::SetNotifyIconMessageHandler(
          [this](const std::string& title, const std::string& text) { notes.emplace_back(title, text); })) {
  std::fflush(stderr);
  // Redirecting descriptor 2 itself also catches text that libraries write without going through
  // this program's streams. The duplicate keeps the old target for the destructor.
  savedStderr_ = dup(2);
  const int file = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
}

Faces::~Faces() {
  // Pending text has to reach the temporary file before descriptor 2 points back to the old
  // target.
  std::fflush(stderr);
  dup2(savedStderr_, 2);
  close(savedStderr_);
  platform::SetNotifyIconMessageHandler(previous_);
}

std::string Faces::Stderr() const {
  std::fflush(stderr);
  std::ostringstream text;
  text << std::ifstream(dir_ / "stderr").rdbuf();
  return text.str();
}

int Faces::Boxes(const std::string& text) const {
  int n = 0;
  // Counts boxes, not occurrences: a box that holds the text twice adds one, whereas Lines would
  // count two.
  for (const auto& box : boxes.boxes) n += box.text.find(text) != std::string::npos;
  return n;
}

int Faces::Notes(const std::string& text) const {
  int n = 0;
  for (const auto& [title, body] : notes) n += body.find(text) != std::string::npos;
  return n;
}

int Faces::Lines(const std::string& text) const { return Count(Stderr(), text); }

const char* FaceName(Face face) {
  switch (face) {
    case Face::Box: return "box";
    case Face::Tray: return "tray";
    case Face::Stderr: return "stderr";
  }
  return "";
}

FacedWindow::FacedWindow(Face face) {
  if (face == Face::Tray) window.form->hide();
  if (face == Face::Stderr) window.form->reporter().setCommandLine(true);
  // Waits for the window to be hidden for the tray face and visible for the other two.
  testing_support::PumpUntil([&] { return window.form->isVisible() == (face != Face::Tray); });
}

TakeController& FacedWindow::take() { return window.form->take(); }

void ExpectShownOnce(Face face, const Faces& seen, const Expected& e, int exitCode) {
  SCOPED_TRACE(FaceName(face));
  // The hook's log line names its owner and routine, as its detail does.
  const std::string logged = e.kind == TakeErrorKind::HookFailed ? e.detail : e.text;
  int lines = 0;
  for (const auto& event : platform::RecentEvents()) lines += event.text.find(logged) != std::string::npos;
  EXPECT_EQ(lines, 1);
  switch (face) {
    case Face::Box:
      // A failed ASSERT leaves only this function; the calling test goes on.
      ASSERT_EQ(seen.Boxes(e.text), 1);
      for (const auto& box : seen.boxes.boxes) {
        if (box.text.find(e.text) == std::string::npos) continue;
        EXPECT_EQ(box.text, e.text);
        EXPECT_EQ(box.title, e.title);
        EXPECT_EQ(box.type, e.kind == TakeErrorKind::HookFailed ? platform::MB_ICONWARNING : platform::MB_ICONEXCLAMATION);
        EXPECT_NE(box.detail.find(e.detail), std::string::npos) << box.detail;
      }
      EXPECT_EQ(seen.Notes(e.text), 0);
      break;
    case Face::Tray:
      ASSERT_EQ(seen.Notes(e.text), 1);
      for (const auto& [title, text] : seen.notes)
        if (text.find(e.text) != std::string::npos) {
          EXPECT_EQ(title, e.title);
          EXPECT_NE(text.find(e.detail), std::string::npos) << text;
        }
      EXPECT_EQ(seen.Boxes(e.text), 0);
      break;
    case Face::Stderr:
      EXPECT_EQ(seen.Lines("vemorra: " + e.text), 1) << seen.Stderr();
      EXPECT_EQ(seen.Lines(e.detail), 1) << seen.Stderr();
      EXPECT_EQ(seen.Boxes(e.text), 0);
      // The take goes on without its second source: that alone is no failed take.
      EXPECT_EQ(exitCode, e.kind == TakeErrorKind::SecondSourceLost ? 0 : 1);
      break;
  }
  if (face != Face::Stderr) {
    EXPECT_EQ(seen.Lines(e.text), 0) << seen.Stderr();
  }
}

std::optional<WavFile> ReadWav(const std::filesystem::path& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  WavFile wav;
  wav.riffSize = U32(bytes, 4);
  size_t at = 12;
  bool haveFmt = false;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = U32(bytes, at + 4);
    // The fields read below lie in the first 16 bytes of the chunk's body, so a shorter remainder
    // is not read.
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
      wav.formatTag = U16(bytes, at + 8);
      wav.channels = U16(bytes, at + 10);
      wav.samplesPerSec = U32(bytes, at + 12);
      haveFmt = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      wav.dataSize = size;
      // Takes everything up to the end of the file, whatever the header's size says, so a test can
      // compare the two. A data chunk ahead of any format chunk yields nothing.
      wav.data.assign(bytes.begin() + at + 8, bytes.end());
      return haveFmt ? std::optional<WavFile>(wav) : std::nullopt;
    }
    // Chunks are padded to an even length: a body of 5 bytes advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

void OnNextDialog(std::function<void(QDialog&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // Stopped before acting, so an event loop run by the action cannot fire it again. The timer
      // is inside its own signal here, so its deletion is deferred.
      poll->stop();
      poll->deleteLater();
      act(*dialog);
    }
  });
  poll->start(10);
}

int RunChildTest(const char* filter, const char* pathVariable, const std::filesystem::path& path,
                 std::optional<uint64_t> fileLimit) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // An ignored signal and the file size limit both survive execl, so they hold for the test run
    // in the new program image.
    signal(SIGXFSZ, SIG_IGN);  // a short write, not a killed process
    if (fileLimit) {
      rlimit limit{static_cast<rlim_t>(*fileLimit), static_cast<rlim_t>(*fileLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv(pathVariable, path.c_str(), 1);
    const std::string gtestFilter = std::string("--gtest_filter=") + filter;
    execl("/proc/self/exe", "vemorra-test-child", gtestFilter.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. Plain exit would run the parent's exit handlers and flush its
    // copied buffers a second time.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace form1_test
