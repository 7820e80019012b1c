// The command line of the real program: takes of a given length, remote start and stop of the
// running instance over its socket, lists, help and bad arguments.
#include <QProcess>
#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include "app/process/CommandLine.h"
#include "app/process/SingleInstance.h"
#include "app/take/LabelFile.h"
#include "encoding/CueChunk.h"
#include "encoding/EncoderWAV.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using form1_test::Q;
using form1_test::ReadWav;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr int64_t kBytesPerSec = 44100 * 4;
constexpr int64_t kBufferBytes = 10240;

struct Result {
  int code = -1;
  QString out, err;
};

// Runs the program with its own runtime folder (so its socket is the test's own) and the file
// device's fixture.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
    std::filesystem::create_directory(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((dir / "run").string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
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
  Result Run(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    Start(p, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  QString Path(const char* name) { return QString::fromStdString((dir / name).string()); }
  // Runs the program with arguments of any bytes, as a shell hands them over (QProcess takes text).
  Result RunBytes(const std::vector<std::string>& args) {
    std::vector<std::string> environment;
    for (const QString& entry : env.toStringList()) environment.push_back(entry.toStdString());
    std::vector<char*> argv{const_cast<char*>(VEMORRA_PROGRAM)}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    const int spawned = posix_spawn(&pid, VEMORRA_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    const bool done = PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!done) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return r;
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto text = [](const std::string& path) {
      const auto bytes = testing_support::ReadFileBytes(path);
      return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    r.out = text(out);
    r.err = text(err);
    return r;
  }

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
  EXPECT_LE(std::abs(int64_t(wav->data.size()) - 22050 * 2), kBufferBytes);
}

TEST_F(Program, ToggleFromASecondProcessStartsAndStopsTheRunningInstance) {
  // A socket left behind by an instance that crashed answers nobody and is replaced.
  { std::ofstream(dir / "run" / "vemorra-control") << "stale"; }
  const Result none = Run({QStringLiteral("--toggle")});
  EXPECT_EQ(none.code, 1);
  EXPECT_FALSE(none.err.isEmpty());
  EXPECT_EQ(Run({QStringLiteral("--stop")}).code, 1);

  Start(instance, {QStringLiteral("--hidden"), QStringLiteral("--device"),
                   QString::fromUtf8(capture_test::kFileDeviceName), Path("remote.wav")});
  ASSERT_TRUE(instance.waitForStarted());
  // Ready once it answers; a stop while idle changes nothing.
  ASSERT_TRUE(PumpUntil([&] { return Run({QStringLiteral("--stop")}).code == 0; }, std::chrono::seconds(30)));
  EXPECT_FALSE(std::filesystem::exists(dir / "remote.wav"));

  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(dir / "remote.wav", ec) > 200000 && !ec;
  }));
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  // Stopped: the header describes the whole file, and it grows no more.
  ASSERT_TRUE(PumpUntil([&] {
    auto wav = ReadWav(dir / "remote.wav");
    return wav && wav->dataSize == wav->data.size() && wav->dataSize > 0;
  }));
  const auto size = std::filesystem::file_size(dir / "remote.wav");
  testing_support::PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(std::filesystem::file_size(dir / "remote.wav"), size);
  EXPECT_EQ(instance.state(), QProcess::Running);
  EXPECT_EQ(Run({QStringLiteral("--stop")}).code, 0);

  // A second window started by hand leaves the socket to the first: commands still go there.
  QProcess second;
  Start(second, {QStringLiteral("--hidden"), QStringLiteral("--device"),
                 QString::fromUtf8(capture_test::kFileDeviceName), Path("second.wav")});
  ASSERT_TRUE(second.waitForStarted());
  testing_support::PumpFor(std::chrono::milliseconds(1500));
  std::filesystem::remove(dir / "remote.wav");  // no overwrite question for the next take
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  EXPECT_TRUE(PumpUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(dir / "remote.wav", ec) > 200000 && !ec;
  }));
  EXPECT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "second.wav"));
  // A start the hidden window cannot make is answered with its reason, and no box waits.
  std::filesystem::remove(dir / "remote.wav");
  std::filesystem::create_directory(dir / "remote.wav");
  const Result refused = Run({QStringLiteral("--toggle")}, 15000);
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.err.contains(Q("输出文件不是普通文件!"))) << refused.err.toStdString();
  EXPECT_EQ(instance.state(), QProcess::Running);
  second.kill();
  second.waitForFinished(5000);
}

