// The take without a window: every way a take fails to start or ends by itself gives the user's
// text, the library's detail, and one entry in the event log.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "platform/audio/WaveIn.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/EventLog.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

// How often the log holds a line with that text.
int Logged(const std::string& text) {
  int n = 0;
  for (const auto& e : platform::RecentEvents())
    if (e.text.find(text) != std::string::npos) ++n;
  return n;
}

using testing_support::FileSizeLimit;

class TakeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 21));
    settings.device = capture_test::FindDevice(take.Recorder(), capture_test::kFileDeviceName);
    ASSERT_GE(settings.device, 0);
    settings.deviceName = capture_test::kFileDeviceName;
    settings.outputPath = (dir / "take.wav").string();
    QObject::connect(&take, &TakeController::takeEnded, [this](const TakeError& error, const QString&) { ended = error; });
    // A tap that can hold back what the device hands the take.
    take.Recorder().setGotDataHandler([this](std::span<int16_t> buffer, int32_t length) {
      if (passOn) take.GotData(buffer, length);
    });
    platform::ClearRecentEvents();
  }
  // The error a take ends with by itself, once it has.
  std::optional<TakeError> AwaitEnd() {
    if (!PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(20))) return std::nullopt;
    return ended;
  }

  TempDir dir;
  TakeController take;
  TakeSettings settings;
  std::optional<TakeError> ended;
  bool passOn = true;
};

struct StartCase {
  const char* name;
  std::function<void(TakeSettings&, const TempDir&)> make;
  TakeErrorKind kind;
  const char* text;
  const char* detail;  // a part of the detail
};

TEST_F(TakeControllerTest, EachStartFailureSaysWhatAndWhyAndIsLoggedOnce) {
  const StartCase cases[] = {
      {"no output", [](TakeSettings& s, const TempDir&) { s.outputPath.clear(); }, TakeErrorKind::NoOutputFile,
       "没有指定输出文件!", "no output"},
      {"no device", [](TakeSettings& s, const TempDir&) { s.device = -1; }, TakeErrorKind::NoDeviceChosen,
       "没有选择硬件设备!", "devices"},
      {"bad rate", [](TakeSettings& s, const TempDir&) { s.rate = 96001; }, TakeErrorKind::BadRate, "取样率无效!",
       "96001"},
      {"not a file", [](TakeSettings& s, const TempDir& d) { s.outputPath = d.path().string(); },
       TakeErrorKind::OutputNotAFile, "输出文件不是普通文件!", "folder"},
      {"existing file",
       [](TakeSettings& s, const TempDir& d) {
         s.outputPath = (d / "old.wav").string();
         std::ofstream(s.outputPath) << "an earlier take";
       },
       TakeErrorKind::OutputExists, "输出文件已存在,没有覆盖。", "exists"},
      {"cannot create", [](TakeSettings& s, const TempDir& d) { s.outputPath = (d / "no/such/take.wav").string(); },
       TakeErrorKind::EncoderFailed, "无法初始化编码器!", "No such file or directory"},
      {"device cannot open",
       [](TakeSettings&, const TempDir& d) { setenv("VEMORRA_CAPTURE_FIXTURE", (d / "gone.raw").c_str(), 1); },
       TakeErrorKind::DeviceFailed, "不能启动录音功能!", "Vemorra test file input"},
      {"codec cannot open",
       [](TakeSettings& s, const TempDir&) {
         // An MPEG Layer-3 record whose rate its codec refuses.
         for (auto& f : platform::EnumerateAcmFormats(platform::MakePCMFormat(44100, 2, 16)))
           if (f.tag == "MPEG Layer-3") s.format = OutputFormat{f.record, f.tag, f.description};
         ASSERT_TRUE(s.format);
         reinterpret_cast<platform::WAVEFORMATEX*>(s.format->record.data())->nSamplesPerSec = 7000;
       },
       TakeErrorKind::EncoderFailed, "无法初始化编码器!", "MPEG Layer-3"},
      {"a rate too low for WAV", [](TakeSettings& s, const TempDir&) { s.rate = 7; }, TakeErrorKind::EncoderFailed,
       "无法初始化编码器!", "acmStreamOpen: input of 7 Hz, 16 bit, 2 channel(s): conversions take 16-bit PCM of 1000"},
      {"container cannot create",
       [](TakeSettings& s, const TempDir& d) { s.outputPath = (d / "no/such/take.flac").string(); },
       TakeErrorKind::EncoderFailed, "无法初始化编码器!", "open: No such file or directory"},
      {"container names itself",
       [](TakeSettings& s, const TempDir& d) { s.outputPath = (d / "no/such/take.opus").string(); },
       TakeErrorKind::EncoderFailed, "无法初始化编码器!", "Opus - 96 kBit/s, 48 kHz Stereo"},
      {"the same source twice",
       [](TakeSettings& s, const TempDir&) { s.second = SecondSource{s.device, s.deviceName}; },
       TakeErrorKind::SameSources, "第二个音源与第一个相同!", "twice"},
      {"split into a mono take",
       [](TakeSettings& s, const TempDir&) {
         s.channels = 1;
         s.second = SecondSource{s.device == 0 ? 1 : 0, "other", SourceLayout::Split};
       },
       TakeErrorKind::SplitNeedsStereo, "左右分开录制需要立体声!", "mono"},
      {"the second file exists",
       [](TakeSettings& s, const TempDir& d) {
         s.second = SecondSource{s.device == 0 ? 1 : 0, "other", SourceLayout::Files};
         std::ofstream((d / "take (2).wav").string()) << "an earlier take";
       },
       TakeErrorKind::OutputExists, "输出文件已存在,没有覆盖。", "take (2).wav"},
  };
  const std::string fixture = std::getenv("VEMORRA_CAPTURE_FIXTURE");
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TakeSettings s = settings;
    c.make(s, dir);
    platform::ClearRecentEvents();
    const TakeError error = take.Start(s);
    setenv("VEMORRA_CAPTURE_FIXTURE", fixture.c_str(), 1);
    EXPECT_FALSE(take.IsRecording());
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.text, c.text);
    EXPECT_EQ(error.title, "提示");
    EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.detail;
    EXPECT_EQ(Logged(c.text), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "take.wav"));  // no failed start touched the disk
  std::filesystem::remove(dir / "take (2).wav");
}

