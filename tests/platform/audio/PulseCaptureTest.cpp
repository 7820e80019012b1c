// Real-time capture: the monitor of a PulseAudio null sink, recorded through ALSA's "pulse"
// device while a tone plays into the sink, written to a file by the WAV encoder as the main
// window does, and checked by ffprobe.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "capture/WaveInRecorder.h"
#include "encoding/EncoderWAV.h"
#include "platform/audio/WaveIn.h"
#include "tests/capture/CaptureTestSupport.h"

using namespace capture_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

const bool kAlsaConfig = UseAlsaTestConfig();

std::map<std::string, std::string> Probe(const std::filesystem::path& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-show_entries",
                      "stream=codec_name,sample_rate,channels,duration", "-of", "default=nw=1",
                      QString::fromStdString(file.string())});
  p.waitForFinished(10000);
  std::map<std::string, std::string> fields;
  for (const auto& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    auto eq = line.indexOf('=');
    if (eq > 0) fields[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
  }
  return fields;
}

struct PulseCaptureTest : ::testing::Test {
  PulseDaemon pulse;
  testing_support::TempDir dir;
  testing_support::MessageBoxRecorder boxes;
  WaveInRecorder recorder;
  EncoderWAV encoder;
  std::vector<int16_t> block;
  std::filesystem::path file = dir / "pulse.wav";
  int64_t bytes = 0;
  int deliveries = 0;
  int loud = 0;
  int lost = 0;
  int deliveriesAtLoss = -1;
  bool writeFailed = false;

  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    ASSERT_TRUE(pulse.running()) << "PulseAudio daemon did not start";
    ASSERT_TRUE(pulse.PlayTone(15));
    int32_t device = FindDevice(recorder, kPulseDeviceName);
    ASSERT_GE(device, 0) << "the sound server is missing from the device list";
    ASSERT_TRUE(recorder.SelectDevice(device));
    encoder.SetPCMFormat(44100, 2, "", "PCM");
    ASSERT_EQ(encoder.EncoderInit(44100, 2, file.string()), EncoderResult::Ok);
    // What the main window does with each block: copy, then write the recorded bytes.
    recorder.setGotDataHandler([this](std::span<int16_t> buffer, int32_t len) {
      ++deliveries;
      bytes += len;
      EXPECT_EQ(buffer.size(), 5120u);  // the whole slot, also for a last, partly filled one
      block.assign(buffer.begin(), buffer.end());
      auto valid = buffer.first(size_t(len) / 2);
      if (std::any_of(valid.begin(), valid.end(), [](int16_t s) { return std::abs(s) > 8000; }))
        ++loud;
      int32_t used = 0;
      if (encoder.Encode(block.data(), len, used) != EncoderResult::Ok) writeFailed = true;
    });
    // And its stop sequence when the device goes.
    recorder.setDeviceLostHandler([this] {
      ++lost;
      deliveriesAtLoss = deliveries;
      recorder.StopRecord();
      encoder.EncoderClose();
    });
  }
};

TEST_F(PulseCaptureTest, TenSecondsIntoAFileWithoutDroppedFrames) {
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  const int64_t tenSeconds = 44100LL * 4 * 10;
  ASSERT_TRUE(PumpUntil([&] { return bytes >= tenSeconds || lost; }, std::chrono::seconds(20)));
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(platform::waveInGetDroppedFrames(recorder.DeviceHandle()), 0u);
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_EQ(encoder.EncoderClose(), EncoderResult::Ok);
  EXPECT_FALSE(writeFailed);
  EXPECT_EQ(bytes % 10240, 0);
  EXPECT_GT(loud, deliveries / 2);  // the tone arrived, not silence

  auto probe = Probe(file);
  EXPECT_EQ(probe["codec_name"], "pcm_s16le");
  EXPECT_EQ(probe["sample_rate"], "44100");
  EXPECT_EQ(probe["channels"], "2");
  EXPECT_NEAR(std::stod(probe["duration"].empty() ? "0" : probe["duration"]), 10.0, 0.3);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PulseCaptureTest, ServerKilledMidRecordingRaisesDeviceLostAndTheFileIsComplete) {
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return deliveries >= 10; }, std::chrono::seconds(10)));
  pulse.Kill();
  ASSERT_TRUE(PumpUntil([&] { return lost > 0; }, std::chrono::seconds(10)));
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(deliveries, deliveriesAtLoss);  // DeviceLost comes after the last buffer
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_FALSE(writeFailed);

  // Everything delivered is in the file, and the header says so.
  auto probe = Probe(file);
  EXPECT_EQ(probe["codec_name"], "pcm_s16le");
  ASSERT_FALSE(probe["duration"].empty());
  EXPECT_NEAR(std::stod(probe["duration"]), double(bytes) / (44100 * 4), 0.001);
  auto [dataOffset, dataSize] = DataChunk(testing_support::ReadFileBytes(file));
  EXPECT_EQ(dataSize, uint64_t(bytes));
  EXPECT_EQ(std::filesystem::file_size(file), dataOffset + uint64_t(bytes));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PulseCaptureTest, SoundServerHasOneSelectedLineWithAVolume) {
  ASSERT_EQ(recorder.MixerLineCount(), 1);
  EXPECT_EQ(recorder.SelectedMixerLine(), 0);
  EXPECT_TRUE(recorder.SelectMixerLine(0));
  recorder.setMixerLineVolume(32768);
  EXPECT_NEAR(recorder.MixerLineVolume(), 32768, 1);
  recorder.setMixerLineVolume(65535);
  EXPECT_EQ(recorder.MixerLineVolume(), 65535);
}

TEST_F(PulseCaptureTest, WithoutASelectionTheSystemDefaultRecords) {
  WaveInRecorder fresh;
  int delivered = 0;
  fresh.setGotDataHandler([&](std::span<int16_t>, int32_t) { ++delivered; });
  ASSERT_EQ(fresh.SelectedDevice(), -1);
  ASSERT_TRUE(fresh.StartRecord(22050, 1));
  EXPECT_TRUE(PumpUntil([&] { return delivered >= 2; }, std::chrono::seconds(10)));
  EXPECT_TRUE(fresh.StopRecord());
}

}  // namespace

// The capture thread held up for longer than the device's buffer: the overrun's input thrown away
// is counted, as one gap at its place in the stream.
TEST_F(PulseCaptureTest, OverrunIsCountedAsAGap) {
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return bytes >= 44100LL * 4 || lost; }, std::chrono::seconds(10)));
  EXPECT_TRUE(recorder.NewGaps().empty());
  const uint64_t before = platform::waveInGetDroppedFrames(recorder.DeviceHandle());
  platform::waveInOverrunForTesting(recorder.DeviceHandle(), 2500);
  std::vector<platform::WaveInGap> gaps;
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& gap : recorder.NewGaps()) gaps.push_back(gap);
    return !gaps.empty() || lost;
  }, std::chrono::seconds(10)));
  EXPECT_EQ(lost, 0);
  uint64_t frames = 0;
  for (const auto& gap : gaps) frames += gap.frames;
  EXPECT_EQ(platform::waveInGetDroppedFrames(recorder.DeviceHandle()) - before, frames);
  // At least the device's buffer, at most the pause and its buffer.
  EXPECT_GE(frames, 44100u / 10);
  EXPECT_LE(frames, 44100u * 4);
  EXPECT_GE(gaps.front().atFrame, 44100u);
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_EQ(encoder.EncoderClose(), EncoderResult::Ok);
}