TEST_F(Program, BadArgumentsExit2AndStartNothing) {
  const QString device = QString::fromUtf8(capture_test::kFileDeviceName);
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
      // Arguments that contradict each other.
      {QStringLiteral("--record"), QStringLiteral("--mono"), QStringLiteral("--format"),
       QStringLiteral("PCM - 44.1 kHz 16 Bit Stereo")},
      {QStringLiteral("--record"), QStringLiteral("--rate"), QStringLiteral("44100"), QStringLiteral("--format"),
       QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo")},
      // --quality: a container's range, and only for a container's file.
      {QStringLiteral("--record"), QStringLiteral("a.flac"), QStringLiteral("--quality"), QStringLiteral("9")},
      {QStringLiteral("--record"), QStringLiteral("a.opus"), QStringLiteral("--quality"), QStringLiteral("31")},
      {QStringLiteral("--record"), QStringLiteral("a.ogg"), QStringLiteral("--quality"), QStringLiteral("-1")},
      {QStringLiteral("--record"), QStringLiteral("a.ogg"), QStringLiteral("--quality"), QStringLiteral("5.5")},
      {QStringLiteral("--record"), QStringLiteral("a.flac"), QStringLiteral("--quality"), QStringLiteral("")},
      {QStringLiteral("--record"), QStringLiteral("a.wav"), QStringLiteral("--quality"), QStringLiteral("5")},
      {QStringLiteral("--record"), QStringLiteral("--quality"), QStringLiteral("5")},
      {QStringLiteral("--list-formats"), QStringLiteral("--quality"), QStringLiteral("5")},
      // Two sources: --layout and --level2 need two, and take only what they name.
      {QStringLiteral("--record"), QStringLiteral("--layout"), QStringLiteral("split")},
      {QStringLiteral("--record"), QStringLiteral("--level2"), QStringLiteral("-6")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("a"), QStringLiteral("--device"),
       QStringLiteral("b"), QStringLiteral("--device"), QStringLiteral("c")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("a"), QStringLiteral("--device"),
       QStringLiteral("b"), QStringLiteral("--layout"), QStringLiteral("diagonal")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("a"), QStringLiteral("--device"),
       QStringLiteral("b"), QStringLiteral("--level2"), QStringLiteral("loud")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("a"), QStringLiteral("--device"),
       QStringLiteral("b"), QStringLiteral("--level2"), QStringLiteral("30")},
      {QStringLiteral("--record"), QStringLiteral("--device"), QStringLiteral("a"), QStringLiteral("--device"),
       QStringLiteral("b"), QStringLiteral("--layout"), QStringLiteral("split"), QStringLiteral("--mono")},
      {QStringLiteral("--record"), QStringLiteral("--device"), device, QStringLiteral("--device"), device},
      // --format chooses WAV formats; a container's ending chooses the container.
      {QStringLiteral("--record"), QStringLiteral("a.opus"), QStringLiteral("--format"),
       QStringLiteral("PCM - 44.1 kHz 16 Bit Stereo")},
  };
  for (const QStringList& args : cases) {
    QStringList full = args;
    full << QStringLiteral("--hidden");
    const Result r = Run(full, 20000);
    EXPECT_EQ(r.code, 2) << full.join(u' ').toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vemorra: "))) << r.err.toStdString();
    // Said in both languages, the parser's own complaints too.
    EXPECT_TRUE(r.err.contains(QStringLiteral(" / "))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_TRUE(Run({QStringLiteral("--bogus")}).err.contains(Q("未知参数: --bogus")));
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "vemorra-control"));  // none ever listened
  for (const char* name : {"a.wav", "a.flac", "a.opus", "a.ogg"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

// The file's ending chooses the container, in any case; the take has the asked length and the
// file says who made it, from which device and when.
TEST_F(Program, ContainerTakesFollowTheFilesEnding) {
  const struct {
    const char* name;
    const char* container;  // as ffprobe names it
    const char* codec;
    int rate;
  } cases[] = {{"two.flac", "flac", "flac", 44100},
               {"two.opus", "ogg", "opus", 48000},
               {"two.ogg", "ogg", "vorbis", 44100},
               {"TWO.OGA", "ogg", "vorbis", 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({QStringLiteral("--record"), Path(c.name), QStringLiteral("--duration"), QStringLiteral("2s"),
                          QStringLiteral("--hidden"), QStringLiteral("--device"),
                          QString::fromUtf8(capture_test::kFileDeviceName)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto format = audio_tools::ProbeFormat(dir / c.name);
    const auto stream = audio_tools::ProbeStream(dir / c.name);
    ASSERT_TRUE(format.count("format_name") && stream.count("codec_name"));
    EXPECT_EQ(format.at("format_name"), c.container);
    EXPECT_EQ(stream.at("codec_name"), c.codec);
    EXPECT_EQ(stream.at("sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(stream.at("channels"), "2");
    // Two seconds, within a capture buffer (and Opus's last frame).
    EXPECT_NEAR(std::stod(format.at("duration")), 2.0, 0.08);
    auto tags = audio_tools::ProbeTags(dir / c.name);
    EXPECT_EQ(tags["title"], std::filesystem::path(c.name).stem().string());
    EXPECT_EQ(tags["comment"], capture_test::kFileDeviceName);
    EXPECT_EQ(tags["encoder"], "Vemorra");
    EXPECT_FALSE(tags["date"].empty());
  }
  // The list names the containers after the WAV formats, for the asked rate and channels.
  const Result list = Run({QStringLiteral("--list-formats"), QStringLiteral("--rate"), QStringLiteral("8000"),
                           QStringLiteral("--mono")});
  ASSERT_EQ(list.code, 0);
  const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.mid(lines.size() - 3),
            (QStringList{Q("FLAC - 无损, 8 kHz 16 Bit Mono (*.flac; --quality 0..8)"),
                         Q("Opus - 64 kBit/s, 48 kHz Mono (*.opus; --quality 32..256)"),
                         Q("Vorbis - 质量 5, 8 kHz Mono (*.ogg, *.oga; --quality 0..10)")}));
  const Result help = Run({QStringLiteral("--help")});
  EXPECT_TRUE(help.out.contains(QStringLiteral("--quality <N>"))) << help.out.toStdString();
}

// --quality reaches the encoder: the lowest setting makes a much smaller file than the highest.
TEST_F(Program, QualityReachesTheFile) {
  const struct {
    const char* low;
    const char* high;
    const char* lowQuality;
    const char* highQuality;
  } cases[] = {{"low.opus", "high.opus", "32", "256"}, {"low.ogg", "high.ogg", "0", "10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.low);
    std::map<std::string, double> rate;  // bits per second of audio, as ffprobe reckons them
    for (const auto& [name, quality] : {std::pair{c.low, c.lowQuality}, std::pair{c.high, c.highQuality}}) {
      const Result r = Run({QStringLiteral("--record"), Path(name), QStringLiteral("--duration"), QStringLiteral("2s"),
                            QStringLiteral("--hidden"), QStringLiteral("--device"),
                            QString::fromUtf8(capture_test::kFileDeviceName), QStringLiteral("--quality"),
                            QString::fromLatin1(quality)});
      ASSERT_EQ(r.code, 0) << r.err.toStdString();
      const auto format = audio_tools::ProbeFormat(dir / name);
      ASSERT_TRUE(format.count("bit_rate"));
      rate[name] = std::stod(format.at("bit_rate"));
    }
    EXPECT_LT(rate[c.low] * 3, rate[c.high]) << rate[c.low] << " against " << rate[c.high];
  }
  // Opus at 32 kBit/s: the file's rate is about that (the noise of the fixture takes all of it).
  const double opus = std::stod(audio_tools::ProbeFormat(dir / "low.opus").at("bit_rate"));
  EXPECT_GT(opus, 24000);
  EXPECT_LT(opus, 48000);
}

// An existing file is never replaced unasked, and nothing waits for an answer.
TEST_F(Program, AnExistingFileIsKeptUnlessOverwriteIsGiven) {
  { std::ofstream(dir / "old.wav") << "an earlier take"; }
  const QStringList take = {QStringLiteral("--record"), Path("old.wav"), QStringLiteral("--duration"),
                            QStringLiteral("1s"), QStringLiteral("--hidden"), QStringLiteral("--device"),
                            QString::fromUtf8(capture_test::kFileDeviceName)};
  const Result refused = Run(take, 5000);
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.err.contains(Q("输出文件已存在"))) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("--overwrite"))) << refused.err.toStdString();
  EXPECT_EQ(std::filesystem::file_size(dir / "old.wav"), 15u);

  const Result replaced = Run(take + QStringList{QStringLiteral("--overwrite")});
  EXPECT_EQ(replaced.code, 0) << replaced.err.toStdString();
  auto wav = ReadWav(dir / "old.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, uint32_t(kBytesPerSec));
}

// A file name that is not UTF-8 names the file with its very bytes; what the user typed is echoed
// with its control characters (and such bytes) escaped, never raw to the terminal.
TEST_F(Program, NamesKeepTheirBytesAndEchoesTheirControlCharacters) {
  const std::string latin1 = (dir / "caf\xe9.wav").string();
  const Result r = RunBytes({"--record", latin1, "--duration", "1s", "--hidden", "--device",
                             capture_test::kFileDeviceName});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(ReadWav(latin1));
  int takes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    takes += entry.path().extension() == ".wav";
  EXPECT_EQ(takes, 1) << "no second name for the same take";

  const Result device = RunBytes({"--record", "--device", "\x1b[2J\x07mic\ncaf\xe9"});
  EXPECT_EQ(device.code, 2);
  EXPECT_EQ(device.err.indexOf(QChar(0x1b)), -1) << device.err.toStdString();
  EXPECT_EQ(device.err.indexOf(QChar(0x07)), -1) << device.err.toStdString();
  EXPECT_TRUE(device.err.contains(QStringLiteral("\\x1b[2J\\x07mic\\ncaf\\xe9"))) << device.err.toStdString();
  const Result folder = RunBytes({"--record", (dir / "no\x1b]0;title\x07" / "x.wav").string()});
  EXPECT_EQ(folder.code, 2);
  EXPECT_EQ(folder.err.indexOf(QChar(0x1b)), -1) << folder.err.toStdString();
  EXPECT_TRUE(folder.err.contains(QStringLiteral("no\\x1b]0;title\\x07"))) << folder.err.toStdString();
}

// A disk that fills (a file size limit) ends the take with exit 1, the reason on stderr, and a
// complete file; nothing kills the program first.
TEST_F(Program, AFullDiskEndsTheTakeWith1AndACompleteFile) {
  QProcess p;
  p.setChildProcessModifier([] {
    rlimit limit{300000, 300000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  Start(p, {QStringLiteral("--record"), Path("full.wav"), QStringLiteral("--duration"), QStringLiteral("10s"),
            QStringLiteral("--hidden"), QStringLiteral("--device"), QString::fromUtf8(capture_test::kFileDeviceName)});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("Write error (no disk space left?)!"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("File too large"))) << err.toStdString();
  auto wav = ReadWav(dir / "full.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_GT(wav->data.size(), 100000u);
}

// A take without FILE is named automatically, and its path is printed.
TEST_F(Program, AnAutomaticNameIsPrinted) {
  env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path().string()));
  env.insert(QStringLiteral("XDG_MUSIC_DIR"), QString::fromStdString(dir.path().string()));
  const Result r = Run({QStringLiteral("--record"), QStringLiteral("--duration"), QStringLiteral("1s"),
                        QStringLiteral("--hidden"), QStringLiteral("--device"),
                        QString::fromUtf8(capture_test::kFileDeviceName)});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QString path = r.out.trimmed();
  EXPECT_TRUE(path.endsWith(QStringLiteral(".wav"))) << path.toStdString();
  EXPECT_TRUE(ReadWav(path.toStdString())) << path.toStdString();
}

TEST_F(Program, ListsAndHelp) {
  const Result devices = Run({QStringLiteral("--list-devices")});
  ASSERT_EQ(devices.code, 0);
  if (!std::filesystem::exists("/proc/asound/card0")) {
    // No card, no configured device, no sound server: said, and not a success.
    QProcessEnvironment bare = env;
    bare.insert(QStringLiteral("ALSA_CONFIG_PATH"), QStringLiteral("/dev/null"));
    bare.insert(QStringLiteral("PULSE_SERVER"), Path("no-server"));
    std::swap(env, bare);
    const Result none = Run({QStringLiteral("--list-devices")}, 10000);
    std::swap(env, bare);
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains(Q("没有找到录音设备!"))) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty());
  }
  EXPECT_TRUE(devices.out.split(u'\n').contains(QString::fromUtf8(capture_test::kFileDeviceName)));
  const Result formats = Run({QStringLiteral("--list-formats")});
  ASSERT_EQ(formats.code, 0);
  const QStringList lines = formats.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  // Every listed format is taken back by --format.
  const Result mp3 = Run({QStringLiteral("--list-formats"), QStringLiteral("--rate"), QStringLiteral("22050")});
  ASSERT_EQ(mp3.code, 0);
  EXPECT_TRUE(mp3.out.contains(QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo\n")));
  const Result mono = Run({QStringLiteral("--list-formats"), QStringLiteral("--mono"), QStringLiteral("--rate"),
                          QStringLiteral("8000")});
  ASSERT_EQ(mono.code, 0);
  const QStringList monoLines = mono.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(monoLines.isEmpty());
  for (const QString& line : monoLines) {
    EXPECT_FALSE(line.contains(QStringLiteral("Stereo"))) << line.toStdString();
    // The WAV formats are of the asked rate; the containers' lines (with their --quality) name
    // the rate as their format field does.
    if (!line.contains(QStringLiteral("; --quality ")))
      EXPECT_TRUE(line.contains(QStringLiteral("8,000 Hz"))) << line.toStdString();
  }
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
  EXPECT_EQ(wav->dataSize, uint32_t(kBytesPerSec));

  const Result help = Run({QStringLiteral("--help")});
  ASSERT_EQ(help.code, 0);
  for (const char* text : {"--record", "--duration", "--list-devices", "--toggle", "显示本帮助",
                           "Show this help", "单声道", "Mono", "--version",
                           "Vemorra " VEMORRA_PROJECT_VERSION " sound recorder"})
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
  const Result version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, QStringLiteral("vemorra " VEMORRA_PROJECT_VERSION "\n"));
}

// The program recording a real-time source: the monitor of a private PulseAudio server's null
// sink. The daemon's variables are put back when the test ends.
class PulseProgram : public Program {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.running()) << "PulseAudio daemon did not start";
    Program::SetUp();  // the program finds the daemon through the environment set just now
  }

  struct RestoreVariables {
    RestoreVariables() {
      for (const char* name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        if (const char* value = std::getenv(name)) saved[name] = value;
        else saved[name] = std::nullopt;
    }
    ~RestoreVariables() {
      for (const auto& [name, value] : saved)
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved;
  } restore;
  capture_test::PulseDaemon pulse;
};

// A take killed outright five seconds in: the file opens and decodes all but about its last
// second, in every container; a FLAC file states that length too.
TEST_F(PulseProgram, KilledContainerTakeDecodesAllButTheLastSecond) {
  ASSERT_TRUE(pulse.PlayTone(60));
  for (const char* name : {"killed.flac", "killed.opus", "killed.ogg"}) {
    SCOPED_TRACE(name);
    QProcess take;
    Start(take, {QStringLiteral("--record"), Path(name), QStringLiteral("--hidden"), QStringLiteral("--device"),
                 QString::fromUtf8(capture_test::kPulseDeviceName)});
    ASSERT_TRUE(take.waitForStarted());
    // The header reaches the disk as the take starts.
    const bool started = PumpUntil(
        [&] {
          std::error_code ec;
          return std::filesystem::file_size(dir / name, ec) > 0 && !ec;
        },
        std::chrono::seconds(30));
    if (started) testing_support::PumpFor(std::chrono::seconds(5));
    ::kill(static_cast<pid_t>(take.processId()), SIGKILL);
    take.waitForFinished(5000);
    ASSERT_TRUE(started) << take.readAllStandardError().toStdString();
    const auto decoded = audio_tools::Run("ffmpeg", {"-v", "error", "-i", (dir / name).string(), "-f", "s16le",
                                                     "-acodec", "pcm_s16le", "-ar", "44100", "-ac", "2", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_GE(decoded.out.size(), size_t(3.5 * 44100) * 4) << decoded.out.size() / 4 << " frames";
    if (std::string(name) == "killed.flac") {
      const auto format = audio_tools::ProbeFormat(dir / name);
      ASSERT_TRUE(format.count("duration"));
      ASSERT_NE(format.at("duration"), "N/A");
      // Stated up to about a second before the end it holds, and never past it.
      const double stated = std::stod(format.at("duration")), held = double(decoded.out.size() / 4) / 44100;
      EXPECT_LE(stated, held + 0.001);
      EXPECT_GE(stated, held - 1.5);
    }
    // A tone, not silence: the real source reached the file.
    int peak = 0;
    for (size_t i = 0; i + 1 < decoded.out.size(); i += 2)
      peak = std::max(peak, std::abs(int(int16_t(uint8_t(decoded.out[i]) | (uint8_t(decoded.out[i + 1]) << 8)))));
    EXPECT_GT(peak, 8000);
  }
}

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
    EXPECT_EQ(ms.value_or(0), c.ms) << c.text;
  }
}

}  // namespace

// The control socket itself: the user's alone, one listener per name, and only known commands
// reach the window.
TEST(ControlSocket, AnswersKnownCommandsOnlyAndIsTheUsersAlone) {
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
    EXPECT_EQ(socket.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.path()), {}), 1);  // no folder left
    SingleInstance second;
    EXPECT_FALSE(second.Listen());

    // Send blocks for the answer, which the listener gives from this thread's event loop.
    const auto send = [](const char* command) {
      auto answer = std::async(std::launch::async, [command] { return SingleInstance::Send(command); });
      EXPECT_TRUE(testing_support::PumpUntil(
          [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
      return answer.get();
    };
    EXPECT_EQ(send("format the disk"), SingleInstance::SendResult::NoAnswer);
    EXPECT_EQ(send(std::string(200, 'x').c_str()), SingleInstance::SendResult::NoAnswer);
    EXPECT_EQ(send("toggle"), SingleInstance::SendResult::Ok);
    EXPECT_EQ(send("stop"), SingleInstance::SendResult::Ok);
    testing_support::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(received, (QStringList{QStringLiteral("toggle"), QStringLiteral("stop")}));

    // What could not be done is answered with the reason, on one line.
    first.setHandler([](const QString& command) {
      return command == QLatin1String("toggle") ? QString::fromUtf8("不能启动录音功能!\nsnd_pcm_open: busy") : QString();
    });
    QString reason;
    auto refused = std::async(std::launch::async, [&reason] { return SingleInstance::Send("toggle", &reason); });
    ASSERT_TRUE(testing_support::PumpUntil(
        [&] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(refused.get(), SingleInstance::SendResult::Refused);
    EXPECT_EQ(reason, QString::fromUtf8("不能启动录音功能!; snd_pcm_open: busy"));
    EXPECT_EQ(send("stop"), SingleInstance::SendResult::Ok);
  }
  EXPECT_FALSE(std::filesystem::exists(run / "vemorra-control"));  // gone with its listener
  if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  else qputenv("XDG_RUNTIME_DIR", old);
}

// The real program on a private sound server, as a script would run it: the default device, a
// device by any of its names, and a device that goes away.
namespace {

class ServerProgram : public Program, public ::testing::WithParamInterface<capture_test::SoundServer::Kind> {
 protected:
  void SetUp() override {
    server = std::make_unique<capture_test::SoundServer>(GetParam());
    if (GetParam() == capture_test::SoundServer::Kind::PipeWire && !server->running())
      GTEST_SKIP() << "no PipeWire session here: " << server->failure();
    ASSERT_TRUE(server->running()) << server->failure();
    sink = server->LoadModule({"module-null-sink", "sink_name=vemorra_cli",
                               "sink_properties=device.description=Vemorra-CLI"});
    ASSERT_TRUE(sink);
    ASSERT_TRUE(server->WaitForSource("vemorra_cli.monitor"));
    ASSERT_TRUE(server->KeepSinkRunning("vemorra_cli"));
    ASSERT_TRUE(server->SetDefaultSource("vemorra_cli.monitor")) << server->failure();
    Program::SetUp();  // after the server: the program reaches it through the environment
  }
  void TearDown() override {
    Program::TearDown();
    server.reset();
  }
  QStringList Take(const char* file, const char* length) {
    return {QStringLiteral("--record"), Path(file), QStringLiteral("--duration"), QString::fromLatin1(length),
            QStringLiteral("--hidden")};
  }
  // Seconds of audio in a complete WAV file; -1 when it is not one.
  double Seconds(const char* file) {
    auto wav = ReadWav(dir / file);
    if (!wav || wav->dataSize != wav->data.size()) return -1;
    return double(wav->data.size()) / kBytesPerSec;
  }

  std::unique_ptr<capture_test::SoundServer> server;
  std::optional<int> sink;
};

TEST_P(ServerProgram, TheDefaultDeviceRecordsWithoutDevice) {
  const Result r = Run(Take("default.wav", "2s"), 30000);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_NEAR(Seconds("default.wav"), 2.0, 0.06);
}

// At 100 Hz a default capture buffer holds 25.6 s: a timed take still ends on time and holds its
// length. (The program's start and a server's stop take some of the time allowed: PipeWire states
// seconds of latency for such a stream, which the stop waits for.)
TEST_P(ServerProgram, ATimedTakeAtALowRateEndsOnTime) {
  const auto started = std::chrono::steady_clock::now();
  const Result r = Run(Take("low.flac", "2s") + QStringList{QStringLiteral("--rate"), QStringLiteral("100")}, 30000);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_LT(took, std::chrono::seconds(15)) << std::chrono::duration<double>(took).count() << " s";
  const auto format = audio_tools::ProbeFormat(dir / "low.flac");
  EXPECT_EQ(format.count("duration") ? format.at("duration") : "", "2.000000");
}

TEST_P(ServerProgram, ADeviceIsFoundByEachOfItsNames) {
  const char* names[] = {"Monitor of Vemorra-CLI (默认)", "Monitor of Vemorra-CLI", "vemorra_cli.monitor"};
  int n = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string file = "named" + std::to_string(++n) + ".wav";
    const Result r = Run(Take(file.c_str(), "1s") + QStringList{QStringLiteral("--device"), Q(name)}, 30000);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_NEAR(Seconds(file.c_str()), 1.0, 0.06);
  }
}

// With a length or without one: a hidden take ends the program when its device goes, also where
// there is no notification area to hide in (as offscreen here, where the window is minimized).
TEST_P(ServerProgram, ADeviceThatGoesAwayEndsTheProgramWith1AndACompleteFile) {
  for (const char* file : {"lost.wav", "lost-untimed.wav"}) {
    SCOPED_TRACE(file);
    const bool timed = std::string(file) == "lost.wav";
    if (!timed) {
      sink = server->LoadModule({"module-null-sink", "sink_name=vemorra_cli"});
      ASSERT_TRUE(sink && server->WaitForSource("vemorra_cli.monitor") && server->KeepSinkRunning("vemorra_cli"));
    }
    QStringList args = {QStringLiteral("--record"), Path(file), QStringLiteral("--hidden"), QStringLiteral("--device"),
                        QStringLiteral("vemorra_cli.monitor")};
    if (timed) args << QStringLiteral("--duration") << QStringLiteral("60s");
    QProcess p;
    Start(p, args);
    ASSERT_TRUE(PumpUntil([&] {
      std::error_code ec;
      return std::filesystem::file_size(dir / file, ec) > 100000 && !ec;
    }, std::chrono::seconds(20)));
    ASSERT_TRUE(server->UnloadModule(*sink));
    const bool finished = p.waitForFinished(20000);
    if (!finished) {
      p.kill();
      p.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << "still running";
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(Q("录音设备已断开!"))) << err.toStdString();
    EXPECT_GT(Seconds(file), 0.5);
  }
}

// A window started hidden and then told --toggle records: the default device, under an automatic
// name in the automatic names' folder.
TEST_P(ServerProgram, HiddenThenToggleRecordsTheDefaultDeviceUnderAnAutomaticName) {
  const auto music = dir / "Music";  // the music folder of this home
  env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path().string()));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
  Start(instance, {QStringLiteral("--hidden")});
  ASSERT_TRUE(instance.waitForStarted());
  ASSERT_TRUE(PumpUntil([&] { return Run({QStringLiteral("--stop")}).code == 0; }, std::chrono::seconds(30)));
  const Result started = Run({QStringLiteral("--toggle")});
  ASSERT_EQ(started.code, 0) << started.err.toStdString();
  std::filesystem::path take;
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(music, ec)) take = entry.path();
    return !take.empty() && std::filesystem::file_size(take, ec) > 100000 && !ec;
  }));
  EXPECT_EQ(take.extension(), ".wav");
  EXPECT_EQ(take.filename().string().rfind("录音 ", 0), 0u) << take;
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  ASSERT_TRUE(PumpUntil([&] {
    auto wav = ReadWav(take);
    return wav && wav->dataSize == wav->data.size() && wav->dataSize > 0;
  }));
}

// Two sources from the command line: each into a file of its own, the second named "name (2)",
// neither replaced unasked.
TEST_P(ServerProgram, TwoDevicesRecordIntoTwoFiles) {
  ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_two"}));
  ASSERT_TRUE(server->WaitForSource("vemorra_two.monitor"));
  ASSERT_TRUE(server->KeepSinkRunning("vemorra_two"));
  const QStringList take = Take("both.wav", "2s") + QStringList{QStringLiteral("--device"),
                                                                QStringLiteral("vemorra_cli.monitor"),
                                                                QStringLiteral("--device"),
                                                                QStringLiteral("vemorra_two.monitor"),
                                                                QStringLiteral("--layout"), QStringLiteral("files")};
  const Result r = Run(take, 30000);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_NEAR(Seconds("both.wav"), 2.0, 0.06);
  EXPECT_NEAR(Seconds("both (2).wav"), 2.0, 0.06);

  std::filesystem::remove(dir / "both.wav");
  const auto second = std::filesystem::file_size(dir / "both (2).wav");
  const Result refused = Run(take, 30000);
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("both (2).wav"))) << refused.err.toStdString();
  EXPECT_EQ(std::filesystem::file_size(dir / "both (2).wav"), second);
  EXPECT_FALSE(std::filesystem::exists(dir / "both.wav"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerProgram,
                         ::testing::Values(capture_test::SoundServer::Kind::PulseAudio,
                                           capture_test::SoundServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(capture_test::SoundServer::KindName(info.param)); });

}  // namespace

