// The cost of keeping a second source on the first's clock: frames per second through Push and
// Pull at 48 kHz stereo, blocks of about 21 ms, the second's clock 0.1 % fast; beside it the
// resampler alone, for what the steering adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "capture/DriftCorrector.h"
#include "platform/codecs/ClockResampler.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int16_t kChannels = 2;
constexpr size_t kBlock = 1024;

std::vector<int16_t> Tone(size_t frames) {
  std::vector<int16_t> samples(frames * kChannels);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440.0 * static_cast<double>(i / 2) / kRate));
  return samples;
}

void BM_DriftCorrector(benchmark::State& state) {
  DriftCorrector corrector(kRate, kChannels, kRate / 5);
  if (!corrector.Open()) {
    state.SkipWithError("FFmpeg missing");
    return;
  }
  const std::vector<int16_t> second = Tone(kBlock + 2);
  std::vector<int16_t> out(kBlock * kChannels);
  auto now = DriftCorrector::Clock::now();
  const auto step = std::chrono::duration_cast<DriftCorrector::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kBlock) / kRate));
  double ahead = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // The second delivers 1001 frames for every 1000 of the first.
    ahead += kBlock * 0.001;
    const auto extra = static_cast<size_t>(ahead);
    ahead -= static_cast<double>(extra);
    corrector.Push(std::span<const int16_t>(second).first((kBlock + extra) * kChannels), now + step / 2);
    now += step;
    benchmark::DoNotOptimize(corrector.Pull(out, now));
    frames += static_cast<int64_t>(kBlock);
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["correction"] = corrector.Correction();
}
BENCHMARK(BM_DriftCorrector)->MinTime(2.0);

void BM_ClockResamplerAlone(benchmark::State& state) {
  platform::ClockResampler resampler(kRate, kChannels);
  if (!resampler.Open() || !resampler.SetCorrection(0.001)) {
    state.SkipWithError("FFmpeg missing");
    return;
  }
  const std::vector<int16_t> second = Tone(kBlock);
  std::vector<int16_t> out;
  int64_t frames = 0;
  for (auto _ : state) {
    out.clear();
    resampler.Convert(second, out);
    benchmark::DoNotOptimize(out.data());
    frames += static_cast<int64_t>(kBlock);
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClockResamplerAlone)->MinTime(2.0);

}  // namespace
