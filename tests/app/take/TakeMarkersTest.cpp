// Markers of a take: by hand at the audio heard (on the test file device, and on a private sound
// server's monitor at a click), automatic at a write stall's gaps and at clipping; each in the WAV
// file's cue chunk (also while the take runs) and in the label file beside it, which never replaces
// a file that is not a take's label file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/take/LabelFile.h"
#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "app/take/TakeMarkers.h"
#include "capture/WaveInRecorder.h"
#include "encoding/CueChunk.h"
#include "encoding/EncoderWAV.h"
#include "platform/audio/AlsaDevices.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr int kRate = 44100;
constexpr uint64_t kBufferFrames = 10240 / 4;

// A quiet stereo tone; the frames in `clipped` ([from, to) pairs) at full scale.
std::vector<int16_t> Tone(size_t frames, std::vector<std::pair<size_t, size_t>> clipped = {}) {
  std::vector<int16_t> samples(frames * 2);
  for (size_t f = 0; f < frames; ++f)
    samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(f) / kRate));
  for (auto [from, to] : clipped)
    for (size_t f = from; f < to && f < frames; ++f) samples[2 * f] = samples[2 * f + 1] = (f / 50) % 2 ? 32767 : -32768;
  return samples;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The markers in a WAV file's chunks after its audio, and its audio frames.
struct WavMarkers {
  std::vector<Marker> markers;
  uint64_t frames = 0;
  std::vector<int16_t> samples;
};
WavMarkers ReadWavMarkers(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(path);
  const auto [at, size] = capture_test::DataChunk(bytes);
  WavMarkers w;
  if (at == 0) return w;
  const uint64_t data = std::min<uint64_t>(size, bytes.size() - at);
  w.frames = data / 4;
  w.samples.resize(data / 2);
  if (!w.samples.empty()) std::memcpy(w.samples.data(), bytes.data() + at, w.samples.size() * 2);
  const size_t after = at + size + size % 2;
  if (after < bytes.size()) w.markers = CueChunk::Parse(std::span(bytes).subspan(after));
  return w;
}

class TakeMarkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // The trash of this test alone.
    std::filesystem::create_directory(dir / "data");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    settings.device = capture_test::FindDevice(take.Recorder(), capture_test::kFileDeviceName);
    ASSERT_GE(settings.device, 0);
    settings.deviceName = capture_test::kFileDeviceName;
    settings.outputPath = (dir / "take.wav").string();
  }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  bool Recorded(int32_t ms) {
    return PumpUntil([&] { return take.ElapsedMS() > ms; }, std::chrono::seconds(20));
  }

  TempDir dir;
  TakeController take;
  TakeSettings settings;
};

TEST_F(TakeMarkersTest, MarkersByHandAreInTheCueChunkWhileRecordingAndInTheLabelFile) {
  capture_test::UseFixture(dir / "fixture.raw", Tone(20 * kRate));
  EXPECT_FALSE(take.AddMarker("nothing records"));
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(300));
  const uint64_t pressed = uint64_t(take.ElapsedMS()) * kRate / 1000;  // what the file held then
  ASSERT_TRUE(take.AddMarker("副歌\t一"));
  // This device is not paced: "later" is more audio, not more time.
  ASSERT_TRUE(Recorded(take.ElapsedMS() + 1000));
  ASSERT_TRUE(take.AddMarker(""));
  // Kept current as the header is: on disk while the take runs.
  ASSERT_TRUE(PumpUntil([&] { return ReadWavMarkers(settings.outputPath).markers.size() == 2; }));
  take.Stop();

  const WavMarkers wav = ReadWavMarkers(settings.outputPath);
  ASSERT_EQ(wav.markers.size(), 2u);
  // After what the file held at the press; before the end of what the device had captured by then,
  // which waited in the engine's ring (5 buffers) and in ALSA's buffer (half a second).
  EXPECT_GE(wav.markers[0].frame + 50, pressed);
  EXPECT_LE(wav.markers[0].frame, pressed + 6 * kBufferFrames + kRate / 2);
  EXPECT_EQ(wav.markers[0].text, "副歌 一");
  EXPECT_EQ(wav.markers[1].text, "标记 2");
  EXPECT_LT(wav.markers[0].frame, wav.markers[1].frame);
  EXPECT_LE(wav.markers[1].frame, wav.frames);
  const std::string labels = ReadText(dir / "take.txt");
  EXPECT_TRUE(std::regex_match(labels, std::regex("(\\d+\\.\\d{6}\\t\\d+\\.\\d{6}\\t[^\\t\\n]+\\n){2}"))) << labels;
  EXPECT_EQ(LabelFile::Parse(labels, kRate), wav.markers);
  // Readers that know nothing of markers still read the whole file.
  EXPECT_EQ(audio_tools::ProbeStream(settings.outputPath)["codec_name"], "pcm_s16le");
  EXPECT_EQ(audio_tools::SoxFrameCounts({settings.outputPath}).at(0), int64_t(wav.frames));
}

