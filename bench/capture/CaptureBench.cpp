// The capture path's own costs: one message through the hook's dispatcher, and buffers from
// the unpaced test file device through the capture thread, the posted message, the hook and
// GotData to a handler that copies the block as the main window does.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/MessageHook.h"
#include "capture/WaveInRecorder.h"
#include "platform/audio/WaveIn.h"
#include "platform/desktop/Window.h"

using namespace platform;

namespace {

void BM_PlainDispatch(benchmark::State& state) {
  HWND w = CreateWindowEx(0, "STATIC", "bench", 0, 0, 0, 0, 0, 0, 0, AppInstance(), nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(w, MM_WIM_DATA, 0, 0));
  DestroyWindow(w);
}
BENCHMARK(BM_PlainDispatch);

// range(0): messages in the after table; the one sent is the last of them (a full scan).
void BM_HookedDispatch(benchmark::State& state) {
  capture::MessageHook hook("WaveInRecorder");
  HWND w = CreateWindowEx(0, "STATIC", "bench", 0, 0, 0, 0, 0, 0, 0, AppInstance(), nullptr);
  int calls = 0;
  hook.sc_Subclass(w, 0, [&](bool, bool&, LRESULT&, HWND, UINT, WPARAM, LPARAM, int32_t&) { ++calls; });
  const auto n = static_cast<UINT>(state.range(0));
  for (UINT i = 0; i < n; ++i) hook.AddHookMessage(w, WM_USER + 100 + i, 2);
  const UINT msg = WM_USER + 100 + n - 1;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(w, msg, 0, 0));
  hook.sc_UnSubclass(w);
  DestroyWindow(w);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_HookedDispatch)->Arg(1)->Arg(32);

int32_t FileDevice(WaveInRecorder& r) {
  for (int32_t i = 0, n = r.DeviceCount(); i < n; ++i)
    if (r.DeviceName(i) == "Vemorra test file input") return i;
  return -1;
}

// Default ring (5 x 10,240 bytes) at 44,100 Hz stereo; reports audio seconds per second.
void BM_FileDeviceToGotData(benchmark::State& state) {
  WaveInRecorder recorder;
  int32_t device = FileDevice(recorder);
  if (device < 0 || !recorder.SelectDevice(device)) {
    state.SkipWithError("test file device missing");
    return;
  }
  std::vector<int16_t> block;
  int64_t bytes = 0;
  recorder.setGotDataHandler([&](std::span<int16_t> buffer, int32_t len) {
    block.assign(buffer.begin(), buffer.end());
    bytes += len;
  });
  if (!recorder.StartRecord(44100, 2)) {
    state.SkipWithError("start failed");
    return;
  }
  const int64_t perIteration = 10240;
  for (auto _ : state) {
    int64_t target = bytes + perIteration;
    while (bytes < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  uint64_t dropped = waveInGetDroppedFrames(recorder.DeviceHandle());
  recorder.StopRecord();
  state.SetBytesProcessed(bytes);
  state.counters["audio_s_per_s"] =
      benchmark::Counter(double(bytes) / (44100.0 * 4), benchmark::Counter::kIsRate);
  state.counters["dropped_frames"] = double(dropped);
}
BENCHMARK(BM_FileDeviceToGotData)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  std::string conf = std::string("/usr/share/alsa/alsa.conf:") + VEMORRA_ALSA_TEST_CONF;
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
