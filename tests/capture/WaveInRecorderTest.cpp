// The capture engine and the wave-input layer on the test file device, which delivers the bytes
// of a fixture file as fast as they are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capture/WaveInRecorder.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/EventLog.h"
#include "platform/audio/WaveIn.h"
#include "platform/desktop/Window.h"
#include "tests/capture/CaptureTestSupport.h"

using namespace platform;
using namespace capture_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// Evaluated during static initialisation, before main runs, so the configuration is chosen before
// a test touches a device. SetUp asserts the result, which makes each test fail early if that did
// not work.
const bool kAlsaConfig = UseAlsaTestConfig();

// One call of the data handler, with the samples copied out so that they outlive the recorder's
// use of the buffer. The length is in bytes and spanSize in 16-bit samples, so a 4096-byte block
// has a spanSize of 2048.
struct Delivery {
  std::vector<int16_t> samples;
  int32_t length;
  size_t spanSize;
};

struct FileDeviceTest : ::testing::Test {
  testing_support::TempDir dir;
  testing_support::MessageBoxRecorder boxes;
  // 1 << 20 samples are 2 MiB, far more than the 32 KiB or 48 KiB that the tests comparing
  // recorded sound take from the start.
  std::vector<int16_t> fixture = MakeFixtureSamples(1 << 20);
  WaveInRecorder recorder;
  int32_t device = -1;
  std::vector<Delivery> got;

  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    UseFixture(dir / "fixture.raw", fixture);
    device = FindDevice(recorder, kFileDeviceName);
    ASSERT_GE(device, 0) << "test file device missing from the device list";
    // The default handler keeps each block. Tests that count, encode or stop from the handler
    // install their own in its place.
    recorder.setGotDataHandler([this](std::span<int16_t> buffer, int32_t len) {
      got.push_back({std::vector<int16_t>(buffer.begin(), buffer.end()), len, buffer.size()});
    });
  }

  // Opens the file device directly through the wave-input layer.
  HWAVEIN OpenDirect(HWND window, int channels = 2) {
    // The derived fields must agree with each other: for two channels the block align is 4 bytes
    // and the byte rate 176400. A failed open is only an EXPECT because a function returning a
    // value cannot use ASSERT; callers see the failure as a zero handle.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, WORD(channels), 44100, DWORD(44100 * 2 * channels),
                   WORD(2 * channels), 16, 0};
    HWAVEIN h = 0;
    EXPECT_EQ(waveInOpen(&h, UINT(device), &f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    return h;
  }
};

TEST_F(FileDeviceTest, DeviceListNamesFitTheCapsRecord) {
  int32_t n = recorder.DeviceCount();
  for (int32_t i = 0; i < n; ++i) {
    std::string name = recorder.DeviceName(i);
    EXPECT_FALSE(name.empty());
    // The name field of the caps record has 32 bytes including the terminating null, which leaves
    // 31 for text. Ten 3-byte characters take 30 bytes, and an eleventh would need 33.
    EXPECT_LE(name.size(), 31u);
    EXPECT_EQ(name.find('\0'), std::string::npos);
  }
  // Converters, output-only plugins and the null device are not capture devices.
  for (int32_t i = 0; i < n; ++i) {
    std::string name = recorder.DeviceName(i);
    for (const char* excluded : {"Rate Converter", "upmix", "downmix", "Discard all"})
      EXPECT_EQ(name.find(excluded), std::string::npos) << name;
  }
  // A long name is cut to 31 bytes on a character boundary: 10 of its 3-byte characters.
  EXPECT_GE(FindDevice(recorder, "维莫拉测试用的一个名"), 0);
  // An index just past the end and a negative one both give an empty name instead of an error.
  EXPECT_EQ(recorder.DeviceName(n), "");
  EXPECT_EQ(recorder.DeviceName(-1), "");
}