TEST_F(TakeMarkersTest, AutomaticMarkersAtEveryLossOfAWriteStall) {
  capture_test::UseFixture(dir / "fixture.raw", Tone(20 * kRate));
  take.Markers().setAtGaps(true);
  // A disk that stalls: the writer's small queue refuses blocks for a while.
  std::atomic<bool> stall{false};
  take.Encoder().setQueueBytesForTesting(64 * 1024);
  take.Encoder().setBeforeWriteForTesting([&] {
    if (stall) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  });
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(1000));
  stall = true;
  ASSERT_TRUE(PumpUntil([&] { return take.LostInputBytes() > 0; }));
  stall = false;
  ASSERT_TRUE(Recorded(6000));
  const uint64_t lost = take.Watch().Gaps().LostFrames();
  take.Stop();

  const WavMarkers wav = ReadWavMarkers(settings.outputPath);
  EXPECT_EQ(LabelFile::Read((dir / "take.txt").string(), kRate), wav.markers);
  uint64_t gapMs = 0;
  for (const Marker& m : wav.markers) {
    ASSERT_LE(m.frame, wav.frames);
    ASSERT_TRUE(TakeMarkers::IsGapText(m.text)) << m.text;
    gapMs += static_cast<uint64_t>(std::stod(m.text.substr(std::string("丢失 ").size())) * 1000 + 0.5);
  }
  // Every loss is in a gap marker, the stall's among them: the lengths add up to what was lost.
  ASSERT_GE(wav.markers.size(), 1u);
  EXPECT_NEAR(double(gapMs), double(lost) * 1000 / kRate, double(wav.markers.size()));
}

TEST_F(TakeMarkersTest, AutomaticMarkersAtEachStretchOfClipping) {
  capture_test::UseFixture(dir / "fixture.raw", Tone(20 * kRate, {{30000, 34000}, {36000, 37000}, {200000, 201000}}));
  take.Markers().setAtClipping(true);
  // This device is not paced: a ring that holds the whole take keeps it from dropping input, so
  // the file is the fixture's start.
  take.Recorder().setBufferCount(150);
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(5000));
  ASSERT_EQ(take.Watch().Gaps().LostFrames(), 0u);
  take.Stop();

  const WavMarkers wav = ReadWavMarkers(settings.outputPath);
  EXPECT_EQ(LabelFile::Read((dir / "take.txt").string(), kRate), wav.markers);
  // One marker for the two stretches less than a second apart, one for the later one, each at its
  // first sample at full scale.
  EXPECT_EQ(wav.markers, (std::vector<Marker>{{30000, "削波"}, {200000, "削波"}}));
}

TEST_F(TakeMarkersTest, ALabelFileIsOnlyEverATakesOwn) {
  capture_test::UseFixture(dir / "fixture.raw", Tone(20 * kRate));
  // A file of the user's by the label file's name stays as it is; the markers are in the take.
  { std::ofstream(dir / "take.txt") << "my notes\n"; }
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(300));
  take.AddMarker("a");
  take.Stop();
  EXPECT_EQ(ReadText(dir / "take.txt"), "my notes\n");
  EXPECT_EQ(ReadWavMarkers(settings.outputPath).markers.size(), 1u);

  // The label file of an earlier take of the name goes to the trash when the name is taken anew.
  std::filesystem::remove(dir / "take.txt");
  settings.overwrite = true;
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(300));
  take.AddMarker("b");
  take.Stop();
  ASSERT_TRUE(std::filesystem::exists(dir / "take.txt"));
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(Recorded(300));
  take.Stop();
  EXPECT_FALSE(std::filesystem::exists(dir / "take.txt"));
  EXPECT_TRUE(ReadText(dir / "data" / "Trash" / "files" / "take.txt").ends_with("\tb\n"));
  // Without markers the file is as it always was: no chunk after the audio.
  const auto bytes = testing_support::ReadFileBytes(settings.outputPath);
  const auto [at, size] = capture_test::DataChunk(bytes);
  EXPECT_EQ(at + size, bytes.size());
}

// A click played into a private server's sink, recorded from its monitor, alone or as the first of
// two sources (whose pairing holds the first back a quarter second); the press comes as a listener
// hears the click, while the blocks captured since wait in the queue (a busy window). The marker
// lands on the click in the file, not where the file stood at the press.
class TakeMarkersHeard : public ::testing::TestWithParam<bool> {};

