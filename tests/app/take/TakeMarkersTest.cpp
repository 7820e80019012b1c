// Markers of a take on the test file device: by hand at the audio heard, automatic at a write
// stall's gap and at clipping; each in the WAV file's cue chunk (also while the take runs) and in
// the label file beside it, which never replaces a file that is not a take's label file.
#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <cmath>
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
#include "tests/capture/CaptureTestSupport.h"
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
  std::memcpy(w.samples.data(), bytes.data() + at, w.samples.size() * 2);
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
  const uint64_t heard = take.FramesHeardNow();
  const uint64_t elapsed = uint64_t(take.ElapsedMS()) * kRate / 1000;
  ASSERT_TRUE(take.AddMarker("副歌\t一"));
  // The audio heard is what the file holds, or a little ahead of it: the device's own delay.
  EXPECT_GE(heard + kBufferFrames, elapsed);
  EXPECT_LE(heard, elapsed + 2 * kBufferFrames);
  ASSERT_TRUE(Recorded(800));
  ASSERT_TRUE(take.AddMarker(""));
  // Kept current as the header is: on disk while the take runs.
  ASSERT_TRUE(PumpUntil([&] { return ReadWavMarkers(settings.outputPath).markers.size() == 2; }));
  take.Stop();

  const WavMarkers wav = ReadWavMarkers(settings.outputPath);
  ASSERT_EQ(wav.markers.size(), 2u);
  EXPECT_EQ(wav.markers[0].frame, heard);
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

TEST_F(TakeMarkersTest, AutomaticMarkersAtAWriteStallAndAtEachStretchOfClipping) {
  capture_test::UseFixture(dir / "fixture.raw", Tone(20 * kRate, {{30000, 34000}, {36000, 37000}, {200000, 201000}}));
  take.Markers().setAtGaps(true);
  take.Markers().setAtClipping(true);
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
  int clips = 0;
  uint64_t gapMs = 0, gaps = 0;
  for (const Marker& m : wav.markers) {
    ASSERT_LE(m.frame, wav.frames);
    if (TakeMarkers::IsClipText(m.text)) {
      ++clips;
      // The first sample at full scale of its stretch.
      const int16_t s = wav.samples[2 * m.frame];
      EXPECT_TRUE(s == 32767 || s == -32768) << m.frame;
    } else if (TakeMarkers::IsGapText(m.text)) {
      ++gaps;
      gapMs += static_cast<uint64_t>(std::stod(m.text.substr(std::string("丢失 ").size())) * 1000 + 0.5);
    }
  }
  // Two stretches of clipping, each one marker, however the device's drops cut them.
  EXPECT_EQ(clips, 2);
  // Every loss is in a gap marker, the stall's among them: the lengths add up to what was lost.
  EXPECT_GE(gaps, 1u);
  EXPECT_NEAR(double(gapMs), double(lost) * 1000 / kRate, double(gaps));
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

}  // namespace
