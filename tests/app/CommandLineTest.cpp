// The command line of the real program: takes of a given length, remote start and stop of the
// running instance over its socket, lists, help and bad arguments.
#include <QProcess>
#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/process/CommandLine.h"
#include "app/process/SingleInstance.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using form1_test::Q;
using form1_test::ReadWav;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

// Runs the built program as a child process and judges it by exit code, output and the WAV files
// it leaves. The Program fixture gives each test a temporary folder holding the audio fixture and
// a private runtime folder, so that the control socket cannot meet one of the user's own session.
// Run waits for a short-lived invocation to end, while Start leaves a window running for later
// invocations to command. The last two tests need no child: they call CommandLine::ParseDuration
// and SingleInstance directly, the latter with the runtime folder switched in this process's own
// environment.
const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
// 16-bit stereo at 44.1 kHz: 44100 frames of 4 bytes, 176400 bytes a second.
constexpr int64_t kBytesPerSec = 44100 * 4;
// How far a timed take may miss its length, either way: about 58 ms at kBytesPerSec, but about 232
// ms for 22050 Hz mono.
constexpr int64_t kBufferBytes = 10240;

// A code of -1 means the program crashed or had to be killed, which no test can mistake for the 0,
// 1 or 2 it expects.
struct Result {
  int code = -1;
  QString out, err;
};

// Runs the program with its own runtime folder (so its socket is the test's own) and the file
// device's fixture.
class Program : public ::testing::Test {
 protected:
  // The environment is copied and changed for the children only; this process keeps its own
  // XDG_RUNTIME_DIR. The offscreen platform lets the program's windows exist without a display.
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
    std::filesystem::create_directory(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((dir / "run").string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  // Covers only the member instance; a test that starts another long-running process ends it
  // itself.
  void TearDown() override {
    if (instance.state() != QProcess::NotRunning) {
      instance.kill();
      instance.waitForFinished(5000);
    }
  }
  void Start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VEMORRA_PROGRAM), args);
  }
  // Blocks until the program exits or the time is up. On a timeout the output is dropped and the
  // untouched Result, code -1, comes back, so a program that stays open fails its test instead of
  // hanging it.
  Result Run(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    Start(p, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // exitCode means nothing after a crash, so a crash is turned into -1 here.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  QString Path(const char* name) { return QString::fromStdString((dir / name).string()); }

  // Declared before the process so that it is destroyed after it: the folder outlives the program
  // writing into it.
  TempDir dir;
  QProcessEnvironment env;
  QProcess instance;  // a running window, killed at the end of the test
};

TEST_F(Program, RecordForADurationHiddenWritesThatLengthAndExits) {
  const Result r = Run({QStringLiteral("--record"), Path("two.wav"), QStringLiteral("--duration"),
                        QStringLiteral("2s"), QStringLiteral("--hidden"), QStringLiteral("--device"),
                        QString::fromUtf8(capture_test::kFileDeviceName)});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  auto wav = ReadWav(dir / "two.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->samplesPerSec, 44100u);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  // Two seconds are 352800 bytes, so 342560 to 363040 pass.
  EXPECT_LE(std::abs(int64_t(wav->data.size()) - 2 * kBytesPerSec), kBufferBytes);
}

TEST_F(Program, RateMonoAndFormatReachTheFile) {
  const Result r = Run({QStringLiteral("--record"), Path("mono.wav"), QStringLiteral("--duration"),
                        QStringLiteral("1s"), QStringLiteral("--hidden"), QStringLiteral("--device"),
                        QString::fromUtf8(capture_test::kFileDeviceName), QStringLiteral("--rate"),
                        QStringLiteral("22050"), QStringLiteral("--mono")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  auto wav = ReadWav(dir / "mono.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->samplesPerSec, 22050u);
  // One second of 16-bit mono at 22050 Hz is 44100 bytes, a quarter of what the default format
  // would give.
  EXPECT_LE(std::abs(int64_t(wav->data.size()) - 22050 * 2), kBufferBytes);
}

TEST_F(Program, ToggleFromASecondProcessStartsAndStopsTheRunningInstance) {
  // A socket left behind by an instance that crashed answers nobody and is replaced.
  { std::ofstream(dir / "run" / "vemorra-control") << "stale"; }
  // With no instance to answer, a remote command fails with code 1 and a message; it does not
  // start a window of its own.
  const Result none = Run({QStringLiteral("--toggle")});
  EXPECT_EQ(none.code, 1);
  EXPECT_FALSE(none.err.isEmpty());
  EXPECT_EQ(Run({QStringLiteral("--stop")}).code, 1);

  // Without --record the window opens idle, with the path only filled in, so the file can appear
  // only through a remote command.
  Start(instance, {QStringLiteral("--hidden"), QStringLiteral("--device"),
                   QString::fromUtf8(capture_test::kFileDeviceName), Path("remote.wav")});
  ASSERT_TRUE(instance.waitForStarted());
  // Ready once it answers; a stop while idle changes nothing.
  ASSERT_TRUE(PumpUntil([&] { return Run({QStringLiteral("--stop")}).code == 0; }, std::chrono::seconds(30)));
  EXPECT_FALSE(std::filesystem::exists(dir / "remote.wav"));

  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code ec;
    // On an error file_size returns the largest possible value, which would pass the size test;
    // !ec keeps a file that does not exist yet from counting as a long one.
    return std::filesystem::file_size(dir / "remote.wav", ec) > 200000 && !ec;
  }));
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  // Stopped: the header describes the whole file, and it grows no more.
  ASSERT_TRUE(PumpUntil([&] {
    // Polled because the command's answer may come before the file is completed. The test for more
    // than 0 keeps an empty take from passing as a finished one.
    auto wav = ReadWav(dir / "remote.wav");
    return wav && wav->dataSize == wav->data.size() && wav->dataSize > 0;
  }));
  const auto size = std::filesystem::file_size(dir / "remote.wav");
  testing_support::PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(std::filesystem::file_size(dir / "remote.wav"), size);
  // A remote stop ends the take and not the program, which still answers the next command.
  EXPECT_EQ(instance.state(), QProcess::Running);
  EXPECT_EQ(Run({QStringLiteral("--stop")}).code, 0);

  // A second window started by hand leaves the socket to the first: commands still go there.
  QProcess second;
  Start(second, {QStringLiteral("--hidden"), QStringLiteral("--device"),
                 QString::fromUtf8(capture_test::kFileDeviceName), Path("second.wav")});
  ASSERT_TRUE(second.waitForStarted());
  // A fixed wait, since polling with --stop would not show when the second window is up: the first
  // one answers it.
  testing_support::PumpFor(std::chrono::milliseconds(1500));
  std::filesystem::remove(dir / "remote.wav");  // no overwrite question for the next take
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  EXPECT_TRUE(PumpUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(dir / "remote.wav", ec) > 200000 && !ec;
  }));
  EXPECT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  // Together with the growth of remote.wav this shows which window obeyed: had the second taken
  // the toggle, its own file would exist.
  EXPECT_FALSE(std::filesystem::exists(dir / "second.wav"));
  second.kill();
  second.waitForFinished(5000);
}