TEST_F(FileDeviceTest, RecordsTheFixtureInOrder) {
  constexpr int32_t kBuffers = 8;
  recorder.setBufferCount(kBuffers);
  recorder.setBufferSize(4096);
  ASSERT_TRUE(recorder.SelectDevice(device));
  // Without a mixer the device is addressed by its ID all the same.
  ASSERT_TRUE(recorder.StartRecord(44100, 2)) << "start failed";
  EXPECT_TRUE(recorder.IsRecording());
  // More than eight blocks may arrive before the stop. Just the first eight are compared, because
  // the unpaced device can drop input once the handed-out buffers have to be queued again.
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= size_t(kBuffers); }));
  ASSERT_TRUE(recorder.StopRecord());
  EXPECT_FALSE(recorder.IsRecording());
  // The first pass through the ring holds the fixture without a gap.
  for (size_t k = 0; k < size_t(kBuffers); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].length, 4096);
    ASSERT_EQ(got[k].spanSize, 2048u);
    // Block k starts at sample k * 2048, since 4096 bytes hold 2048 samples: block 3 must match
    // the fixture from sample 6144 on.
    EXPECT_TRUE(std::equal(got[k].samples.begin(), got[k].samples.end(),
                           fixture.begin() + ptrdiff_t(k * 2048)));
  }
}

TEST_F(FileDeviceTest, RecordingIntoAWaveFileKeepsEverySample) {
  constexpr int kBlocks = 6;
  EncoderWAV encoder;
  encoder.SetPCMFormat(44100, 2, "", "PCM");
  auto file = dir / "take.wav";
  ASSERT_EQ(encoder.EncoderInit(44100, 2, file.string()), EncoderResult::Ok);
  std::vector<int16_t> block;
  int blocks = 0;
  // One buffer for each block wanted, so the whole file comes from the first pass through the ring
  // and does not depend on how fast buffers are queued again.
  recorder.setBufferCount(kBlocks);
  recorder.setBufferSize(8192);
  recorder.setGotDataHandler([&](std::span<int16_t> buffer, int32_t len) {
    block.assign(buffer.begin(), buffer.end());
    int32_t used = 0;
    EXPECT_EQ(encoder.Encode(block.data(), len, used), EncoderResult::Ok);
    // The block is encoded before it is counted, so the sixth is in the file when the recorder
    // stops from inside its own handler.
    if (++blocks == kBlocks) recorder.StopRecord();
  });
  ASSERT_TRUE(recorder.SelectDevice(device));
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return !recorder.IsRecording(); }));
  // Gives a block delivered late, after the stop, the chance to show up as a seventh call.
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(blocks, kBlocks);
  ASSERT_EQ(encoder.EncoderClose(), EncoderResult::Ok);

  auto bytes = testing_support::ReadFileBytes(file);
  auto [offset, size] = DataChunk(bytes);
  ASSERT_EQ(size, uint64_t(kBlocks) * 8192);
  // The data chunk must end the file: 6 * 8192 = 49152 bytes of sound with nothing after them.
  ASSERT_EQ(bytes.size(), offset + size);
  EXPECT_EQ(std::memcmp(bytes.data() + offset, fixture.data(), size), 0);
}

TEST_F(FileDeviceTest, NoDataAfterStopAndStopIsIdempotent) {
  recorder.setBufferSize(1024);
  ASSERT_TRUE(recorder.SelectDevice(device));
  EXPECT_TRUE(recorder.StopRecord());  // idle: nothing to do
  ASSERT_TRUE(recorder.StartRecord(22050, 1));
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= 3; }));
  // Taken before the stop, because NotifyWindow gives 0 afterwards and the old handle is needed to
  // see that the window is gone.
  HWND window = recorder.NotifyWindow();
  EXPECT_TRUE(recorder.StopRecord());
  size_t atStop = got.size();
  // Messages already posted are handled only while events are processed, so without this pumping a
  // late delivery would go unnoticed.
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(got.size(), atStop);  // the buffers returned by the stop never arrive
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(recorder.NotifyWindow(), 0u);
  EXPECT_TRUE(recorder.StopRecord());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileDeviceTest, StopFromInsideGotData) {
  int calls = 0;
  // The stop happens while the recorder is still delivering a block, so it has to cope with its
  // notify window going away during the call. Exactly one call shows that the other filled buffers
  // are not delivered afterwards.
  recorder.setGotDataHandler([&](std::span<int16_t>, int32_t) {
    ++calls;
    recorder.StopRecord();
  });
  ASSERT_TRUE(recorder.SelectDevice(device));
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_EQ(recorder.NotifyWindow(), 0u);
  EXPECT_TRUE(boxes.boxes.empty());
  // The engine records again afterwards.
  recorder.setGotDataHandler([&](std::span<int16_t>, int32_t) { ++calls; });
  ASSERT_TRUE(recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return calls > 3; }));
  recorder.StopRecord();
}

