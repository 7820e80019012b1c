// A take the command line asked for, run by the take controller with no window shown at all: it
// watches for a quiet device and for the free space left as a take in a shown window does.
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "app/CommandLineTake.h"
#include "app/Reporter.h"
#include "app/process/CommandLine.h"
#include "app/process/SingleInstance.h"
#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/EventLog.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using namespace std::chrono_literals;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

TEST(CommandLineTake, WithNoWindowShownWatchesAQuietDeviceAndTheFreeSpace) {
  ASSERT_TRUE(kAlsaConfig);
  capture_test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << "PulseAudio daemon did not start";
  ASSERT_TRUE(pulse.PlayTone(15));
  TempDir dir;
  // A small file system: at the take's pace it lasts less than the five minutes that are warned of.
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") == 0;
  struct Unmount {
    std::filesystem::path at;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{small, mounted};

  CommandLine commandLine({QStringLiteral("vemorra"), QStringLiteral("--record"),
                           QString::fromStdString((small / "take.wav").string()), QStringLiteral("--hidden"),
                           QStringLiteral("--device"), QString::fromUtf8(capture_test::kPulseDeviceName)});
  ASSERT_FALSE(commandLine.EarlyExit());
  QWidget nobody;  // never shown: the reporter has no window a person sees
  Reporter reporter(nobody, 0);
  TakeController take;
  reporter.Follow(take);
  CommandLineTake cli(commandLine, take, reporter);
  platform::ClearRecentEvents();
  ASSERT_FALSE(cli.Begin());
  ASSERT_TRUE(take.IsRecording());

  if (mounted) {
    EXPECT_TRUE(PumpUntil([&] { return !take.Watch().SizeNote().empty(); }, 10s));
    const std::string note = take.Watch().SizeNote();
    EXPECT_EQ(note.rfind(" (剩余空间约 ", 0), 0u) << note;
    EXPECT_TRUE(note.ends_with(" 分钟)")) << note;
  } else {
    std::cout << "no tmpfs could be mounted here: the free space is not looked at\n";
  }

  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 500; }));
  ::kill(static_cast<pid_t>(pulse.pid()), SIGSTOP);
  const bool quiet = PumpUntil([&] { return take.Watch().Quiet(); }, 10s);
  ::kill(static_cast<pid_t>(pulse.pid()), SIGCONT);
  ASSERT_TRUE(quiet);
  EXPECT_NE(take.Watch().LengthNote().find(" 设备无响应"), std::string::npos);
  bool logged = false;
  for (const auto& e : platform::RecentEvents()) logged |= e.text == "capture device delivers no data";
  EXPECT_TRUE(logged);
  take.Stop();
  EXPECT_EQ(cli.ExitCode(), 0);
}

// A stop from another invocation while the disk stalls: capture stops and the answer comes at once,
// without the window's thread waiting on the disk; the file is completed once the disk goes on.
TEST(CommandLineTake, AStopDuringAWriteStallIsAnsweredAtOnce) {
  ASSERT_TRUE(kAlsaConfig);
  TempDir dir;
  capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
  std::filesystem::create_directory(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  // The control socket in a runtime folder of the test's own, the user's own given back after.
  struct Runtime {
    QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    ~Runtime() {
      if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
      else qputenv("XDG_RUNTIME_DIR", old);
    }
  } runtime;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir / "run").string()));
  // One write stalls at the test's word, until the test lets it go (ten seconds at most); the
  // take, made after, is gone before these are.
  std::promise<void> letGo;
  const std::shared_future<void> goOn = letGo.get_future().share();
  std::atomic<bool> stall{false}, stalled{false};
  QWidget nobody;
  Reporter reporter(nobody, 0);
  TakeController take;
  reporter.Follow(take);
  std::optional<TakeError> ended;
  QObject::connect(&take, &TakeController::takeEnded, [&](const TakeError& error, const QString&) { ended = error; });
  SingleInstance instance;
  ASSERT_TRUE(instance.Listen());
  CommandLineTake::Obey(instance, take, reporter, [] { return TakeSettings{}; });
  take.Encoder().setBeforeWriteForTesting([&] {
    if (!stall.exchange(false)) return;
    stalled = true;
    goOn.wait_for(10s);
  });
  TakeSettings s;
  s.device = capture_test::FindDevice(take.Recorder(), capture_test::kFileDeviceName);
  s.deviceName = capture_test::kFileDeviceName;
  s.outputPath = (dir / "stalled.wav").string();
  ASSERT_FALSE(take.Start(s));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 300; }));
  stall = true;
  ASSERT_TRUE(PumpUntil([&] { return stalled.load(); }));

  auto answer = std::async(std::launch::async, [] { return SingleInstance::Send(QStringLiteral("stop")); });
  const bool answered = PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 5s);
  const bool stillStalled = !ended.has_value();
  letGo.set_value();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get(), SingleInstance::SendResult::Ok);
  EXPECT_FALSE(take.IsRecording());
  EXPECT_TRUE(stillStalled) << "the file cannot be complete while the disk stalls";
  ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }));
  EXPECT_FALSE(*ended) << ended->FullText();
  const std::vector<uint8_t> file = testing_support::ReadFileBytes(s.outputPath);
  const auto [offset, size] = capture_test::DataChunk(file);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(offset + size, file.size()) << "the header says what the file holds";
}

}  // namespace
