// SIGTERM, SIGINT and SIGHUP end the program as a close of its window: the recording stops,
// the file is complete, the process exits normally. The window runs in a child process (the
// test binary again) under an event loop, as in the program.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/process/CloseOnSignal.h"
#include "app/Form1.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using form1_test::ChooseDevice;
using form1_test::Control;
using form1_test::Q;
using form1_test::ReadWav;

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr char kChildPath[] = "VEMORRA_SIGNAL_CHILD";
constexpr char kChildMode[] = "VEMORRA_SIGNAL_MODE";

std::filesystem::path ReadyMarker(const std::filesystem::path& file) {
  return file.string() + ".ready";
}

// The child: the window with the file device, recording or not, waits in its event loop.
TEST(Form1SignalChild, RunsUntilASignal) {
  const char* path = std::getenv(kChildPath);
  if (!path) GTEST_SKIP() << "runs in the child of Form1Signal";
  ASSERT_TRUE(kAlsaConfig);
  const std::string mode = std::getenv(kChildMode);
  // In "box" mode a real message box stays open when the signal comes.
  std::optional<testing_support::MessageBoxRecorder> boxes;
  if (mode != "box") boxes.emplace();
  if (boxes) boxes->ignore = testing_support::IsGapNotice;
  Form1 form;
  CloseOnSignal closer(form);
  ASSERT_TRUE(closer.active());
  form.setFileDialog([&](QWidget*, const QString&) { return QString::fromUtf8(path); });
  ASSERT_TRUE(ChooseDevice(form, capture_test::kFileDeviceName));
  if (mode != "box") Control<QPushButton>(form, "cmdBrowse")->click();
  if (mode == "box") {
    // Start without a path: "没有指定输出文件!" waits for its button.
    QTimer::singleShot(0, &form, [&] { Control<QPushButton>(form, "cmdDo")->click(); });
  } else if (mode != "idle") {
    Control<QPushButton>(form, "cmdDo")->click();
    ASSERT_EQ(Control<QPushButton>(form, "cmdDo")->text(), Q("停止录音"));
  }
  // With a dialog open: the effects settings stay usable while recording.
  if (mode == "dialog")
    QTimer::singleShot(0, &form, [&] { Control<QPushButton>(form, "cmdFXOpts")->click(); });
  QTimer ready;
  ready.setInterval(10);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if ((mode == "dialog" || mode == "box") && !QApplication::activeModalWidget()) return;
    std::ofstream(ReadyMarker(path)) << "ready";
    ready.stop();
  });
  ready.start();

  QEventLoop loop;
  bool unloaded = false;
  QObject::connect(&form, &Form1::unloaded, &loop, [&] {
    unloaded = true;
    loop.quit();
  }, Qt::QueuedConnection);
  loop.exec();
  EXPECT_TRUE(unloaded);
  if (boxes) {
    EXPECT_TRUE(boxes->boxes.empty());
  }
}

// Waits for the child's end; a child that does not end is killed and reported.
std::optional<int> WaitForExit(pid_t child) {
  int status = 0;
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

TEST(Form1Signal, EndsLikeAClosedWindowAndCompletesTheFile) {
  if (std::getenv(kChildPath)) GTEST_SKIP();
  struct Case {
    int signal;
    const char* mode;  // idle, record, dialog (recording), box (a message box, not recording)
  } cases[] = {{SIGTERM, "record"}, {SIGINT, "dialog"}, {SIGHUP, "record"},
               {SIGTERM, "idle"},   {SIGHUP, "box"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.mode);
    testing_support::TempDir dir;
    const auto file = dir / "take.wav";
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv(kChildPath, file.c_str(), 1);
      setenv(kChildMode, c.mode, 1);
      execl("/proc/self/exe", "test_app_form1", "--gtest_filter=Form1SignalChild.*",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool recording = std::string(c.mode) == "record" || std::string(c.mode) == "dialog";
    bool ready = false;
    for (int i = 0; i < 2000 && !ready; ++i) {
      std::error_code ec;
      ready = std::filesystem::exists(ReadyMarker(file)) &&
              (!recording || std::filesystem::file_size(file, ec) > 100000);
      if (!ready) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ready) << "the child did not get ready";
    kill(child, c.signal);
    const auto status = WaitForExit(child);
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "the child's checks failed";
    if (!recording) {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    // The header describes everything that reached the file.
    auto wav = ReadWav(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->dataSize, wav->data.size());
    EXPECT_EQ(wav->riffSize, std::filesystem::file_size(file) - 8);
    EXPECT_GT(wav->data.size(), 100000u);
  }
}

}  // namespace