TEST_F(FileDeviceTest, FailedStartsReleaseEverything) {
  // Each case makes the start fail for a different reason: a zero buffer size, a zero rate, or a
  // fixture file that is not there. Whatever the start had acquired by then must be given back.
  struct Case {
    const char* what;
    int32_t bufferSize;
    int32_t rate;
    bool deviceGone;
  } cases[] = {
      {"buffers the device refuses to prepare", 0, 44100, false},
      {"a rate the device cannot take", 10240, 0, false},
      {"a device that cannot be opened any more", 10240, 44100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveInRecorder r;
    ASSERT_TRUE(r.SelectDevice(device));
    r.setBufferSize(c.bufferSize);
    // Done after the device is selected, so that selecting still succeeds and only the start meets
    // the missing file.
    if (c.deviceGone) setenv("VEMORRA_CAPTURE_FIXTURE", (dir / "missing.raw").c_str(), 1);
    EXPECT_FALSE(r.StartRecord(c.rate, 2));
    // Restores the fixture before the second start below, and for the cases that follow.
    UseFixture(dir / "fixture.raw", fixture);
    EXPECT_FALSE(r.IsRecording());
    EXPECT_EQ(r.NotifyWindow(), 0u);
    EXPECT_EQ(r.DeviceHandle(), 0u);
    // Nothing was left behind: the same engine starts fine afterwards.
    r.setBufferSize(4096);
    EXPECT_TRUE(r.StartRecord(44100, 2));
    EXPECT_TRUE(r.StopRecord());
  }
  // A failed start is reported by its return value alone, with no message box.
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileDeviceTest, DestroyingTheEngineStopsTheRecording) {
  // This local handle hides the fixture's device index of the same name, hence this->device below.
  HWAVEIN device = 0;
  HWND window = 0;
  int calls = 0;
  {
    WaveInRecorder r;
    r.setGotDataHandler([&](std::span<int16_t>, int32_t) { ++calls; });
    ASSERT_TRUE(r.SelectDevice(this->device));
    ASSERT_TRUE(r.StartRecord(44100, 2));
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    // Both handles are saved while the recorder lives, so that they can be tested once its
    // destructor has run.
    device = r.DeviceHandle();
    window = r.NotifyWindow();
  }
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(waveInStart(device), MMSYSERR_INVALHANDLE);  // closed
  int atEnd = calls;
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, atEnd);
}

