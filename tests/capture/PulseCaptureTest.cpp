// Real-time capture: the monitor of a PulseAudio null sink, recorded through ALSA's "pulse"
// device while a tone plays into the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "capture/WaveInRecorder.h"
#include "platform/WaveIn.h"
#include "tests/capture/CaptureTestSupport.h"

using namespace capture_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

const bool kAlsaConfig = UseAlsaTestConfig();

struct PulseCaptureTest : ::testing::Test {
  PulseDaemon pulse;
  testing_support::MessageBoxRecorder boxes;
  WaveInRecorder recorder;
  int64_t bytes = 0;
  int deliveries = 0;
  int loud = 0;
  int lost = 0;
  int deliveriesAtLoss = -1;

  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    ASSERT_TRUE(pulse.running()) << "PulseAudio daemon did not start";
    ASSERT_TRUE(pulse.PlayTone(15));
    int32_t device = FindDevice(recorder, kPulseDeviceName);
    ASSERT_GE(device, 0) << "the sound server is missing from the device list";
    ASSERT_TRUE(recorder.SelectDevice(device));
    recorder.setGotDataHandler([this](std::span<int16_t> buffer, int32_t len) {
      ++deliveries;
      bytes += len;
      auto valid = buffer.first(size_t(len) / 2);
      if (std::any_of(valid.begin(), valid.end(), [](int16_t s) { return std::abs(s) > 8000; }))
        ++loud;
    });
    recorder.setDeviceLostHandler([this] {
      ++lost;
      deliveriesAtLoss = deliveries;
    });
  }
};

TEST_F(PulseCaptureTest, TenSecondsWithoutDroppedFrames) {
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  const int64_t tenSeconds = 44100LL * 4 * 10;
  ASSERT_TRUE(PumpUntil([&] { return bytes >= tenSeconds || lost; }, std::chrono::seconds(20)));
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(platform::waveInGetDroppedFrames(recorder.DeviceHandle()), 0u);
  EXPECT_EQ(bytes % 10240, 0);
  EXPECT_GT(loud, deliveries / 2);  // the tone arrived, not silence
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PulseCaptureTest, ServerKilledMidRecordingRaisesDeviceLost) {
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return deliveries >= 5; }, std::chrono::seconds(10)));
  pulse.Kill();
  ASSERT_TRUE(PumpUntil([&] { return lost > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(lost, 1);
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(deliveries, deliveriesAtLoss);  // DeviceLost comes after the last buffer
  EXPECT_TRUE(recorder.IsRecording());      // until the owner stops
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