// Markers from the command line, and the takes of a folder.
namespace {

// Markers sent to a real-time take land where the presses were heard, within a buffer; the take
// killed outright afterwards keeps them in its cue chunk, and in its label file.
TEST_F(PulseProgram, MarksReachTheRunningTakeAndAKilledTakeKeepsThem) {
  ASSERT_TRUE(pulse.PlayTone(30));
  const QStringList mark{QStringLiteral("--mark")};
  EXPECT_EQ(Run(mark).code, 1);  // nobody runs
  Start(instance, {QStringLiteral("--hidden"), QStringLiteral("--device"), QString::fromUtf8(capture_test::kPulseDeviceName),
                   Path("marked.wav")});
  ASSERT_TRUE(instance.waitForStarted());
  ASSERT_TRUE(PumpUntil([&] { return Run({QStringLiteral("--stop")}).code == 0; }, std::chrono::seconds(30)));
  const Result idle = Run(mark);
  EXPECT_EQ(idle.code, 1);
  EXPECT_TRUE(idle.err.contains(QStringLiteral("Nothing is recording"))) << idle.err.toStdString();
  ASSERT_EQ(Run({QStringLiteral("--toggle")}).code, 0);
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(dir / "marked.wav", ec) > uint64_t(kBytesPerSec) && !ec;
  }));
  // Each press between the start and the end of its command.
  auto press = [&](const QStringList& args) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(args).code, 0);
    const auto after = std::chrono::steady_clock::now();
    return std::pair{before, after};
  };
  const auto first = press({QStringLiteral("--mark"), QString::fromUtf8("第一")});
  testing_support::PumpFor(std::chrono::milliseconds(1500));
  const auto second = press(mark);
  testing_support::PumpFor(std::chrono::milliseconds(1000));  // the chunks reach the disk
  ::kill(static_cast<pid_t>(instance.processId()), SIGKILL);
  instance.waitForFinished(5000);

  const auto bytes = testing_support::ReadFileBytes(dir / "marked.wav");
  const auto [at, size] = capture_test::DataChunk(bytes);
  ASSERT_GT(at, 0u);
  ASSERT_LT(at + size, bytes.size());
  const auto markers = CueChunk::Parse(std::span(bytes).subspan(at + size + size % 2));
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].text, "第一");
  EXPECT_EQ(markers[1].text, "标记 2");
  EXPECT_EQ(LabelFile::Read((dir / "marked.txt").string(), 44100), markers);
  using Seconds = std::chrono::duration<double>;
  const double pressed = Seconds((second.first - first.first + second.second - first.second) / 2).count();
  const double spread = Seconds(first.second - first.first + second.second - second.first).count() / 2;
  const double apart = double(markers[1].frame - markers[0].frame) / 44100;
  EXPECT_NEAR(apart, pressed, double(kBufferBytes) / kBytesPerSec + spread);
  // A cut file still reads.
  EXPECT_EQ(audio_tools::ProbeStream(dir / "marked.wav")["codec_name"], "pcm_s16le");
  EXPECT_GT(audio_tools::SoxFrameCounts({dir / "marked.wav"}).at(0), 44100);
}