TEST_F(FileDeviceTest, StopAndResetReturnQueuedBuffers) {
  std::vector<std::pair<UINT, LPARAM>> messages;
  // Stores each message with its LPARAM, which for MM_WIM_DATA is the address of the returned
  // header. That is how the test tells the two buffers apart and checks their order.
  HWND window = CreateWindowWithProc("sink", MakeWndProc([&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
                                       messages.push_back({m, l});
                                       return 0;
                                     }));
  HWAVEIN h = OpenDirect(window);
  ASSERT_NE(h, 0u);
  std::vector<int16_t> a(2048), b(2048);
  WAVEHDR ha{reinterpret_cast<char*>(a.data()), 4096, 0, 0, 0, 0, nullptr, 0};
  WAVEHDR hb{reinterpret_cast<char*>(b.data()), 4096, 0, 1, 0, 0, nullptr, 0};
  // A header must be prepared before it can be queued. Once queued, it can be neither queued again
  // nor unprepared, and the device cannot be closed, until the buffer comes back.
  EXPECT_EQ(waveInAddBuffer(h, &ha, sizeof ha), WAVERR_UNPREPARED);
  ASSERT_EQ(waveInPrepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInPrepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(h, &ha, sizeof ha), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(h, &ha, sizeof ha), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(h), WAVERR_STILLPLAYING);
  // Not started: the stop leaves empty buffers queued, the reset hands them back.
  EXPECT_EQ(waveInStop(h), MMSYSERR_NOERROR);
  EXPECT_EQ(ha.dwFlags & WHDR_INQUEUE, WHDR_INQUEUE);
  EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  // Both flags are masked so that one comparison proves two things: done is set and in-queue is
  // cleared.
  EXPECT_EQ(ha.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(hb.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(ha.dwBytesRecorded, 0u);
  // Waits for the open message and the two returned buffers. The result can be ignored because the
  // count is asserted next.
  PumpUntil([&] { return messages.size() >= 3; }, std::chrono::seconds(2));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].first, MM_WIM_OPEN);
  EXPECT_EQ(messages[1], (std::pair<UINT, LPARAM>{MM_WIM_DATA, LPARAM(&ha)}));
  EXPECT_EQ(messages[2], (std::pair<UINT, LPARAM>{MM_WIM_DATA, LPARAM(&hb)}));

  // Started: both fill in order, with the fixture.
  messages.clear();
  // The headers are still prepared after the reset, so they can be queued again directly.
  ASSERT_EQ(waveInAddBuffer(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return messages.size() >= 2; }));
  EXPECT_EQ(messages[0].second, LPARAM(&ha));
  EXPECT_EQ(messages[1].second, LPARAM(&hb));
  EXPECT_EQ(ha.dwBytesRecorded, 4096u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), fixture.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), fixture.begin() + 2048));
  // With nothing queued the input is dropped and counted.
  ASSERT_TRUE(PumpUntil([&] { return waveInGetDroppedFrames(h) > 0; }, std::chrono::seconds(2)));
  EXPECT_EQ(waveInStop(h), MMSYSERR_NOERROR);
  // Unpreparing works now that the buffers are back, and closing works because none is queued any
  // more.
  EXPECT_EQ(waveInUnprepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInUnprepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInStart(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
  DestroyWindow(window);
}

TEST_F(FileDeviceTest, RejectsBadRequests) {
  HWAVEIN h = 0;
  // A consistent format: 2 channels * 2 bytes = 4 per frame, and 4 * 44100 = 176400 per second.
  // The float format is just as consistent, so its tag and sample type are what gets it refused,
  // while badAlign differs from this one only in its block align of 3.
  WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  WAVEFORMATEX floatFormat{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0};
  WAVEFORMATEX badAlign{WAVE_FORMAT_PCM, 2, 44100, 176400, 3, 16, 0};
  EXPECT_EQ(waveInOpen(&h, UINT(device), &floatFormat, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveInOpen(&h, UINT(device), &badAlign, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveInOpen(&h, 5000, &pcm, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInOpen(&h, UINT(device), &pcm, 0xDEAD0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  // None of the refused opens may have written a handle.
  EXPECT_EQ(h, 0u);
  // A real handle is needed so that the next refusals are due to the header.
  ASSERT_EQ(waveInOpen(&h, UINT(device), &pcm, 0, 0, 0), MMSYSERR_NOERROR);
  WAVEHDR nullData{};
  nullData.dwBufferLength = 100;
  EXPECT_EQ(waveInPrepareHeader(h, &nullData, sizeof nullData), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInPrepareHeader(h, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
  // The same header with a zero handle gives the handle error, so the handle is checked before the
  // header.
  EXPECT_EQ(waveInPrepareHeader(0, &nullData, sizeof nullData), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInAddBuffer(0, &nullData, sizeof nullData), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