TEST_P(TakeMarkersHeard, AMarkerPressedAsAClickIsHeardLandsWithinOneBufferOfIt) {
  ASSERT_TRUE(kAlsaConfig);
  const bool twoSources = GetParam();
  capture_test::SoundServer server(capture_test::SoundServer::Kind::PulseAudio);
  if (!server.running()) GTEST_SKIP() << server.failure();
  for (const char* sink : {"vsink", "other"}) {
    if (!twoSources && sink != std::string("vsink")) continue;
    ASSERT_TRUE(server.LoadModule({"module-null-sink", QString("sink_name=") + sink, "rate=44100"}));
    ASSERT_TRUE(server.WaitForSource(std::string(sink) + ".monitor"));
    ASSERT_TRUE(server.KeepSinkRunning(sink));
  }
  TempDir dir;
  // 2 ms at full scale after 0.4 s of silence.
  std::vector<int16_t> click(size_t(kRate) / 2 * 2, 0);
  for (size_t f = size_t(kRate) * 2 / 5, i = 0; i < 88; ++i)
    click[2 * (f + i)] = click[2 * (f + i) + 1] = (i / 22) % 2 ? -30000 : 30000;
  std::ofstream(dir / "click.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(click.data()), std::streamsize(click.size() * 2));
  const QStringList raw{"--raw", "--latency-msec=10", "--rate=44100", "--channels=2", "--format=s16le"};

  TakeController take;
  TakeSettings settings;
  const auto devices = platform::alsa::EnumerateCaptureDevices();
  auto source = [&](const std::string& name) {
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].serverSource == name) return int32_t(i);
    return -1;
  };
  settings.device = source("vsink.monitor");
  ASSERT_GE(settings.device, 0);
  settings.deviceName = "vsink.monitor";
  if (twoSources) {
    settings.second = SecondSource{source("other.monitor"), "other.monitor", SourceLayout::Mix};
    ASSERT_GE(settings.second->device, 0);
  }
  settings.outputPath = (dir / "take.wav").string();
  // Hears the sink as a person would, 10 ms behind it.
  QProcess listener;
  listener.setStandardErrorFile(QProcess::nullDevice());
  listener.start("pacat", QStringList{"--record", "--device=vsink.monitor"} + raw);
  ASSERT_TRUE(listener.waitForStarted(5000));
  ASSERT_FALSE(take.Start(settings));
  ASSERT_TRUE(PumpUntil([&] { return take.ElapsedMS() > 1000; }, std::chrono::seconds(20)));

  QProcess player;
  player.setStandardInputFile(QString::fromStdString((dir / "click.raw").string()));
  player.setStandardErrorFile(QProcess::nullDevice());
  listener.readAllStandardOutput();
  player.start("pacat", QStringList{"--playback", "--device=vsink"} + raw);
  ASSERT_TRUE(player.waitForStarted(5000));
  // No events from here to the press: the take's blocks wait.
  QByteArray heard;
  bool clicked = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (size_t i = 0; !clicked && std::chrono::steady_clock::now() < giveUp && listener.waitForReadyRead(1000);) {
    heard += listener.readAllStandardOutput();
    for (; !clicked && i + 2 <= size_t(heard.size()); i += 2) {
      int16_t v;
      std::memcpy(&v, heard.constData() + i, 2);
      clicked = std::abs(v) > 16000;
    }
  }
  ASSERT_TRUE(clicked);
  const uint64_t pressed = uint64_t(take.ElapsedMS()) * kRate / 1000;
  ASSERT_TRUE(take.AddMarker("click"));
  ASSERT_TRUE(PumpUntil([&] { return !take.Markers().All().empty(); }, std::chrono::seconds(5)));
  testing_support::PumpFor(std::chrono::milliseconds(300));
  take.Stop();

  const WavMarkers wav = ReadWavMarkers(settings.outputPath);
  ASSERT_EQ(wav.markers.size(), 1u);
  const auto loud = std::find_if(wav.samples.begin(), wav.samples.end(), [](int16_t v) { return std::abs(v) > 16000; });
  ASSERT_NE(loud, wav.samples.end());
  const auto at = uint64_t(loud - wav.samples.begin()) / 2;
  // The file stood well before the click at the press.
  EXPECT_LT(pressed + 4 * kBufferFrames, at);
  const double afterMs = (double(wav.markers[0].frame) - double(at)) * 1000 / kRate;
  RecordProperty("marker_after_click_ms", std::to_string(afterMs));
  const double behindMs = (double(at) - double(pressed)) * 1000 / kRate;
  RecordProperty("file_behind_click_ms", std::to_string(behindMs));
  EXPECT_LE(std::abs(afterMs), double(kBufferFrames) * 1000 / kRate) << "the file stood " << behindMs << " ms before the click";
}

INSTANTIATE_TEST_SUITE_P(Sources, TakeMarkersHeard, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TwoSources" : "OneSource"); });

}  // namespace