TEST_F(Program, ListTakesGivesLengthFormatAndMarkers) {
  std::filesystem::create_directory(dir / "takes");
  {
    EncoderWAV wav;
    ASSERT_EQ(wav.EncoderInit(44100, 2, (dir / "takes" / "a.wav").string()), EncoderResult::Ok);
    const auto block = audio_tools::Bytes(audio_tools::Tone(44100, 2, 1.0));
    int32_t used = 0;
    ASSERT_EQ(wav.Encode(block.data(), int32_t(block.size()), used), EncoderResult::Ok);
    const Marker marker{22050, "x"};
    wav.SetMarkers({&marker, 1});
    ASSERT_EQ(wav.EncoderClose(), EncoderResult::Ok);
  }
  ASSERT_EQ(audio_tools::Run("sox", {"-n", "-r", "8000", "-c", "1", (dir / "takes" / "b.flac").string(), "synth", "0.5", "sine", "440"})
                .exitCode,
            0);
  { std::ofstream(dir / "takes" / "notes.txt") << "not a take\n"; }
  const Result r = Run({QStringLiteral("--list-takes"), Path("takes")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("a.wav\t0:00:01.000\tPCM 44100 Hz 2 ch\t1\n\t0:00:00.500\tx\n"
                                  "b.flac\t0:00:00.500\tFLAC 8000 Hz 1 ch\t0\n"));
  EXPECT_EQ(Run({QStringLiteral("--list-takes"), Path("nowhere")}).code, 1);
  EXPECT_EQ(Run({QStringLiteral("--list-takes"), Path("takes"), QStringLiteral("--mono")}).code, 2);
}

}  // namespace