TEST_F(TakeControllerTest, AFullDiskAtTheStartLeavesNoFile) {
  TakeError error;
  {
    FileSizeLimit full(10);
    error = take.Start(settings);
  }
  EXPECT_EQ(error.kind, TakeErrorKind::EncoderFailed);
  EXPECT_NE(error.detail.find("write"), std::string::npos) << error.detail;
  EXPECT_EQ(Logged("无法初始化编码器!"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "take.wav"));
}

// The same for WAV and every container: the writer's words, however the failure comes back (from
// the next block, or from the muxer's own write). What the take was handed and the file could not
// keep (still queued, held by the codec, cut back) is counted as lost like any other loss, so the
// file and the loss add up to what came; a FLAC file states the length it kept. A write that fails
// after the last block came (the input paused, the writer's thread was slow) ends the take too.
TEST_F(TakeControllerTest, AFullDiskMidTakeEndsItWithTheWritersWords) {
  struct Case {
    const char* name;
    rlim_t room;
    uint64_t feedFrames;  // at most; the feed stops once the take ends
    size_t blockFrames;
  };
  const Case cases[] = {{"full.wav", 300000, 60 * 44100, 1280},
                        {"full.flac", 60000, 60 * 44100, 1280},
                        {"full.opus", 60000, 60 * 44100, 1280},
                        {"full.ogg", 60000, 60 * 44100, 1280},
                        {"then-nothing.wav", 100000, 44100, 44100}};
  const std::vector<int16_t> tone = audio_tools::Tone(44100, 2, 2.0);
  for (const auto& [name, room, feedFrames, blockFrames] : cases) {
    SCOPED_TRACE(name);
    ended.reset();
    platform::ClearRecentEvents();
    settings.outputPath = (dir / name).string();
    // The take's input comes from here, known to the frame: the device is stopped once it runs (it
    // counts what it dropped until then itself) and the tap passes none of its blocks on.
    uint64_t fedFrames = 0, dropped = 0;
    const bool wav = std::string(name).ends_with(".wav");
    std::optional<TakeError> error;
    {
      FileSizeLimit full(room);
      ASSERT_FALSE(take.Start(settings));
      platform::waveInStop(take.Recorder().DeviceHandle());
      dropped = platform::waveInGetDroppedFrames(take.Recorder().DeviceHandle());
      passOn = false;
      std::vector<int16_t> block(2 * blockFrames);
      for (size_t at = 0; take.IsRecording() && fedFrames < feedFrames; at = (at + block.size()) % (tone.size() - block.size())) {
        std::copy_n(tone.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        fedFrames += block.size() / 2;
        take.GotData(block, static_cast<int32_t>(block.size() * 2));
      }
      // Blocks the device handed over before it stopped wait in this thread's queue: still not
      // passed on while the take runs.
      error = AwaitEnd();
      passOn = true;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, TakeErrorKind::WriteFailed);
    EXPECT_EQ(error->text, "Write error (no disk space left?)!");
    EXPECT_NE(error->detail.find("write: File too large"), std::string::npos) << error->detail;
    EXPECT_EQ(Logged(error->text), 1);
    EXPECT_FALSE(take.IsRecording());
    EXPECT_LE(std::filesystem::file_size(settings.outputPath), room);
    const auto inFile = static_cast<int64_t>(audio_tools::DecodeWithFfmpeg(settings.outputPath, 44100, 2).size() / 2);
    const auto lost = static_cast<int64_t>(take.Watch().Gaps().LostFrames());
    const auto came = static_cast<int64_t>(fedFrames + dropped);
    // To the frame for WAV; within the codecs' padding (a few milliseconds) for the others.
    EXPECT_NEAR(double(inFile + lost), double(came), wav ? 0.0 : 0.01 * 44100)
        << inFile << " frames in the file, " << lost << " lost, " << came << " came";
    if (std::string(name) == "full.flac") {
      const auto format = audio_tools::ProbeFormat(settings.outputPath);
      ASSERT_TRUE(format.count("duration"));
      EXPECT_NEAR(std::stod(format.at("duration")), double(inFile) / 44100, 0.001) << "its stream info states it";
    }
  }
}

// A file the file layer refuses says so in the file layer's own words, whichever format it was to
// be: a read-only file system is that, for every format.
TEST_F(TakeControllerTest, TheFileLayersWordsAreTheSameForEveryFormat) {
  const auto readOnly = dir / "read-only";
  std::filesystem::create_directory(readOnly);
  if (::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{readOnly};
  for (const char* name : {"take.wav", "take.flac", "take.opus", "take.ogg"}) {
    SCOPED_TRACE(name);
    settings.outputPath = (readOnly / name).string();
    const TakeError error = take.Start(settings);
    EXPECT_EQ(error.kind, TakeErrorKind::EncoderFailed);
    EXPECT_EQ(error.detail.rfind("open: Read-only file system (30); ", 0), 0u) << error.detail;
  }
}

TEST_F(TakeControllerTest, AFullDiskAtTheCloseIsReported) {
  // A slow disk: blocks wait in the writer's queue when the take stops.
  std::atomic<bool> slow{false};
  take.Encoder().setBeforeWriteForTesting([&] {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(PumpUntil([&] { return take.Parts().TotalBytes() > 200000; }));
  slow = true;
  testing_support::PumpFor(std::chrono::milliseconds(300));
  {
    // The disk fills now: what the writer still holds cannot follow.
    FileSizeLimit full(static_cast<rlim_t>(std::filesystem::file_size(settings.outputPath)));
    take.Stop();
    ASSERT_TRUE(AwaitEnd());
  }
  EXPECT_EQ(ended->kind, TakeErrorKind::WriteFailed);
  EXPECT_NE(ended->detail.find("File too large"), std::string::npos) << ended->detail;
  EXPECT_EQ(Logged(ended->text), 1);
}

TEST_F(TakeControllerTest, AStopAsAskedEndsWithoutAnError) {
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 500; }));
  take.Stop();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  EXPECT_EQ(Logged("!"), 0);
}

// The start alone applies a take's settings, every one of them: what the take's objects held
// before (another format, effects, a stop) does not count.
TEST_F(TakeControllerTest, TheStartAppliesTheWholeSettings) {
  const uint8_t mp3Record[30] = {0x55, 0, 2, 0, 0x22, 0x56, 0, 0, 0xE0, 0x1A, 0, 0, 1, 0, 0, 0, 12, 0};
  take.Encoder().SetFormat(mp3Record, sizeof mp3Record, "56 kBit/s, 22,050 Hz, Stereo", "MPEG Layer-3");
  take.Effects().setEffectsUsed(clsDSP::EffectEcho);
  take.Timer().Arm(std::nullopt, 60000);
  settings.autoName = true;  // in the folder of the path, named by the clock
  settings.effects.used = clsDSP::EffectAmplify;
  settings.effects.amplifyDB = 6;
  settings.effects.bandGainsDB = {1, 2, 3};
  settings.voice.thresholdDb = -30;
  settings.stopAfterMs = 1000;
  ASSERT_FALSE(take.Start(settings));
  EXPECT_EQ(take.Encoder().FormatTag(), "PCM");
  EXPECT_EQ(take.Encoder().FormatID(), "44.1 kHz 16 Bit Stereo");
  EXPECT_EQ(take.Effects().EffectsUsed(), clsDSP::EffectAmplify);
  EXPECT_EQ(take.Effects().AmplifyDB(), 6);
  ASSERT_EQ(take.Effects().EqualizerBands(), 3);
  EXPECT_EQ(take.Effects().EqualizerBandGainDB(2), 3.0f);
  EXPECT_EQ(take.Voice().settings().thresholdDb, -30);
  EXPECT_EQ(take.Timer().DurationMs(), 1000);
  const std::filesystem::path named = take.Settings().outputPath;
  EXPECT_EQ(named.parent_path(), dir.path());
  EXPECT_EQ(named.filename().string().rfind("录音 ", 0), 0u) << named;
  EXPECT_EQ(named.extension(), ".wav");
  const auto error = AwaitEnd();
  ASSERT_TRUE(error);
  EXPECT_FALSE(*error);
  const auto file = testing_support::ReadFileBytes(named);
  EXPECT_EQ(capture_test::DataChunk(file).second, 44100u * 4);
  EXPECT_FALSE(std::filesystem::exists(settings.outputPath));
}

// The device goes away mid-take: the sound server that serves it is killed.
TEST(TakeControllerServer, ALostDeviceEndsTheTakeWithItsDetail) {
  ASSERT_TRUE(kAlsaConfig);
  capture_test::SoundServer server(capture_test::SoundServer::Kind::PulseAudio);
  ASSERT_TRUE(server.running()) << server.failure();
  ASSERT_TRUE(server.LoadModule({"module-null-sink", "sink_name=vemorra_lost"}));
  ASSERT_TRUE(server.WaitForSource("vemorra_lost.monitor"));
  ASSERT_TRUE(server.KeepSinkRunning("vemorra_lost"));
  ASSERT_TRUE(server.SetDefaultSource("vemorra_lost.monitor"));
  TempDir dir;
  TakeController take;
  std::optional<TakeError> ended;
  QObject::connect(&take, &TakeController::takeEnded, [&](const TakeError& error, const QString&) { ended = error; });
  TakeSettings s;
  s.device = capture_test::FindDevice(take.Recorder(), capture_test::kPulseDeviceName);
  ASSERT_GE(s.device, 0);
  s.deviceName = capture_test::kPulseDeviceName;
  s.outputPath = (dir / "lost.wav").string();
  platform::ClearRecentEvents();
  ASSERT_FALSE(take.Start(s));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 300; }));
  server.Pactl({"exit"});  // the server goes, and its streams with it
  ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(20)));
  EXPECT_EQ(ended->kind, TakeErrorKind::DeviceLost);
  EXPECT_EQ(ended->text, "录音设备已断开!");
  EXPECT_NE(ended->detail.find(capture_test::kPulseDeviceName), std::string::npos) << ended->detail;
  EXPECT_EQ(Logged(ended->text), 1);
  EXPECT_FALSE(take.IsRecording());
}

}  // namespace