TEST_F(Program, BadArgumentsExit2AndStartNothing) {
  const QString device = QString::fromUtf8(capture_test::kFileDeviceName);
  // Malformed and out-of-range values, options that exclude each other, --duration without
  // --record, and names or folders that do not exist. --hidden is appended to each below, so the
  // last case gives --device an option where its value belongs.
  const QStringList cases[] = {
      {QStringLiteral("--bogus")},
      {QStringLiteral("--rate"), QStringLiteral("abc")},
      {QStringLiteral("--rate"), QStringLiteral("0")},
      {QStringLiteral("--rate"), QStringLiteral("96001")},
      {QStringLiteral("--record"), QStringLiteral("--duration"), QStringLiteral("5x")},
      {QStringLiteral("--record"), QStringLiteral("--duration"), QStringLiteral("0s")},
      {QStringLiteral("--duration"), QStringLiteral("2s")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("No such device")},
      {QStringLiteral("--record"), QStringLiteral("--format"), QStringLiteral("No such format")},
      {QStringLiteral("--stop"), QStringLiteral("--toggle")},
      {QStringLiteral("--toggle"), QStringLiteral("--record")},
      {QStringLiteral("--list-devices"), QStringLiteral("--record")},
      {QStringLiteral("--record"), QStringLiteral("a.wav"), QStringLiteral("b.wav")},
      {QStringLiteral("--record"), QStringLiteral("/no/such/folder/x.wav")},
      {QStringLiteral("--record"), QStringLiteral("--device")},
  };
  for (const QStringList& args : cases) {
    QStringList full = args;
    full << QStringLiteral("--hidden");
    // A case wrongly accepted would leave a window or a take running; the 20 seconds then end it
    // with -1, which fails the check for 2.
    const Result r = Run(full, 20000);
    EXPECT_EQ(r.code, 2) << full.join(u' ').toStdString();
    // Errors belong on stderr, under the program's name, and stdout stays empty so that a script
    // reading it gets no message as data.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vemorra: "))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "vemorra-control"));  // none ever listened
  EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
}

TEST_F(Program, ListsAndHelp) {
  const Result devices = Run({QStringLiteral("--list-devices")});
  ASSERT_EQ(devices.code, 0);
  // Compares whole lines, so the device name must stand alone on its line, ready to be passed to
  // --device.
  EXPECT_TRUE(devices.out.split(u'\n').contains(QString::fromUtf8(capture_test::kFileDeviceName)));
  const Result formats = Run({QStringLiteral("--list-formats")});
  ASSERT_EQ(formats.code, 0);
  // The output ends in a newline, which would otherwise give an empty last entry.
  const QStringList lines = formats.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  // Every listed format is taken back by --format.
  const Result mp3 = Run({QStringLiteral("--list-formats"), QStringLiteral("--rate"), QStringLiteral("22050")});
  ASSERT_EQ(mp3.code, 0);
  EXPECT_TRUE(mp3.out.contains(QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo\n")));
  const Result take = Run({QStringLiteral("--record"), Path("fmt.wav"), QStringLiteral("--duration"),
                           QStringLiteral("1s"), QStringLiteral("--hidden"), QStringLiteral("--device"),
                           QString::fromUtf8(capture_test::kFileDeviceName), QStringLiteral("--format"),
                           lines.front()});
  EXPECT_EQ(take.code, 0) << lines.front().toStdString() << take.err.toStdString();
  EXPECT_TRUE(ReadWav(dir / "fmt.wav"));
  // The window's own name of its first format is taken as well.
  const Result shown = Run({QStringLiteral("--record"), Path("shown.wav"), QStringLiteral("--duration"),
                            QStringLiteral("1s"), QStringLiteral("--hidden"), QStringLiteral("--device"),
                            QString::fromUtf8(capture_test::kFileDeviceName), QStringLiteral("--format"),
                            QStringLiteral("PCM - 44.1 kHz 16 Bit Stereo")});
  EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
  auto wav = ReadWav(dir / "shown.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->formatTag, 1);
  EXPECT_EQ(wav->channels, 2);
  // Exact here, with no allowance of a buffer: a one-second take must hold 176400 bytes.
  EXPECT_EQ(wav->dataSize, uint32_t(kBytesPerSec));

  const Result help = Run({QStringLiteral("--help")});
  ASSERT_EQ(help.code, 0);
  // Chinese and English texts are both looked for, as the help carries the two languages whatever
  // the locale.
  for (const char* text : {"--record", "--duration", "--list-devices", "--toggle", "显示本帮助",
                           "Show this help", "单声道", "Mono", "--version",
                           "Vemorra " VEMORRA_PROJECT_VERSION " sound recorder"})
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
  const Result version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, QStringLiteral("vemorra " VEMORRA_PROJECT_VERSION "\n"));
}

// A bare number counts as seconds, units may be in either case and must run from large to small:
// "1h5s" is 3600000 + 5000 = 3605000 ms, while "1m1h" is refused.
TEST(CommandLine, Durations) {
  const struct {
    const char* text;
    int64_t ms;  // 0: refused
  } cases[] = {{"1h30m", 5400000}, {"90m", 5400000}, {"2s", 2000},  {"45", 45000},
               {"1h5s", 3605000},  {"2H", 7200000},  {"", 0},       {"0s", 0},
               {"5x", 0},          {"1m1h", 0},      {"-3s", 0},    {"101h", 0},
               {"1.5h", 0},        {"h", 0}};
  for (const auto& c : cases) {
    const auto ms = CommandLine::ParseDuration(QString::fromUtf8(c.text));
    // An empty result is compared as 0, so the refused cases need no branch of their own.
    EXPECT_EQ(ms.value_or(0), c.ms) << c.text;
  }
}

}  // namespace

// The control socket itself: the user's alone, one listener per name, and only known commands
// reach the window.
TEST(ControlSocket, AnswersKnownCommandsOnlyAndIsTheUsersAlone) {
  // Listens and sends within this one process, so the runtime folder has to be switched before
  // Listen and given back at the end for the tests that follow.
  testing_support::TempDir run;
  std::filesystem::permissions(run.path(), std::filesystem::perms::owner_all);
  const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString(run.path().string())));
  {
    SingleInstance first;
    QStringList received;
    QObject::connect(&first, &SingleInstance::commandReceived, [&](const QString& c) { received << c; });
    ASSERT_TRUE(first.Listen());
    const auto socket = std::filesystem::status(run / "vemorra-control");
    EXPECT_EQ(socket.type(), std::filesystem::file_type::socket);
    // Read and write for the owner and nothing for group or others, that is mode 0600.
    EXPECT_EQ(socket.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.path()), {}), 1);  // no folder left
    SingleInstance second;
    EXPECT_FALSE(second.Listen());

    // Send blocks for the answer, which the listener gives from this thread's event loop.
    const auto send = [](const char* command) {
      // Capturing the bare pointer is sound because get below waits for Send to return, and a
      // caller's temporary string lives until the whole call is over.
      auto answer = std::async(std::launch::async, [command] { return SingleInstance::Send(command); });
      EXPECT_TRUE(testing_support::PumpUntil(
          [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
      return answer.get();
    };
    EXPECT_EQ(send("format the disk"), SingleInstance::SendResult::NoAnswer);
    // An overlong command is refused like an unknown one.
    EXPECT_EQ(send(std::string(200, 'x').c_str()), SingleInstance::SendResult::NoAnswer);
    EXPECT_EQ(send("toggle"), SingleInstance::SendResult::Ok);
    EXPECT_EQ(send("stop"), SingleInstance::SendResult::Ok);
    // Gives a refused command time to turn up late, so that the comparison below would catch it.
    testing_support::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(received, (QStringList{QStringLiteral("toggle"), QStringLiteral("stop")}));
  }
  EXPECT_FALSE(std::filesystem::exists(run / "vemorra-control"));  // gone with its listener
  // A null QByteArray means the variable was not set at all, which differs from set but empty;
  // each state is restored as it was.
  if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  else qputenv("XDG_RUNTIME_DIR", old);
}
