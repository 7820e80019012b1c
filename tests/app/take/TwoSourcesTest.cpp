// Two sources in one take, recorded from a private sound server's null sinks: each layout puts
// each source where it belongs at its level, the two line up in time, and a second source that
// goes away leaves the take running, its file complete and the loss counted.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/take/SourceChoice.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "platform/audio/AlsaDevices.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"

using capture_test::SoundServer;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

constexpr int kRate = 44100;
constexpr double kToneLevel = 12000.0 / 32768.0;  // SoundServer::PlayTone's

// A RIFF/WAVE file's samples, one vector per channel.
std::vector<std::vector<int16_t>> Channels(const std::filesystem::path& path, int channels) {
  const std::vector<uint8_t> file = testing_support::ReadFileBytes(path);
  const auto [offset, size] = capture_test::DataChunk(file);
  std::vector<std::vector<int16_t>> out(static_cast<size_t>(channels));
  const size_t samples = std::min<uint64_t>(size, file.size() - offset) / 2;
  for (size_t i = 0; i < samples; ++i) {
    int16_t v;
    std::memcpy(&v, file.data() + offset + 2 * i, 2);
    out[i % size_t(channels)].push_back(v);
  }
  return out;
}

// The amplitude of one frequency in a stretch of samples (full scale 1), the median over ten
// stretches of 0.1 s from 0.5 s on: a dropout of the server in one of them does not count.
double ToneLevel(const std::vector<int16_t>& x, double hertz) {
  std::vector<double> levels;
  for (size_t start = kRate / 2; start + kRate / 10 <= x.size() && levels.size() < 10; start += kRate / 5) {
    double s = 0, c = 0;
    for (size_t i = 0; i < kRate / 10; ++i) {
      const double t = 2 * M_PI * hertz * double(i) / kRate;
      s += x[start + i] * std::sin(t);
      c += x[start + i] * std::cos(t);
    }
    levels.push_back(2 * std::hypot(s, c) / (kRate / 10) / 32768.0);
  }
  if (levels.empty()) return -1;
  std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}

// The frames at which clicks start: above half scale after a quarter second of quiet.
std::vector<size_t> Clicks(const std::vector<int16_t>& x) {
  std::vector<size_t> at;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) > 16000) {
      at.push_back(i);
      i += kRate / 4;
    }
  return at;
}

class TwoSources : public ::testing::TestWithParam<SoundServer::Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(capture_test::UseAlsaTestConfig());
    server.emplace(GetParam());
    if (!server->running()) GTEST_SKIP() << SoundServer::KindName(GetParam()) << ": " << server->failure();
    for (const char* sink : {"one", "two"}) {
      const auto module = server->LoadModule({"module-null-sink", QString("sink_name=") + sink});
      ASSERT_TRUE(module);
      sinkModule[sink] = *module;
      ASSERT_TRUE(server->WaitForSource(std::string(sink) + ".monitor"));
      // A sink left at a player's long latency renders, and its monitor delivers, in bursts of
      // seconds: a stream opened on it may wait that long for its first input.
      ASSERT_TRUE(server->KeepSinkRunning(sink));
    }
    QObject::connect(&take, &TakeController::takeEnded, [this](const TakeError& error, const QString& notice) {
      ended = error;
      lossNotice = notice.toStdString();
    });
    QObject::connect(&take, &TakeController::failed, [this](const TakeError& error) {
      secondLost |= error.kind == TakeErrorKind::SecondSourceLost;
    });
  }
  void TearDown() override { take.Release(); }

  // The device ID of a server source in a list made now.
  static int32_t Source(const std::string& name) {
    const auto devices = platform::alsa::EnumerateCaptureDevices();
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].serverSource == name) return int32_t(i);
    return -1;
  }
  TakeSettings Settings(const std::string& first, const std::string& second, SourceLayout layout) {
    TakeSettings s;
    s.device = Source(first);
    s.deviceName = first;
    s.second = SecondSource{Source(second), second, layout, 0.0, -6.0};
    s.outputPath = (dir / "take.wav").string();
    return s;
  }
  // Records for `ms` and waits for the end.
  void Record(TakeSettings s, int64_t ms) {
    ASSERT_GE(s.device, 0);
    ASSERT_GE(s.second->device, 0);
    s.stopAfterMs = ms;
    ASSERT_FALSE(take.Start(s));
    ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::milliseconds(ms + 20000)));
    ASSERT_FALSE(*ended) << ended->FullText();
  }

  // 440 Hz into "one", 1000 Hz into "two".
  void PlayTones() {
    ASSERT_TRUE(server->PlayTone("one", 440, 60));
    ASSERT_TRUE(server->PlayTone("two", 1000, 60));
  }

  std::optional<SoundServer> server;
  std::map<std::string, int> sinkModule;
  TempDir dir;
  TakeController take;
  std::optional<TakeError> ended;
  std::string lossNotice;
  bool secondLost = false;
};

struct LayoutCase {
  SourceLayout layout;
  const char* name;
  // Where each tone is expected (file, channel): level of 440 Hz and of 1000 Hz there.
  struct Expect {
    int file;
    int channel;
    double at440;
    double at1000;
  };
  std::vector<Expect> expect;
};

TEST_P(TwoSources, EachLayoutPutsEachSourceWhereItBelongsAtItsLevel) {
  ASSERT_NO_FATAL_FAILURE(PlayTones());
  const double half = kToneLevel / 2;  // the second source at -6 dB
  const LayoutCase cases[] = {
      {SourceLayout::Mix, "mix", {{0, 0, kToneLevel, half}, {0, 1, kToneLevel, half}}},
      {SourceLayout::Split, "split", {{0, 0, kToneLevel, 0}, {0, 1, 0, half}}},
      {SourceLayout::Files, "files", {{0, 0, kToneLevel, 0}, {0, 1, kToneLevel, 0}, {1, 0, 0, half}, {1, 1, 0, half}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ended.reset();
    TakeSettings s = Settings("one.monitor", "two.monitor", c.layout);
    s.outputPath = (dir / (std::string(c.name) + ".wav")).string();
    Record(s, 3000);
    if (HasFatalFailure()) return;
    const std::vector<std::filesystem::path> files{s.outputPath, SecondFilePath(s.outputPath)};
    for (const auto& e : c.expect) {
      const auto channels = Channels(files[size_t(e.file)], 2);
      SCOPED_TRACE("file " + std::to_string(e.file) + ", channel " + std::to_string(e.channel));
      EXPECT_NEAR(ToneLevel(channels[size_t(e.channel)], 440), e.at440, 0.02);
      EXPECT_NEAR(ToneLevel(channels[size_t(e.channel)], 1000), e.at1000, 0.02);
    }
    const auto first = Channels(files[0], 2)[0].size();
    EXPECT_NEAR(double(first), 3.0 * kRate, 0.01 * kRate);
    if (c.layout == SourceLayout::Files) {
      // Same start, same length: within one buffer of the capture ring.
      const auto second = Channels(files[1], 2)[0].size();
      EXPECT_LE(std::abs(double(first) - double(second)), take.Recorder().BufferSize() / 4.0);
    } else {
      EXPECT_FALSE(std::filesystem::exists(files[1]));
    }
  }
}

// The same clicks heard by both sources (two streams of one source, each opened when it opens)
// land together in the split take.
// One source recorded twice (by its name and as the server's default): the same click lands in
// both channels, on a quiet machine and on one busy on every core, where the server's streams
// reach the program late and unevenly; and nothing is counted lost that the server kept.
TEST_P(TwoSources, TheSameClickLandsInBothChannelsQuietOrBusyAndNothingIsLost) {
  ASSERT_TRUE(server->SetDefaultSource("one.monitor"));
  constexpr int kSeconds = 12;
  const auto clicks = dir / "clicks.raw";
  {
    std::vector<int16_t> samples(size_t(kSeconds + 2) * kRate * 2, 0);
    for (size_t click = 1; click < 2 * (kSeconds + 1); ++click)
      for (size_t i = 0; i < 88; ++i)  // 2 ms at full scale, every half second
        samples[2 * (click * kRate / 2 + i)] = samples[2 * (click * kRate / 2 + i) + 1] = (i / 22) % 2 ? -30000 : 30000;
    std::ofstream(clicks, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
  }
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "quiet");
    ended.reset();
    lossNotice.clear();
    // One busy process per core and one more.
    std::vector<std::unique_ptr<QProcess>> load;
    for (unsigned i = 0; busy && i <= std::thread::hardware_concurrency(); ++i) {
      load.push_back(std::make_unique<QProcess>());
      load.back()->setStandardOutputFile(QProcess::nullDevice());
      load.back()->start("yes", {});
    }
    QProcess player;
    player.setStandardOutputFile(QProcess::nullDevice());
    player.setStandardErrorFile(QProcess::nullDevice());
    TakeSettings s = Settings("one.monitor", "two.monitor", SourceLayout::Split);
    s.second = SecondSource{capture_test::FindDevice(take.Recorder(), capture_test::kPulseDeviceName),
                            capture_test::kPulseDeviceName, SourceLayout::Split};
    s.stopAfterMs = kSeconds * 1000;
    s.outputPath = (dir / (busy ? "busy.wav" : "quiet.wav")).string();
    ASSERT_GE(s.second->device, 0);
    const auto refused = take.Start(s);
    ASSERT_FALSE(refused) << refused.FullText();
    testing_support::PumpFor(std::chrono::milliseconds(500));
    player.start("paplay", {"--device=one", "--raw", "--rate=44100", "--channels=2", "--format=s16le",
                            QString::fromStdString(clicks.string())});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(kSeconds + 30)));
    player.kill();
    player.waitForFinished(3000);
    for (auto& p : load) p->kill();
    for (auto& p : load) p->waitForFinished(3000);
    ASSERT_FALSE(*ended) << ended->FullText();
    EXPECT_EQ(lossNotice, "") << "the server kept everything: nothing is lost";
    const auto channels = Channels(s.outputPath, 2);
    const auto left = Clicks(channels[0]), right = Clicks(channels[1]);
    ASSERT_GE(left.size(), size_t(2 * kSeconds - 4));
    ASSERT_EQ(left.size(), right.size()) << "a click is missing in one channel";
    std::vector<double> offsetMs;
    for (size_t i = 0; i < left.size(); ++i) offsetMs.push_back((double(right[i]) - double(left[i])) * 1000.0 / kRate);
    // PipeWire's graph drops a quantum or two of one stream now and then on this busy machine,
    // unreported: the offset then jumps mid-take, which no alignment can help.
    bool dropped = false;
    for (size_t i = 1; i < offsetMs.size(); ++i)
      dropped |= GetParam() == SoundServer::Kind::PipeWire && std::abs(offsetMs[i] - offsetMs[i - 1]) > 1.0;
    if (dropped) continue;
    // Busy, a server's timing reports come late by many ms: the devices' clocks still hold the
    // two within a few.
    for (size_t i = 0; i < offsetMs.size(); ++i) EXPECT_LE(std::abs(offsetMs[i]), busy ? 8.0 : 5.0) << "click " << i;
  }
}

// The second source's stream goes (its sink is unloaded mid-take): the take goes on to its end,
// the second's part turns silent, and the loss is counted.
TEST_P(TwoSources, ASecondSourceThatGoesAwayLeavesTheTakeRunning) {
  ASSERT_NO_FATAL_FAILURE(PlayTones());
  TakeSettings s = Settings("one.monitor", "two.monitor", SourceLayout::Split);
  s.stopAfterMs = 4000;
  ASSERT_FALSE(take.Start(s));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 1500; }, std::chrono::seconds(10)));
  ASSERT_TRUE(server->UnloadModule(sinkModule["two"]));
  ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(*ended) << ended->FullText();
  EXPECT_TRUE(secondLost);
  EXPECT_NE(lossNotice.find("录音中有"), std::string::npos) << lossNotice;
  const auto channels = Channels(s.outputPath, 2);
  EXPECT_NEAR(double(channels[0].size()), 4.0 * kRate, 0.01 * kRate);
  // The first source all along; the second only before it went.
  const std::vector<int16_t> lastSecond(channels[1].end() - kRate * 3 / 2, channels[1].end());
  EXPECT_NEAR(ToneLevel(std::vector<int16_t>(channels[0].end() - kRate * 3 / 2, channels[0].end()), 440), kToneLevel,
              0.02);
  EXPECT_LT(*std::max_element(lastSecond.begin(), lastSecond.end()), 100);
}

// The first source's stream goes: the take ends as a lost device, with a complete file that holds
// what both delivered up to then.
TEST_P(TwoSources, TheFirstSourceThatGoesAwayEndsTheTakeWithACompleteFile) {
  ASSERT_NO_FATAL_FAILURE(PlayTones());
  TakeSettings s = Settings("one.monitor", "two.monitor", SourceLayout::Split);
  ASSERT_FALSE(take.Start(s));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 2500; }, std::chrono::seconds(10)));
  ASSERT_TRUE(server->UnloadModule(sinkModule["one"]));
  ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(ended->kind, TakeErrorKind::DeviceLost) << ended->FullText();
  const std::vector<uint8_t> file = testing_support::ReadFileBytes(s.outputPath);
  const auto [offset, size] = capture_test::DataChunk(file);
  EXPECT_EQ(offset + size, file.size()) << "the header says what the file holds";
  const auto channels = Channels(s.outputPath, 2);
  EXPECT_GT(channels[0].size(), size_t(2.5 * kRate));
  EXPECT_NEAR(ToneLevel(channels[0], 440), kToneLevel, 0.02);
  EXPECT_NEAR(ToneLevel(channels[1], 1000), kToneLevel / 2, 0.02);
}

// The device list's ready-made pair: the default source, when it is no monitor, with what the
// default sink plays.
TEST_P(TwoSources, TheReadyMadePairIsTheDefaultSourceAndTheDefaultSinksMonitor) {
  ASSERT_TRUE(server->Pactl({"set-default-sink", "two"}));
  EXPECT_TRUE(server->SetDefaultSource("one.monitor"));
  platform::alsa::EnumerateCaptureDevices();
  EXPECT_FALSE(MicAndSystemSources()) << "a monitor as the default source is no microphone";

  ASSERT_TRUE(server->LoadModule({"module-remap-source", "master=one.monitor", "source_name=mic"}));
  ASSERT_TRUE(server->WaitForSource("mic"));
  ASSERT_TRUE(server->SetDefaultSource("mic"));
  const int32_t mic = Source("mic"), system = Source("two.monitor");
  const auto pair = MicAndSystemSources();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first, mic);
  EXPECT_EQ(pair->second, system);
  EXPECT_EQ(SecondSourceLabel(pair->second, "Monitor of two"), "系统声音");
  EXPECT_EQ(SecondSourceLabel(pair->first, "mic"), "mic");
  // Another sink's monitor is no "system sound": it keeps its name.
  EXPECT_EQ(SecondSourceLabel(Source("one.monitor"), "Monitor of one"), "Monitor of one");
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoSources,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(SoundServer::KindName(info.param)); });

}  // namespace
