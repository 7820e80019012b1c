// Throughput of the effects processor with every effect on, and a side-by-side run with SoX
// applying a comparable chain (gain, echo, phaser, seven equalizer bands) to the same minute
// of 44.1 kHz stereo audio. SoX is timed as a whole process, file reading and writing included.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "effects/clsDSP.h"

extern char** environ;

namespace {

constexpr int32_t kRate = 44100;
constexpr int16_t kChannels = 2;
constexpr size_t kBlock = 5120;  // samples of one default capture buffer
constexpr size_t kSeconds = 60;
constexpr int32_t kAllEffects = clsDSP::EffectEcho | clsDSP::EffectPhaseShift |
                                clsDSP::EffectAmplify | clsDSP::EffectEqualizer;
constexpr float kBandGains[7] = {4, -3, 2, 0, -2, 3, -4};

// A minute of music-like stereo material around -12 dBFS: a few tones plus some noise.
std::vector<int16_t> TestSignal() {
  std::vector<int16_t> v(kRate * kSeconds * kChannels);
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0.0, 600.0);
  const double tones[] = {110, 220, 440, 660, 1320, 3000, 7000};
  for (size_t frame = 0; frame < v.size() / 2; ++frame) {
    const double t = double(frame) / kRate;
    double left = 0, right = 0;
    for (size_t k = 0; k < std::size(tones); ++k) {
      const double tone = 900.0 * std::sin(2 * std::numbers::pi * tones[k] * t);
      left += tone;
      right += (k % 2 ? -0.7 : 1.0) * tone;
    }
    v[2 * frame] = static_cast<int16_t>(std::lround(left + noise(gen)));
    v[2 * frame + 1] = static_cast<int16_t>(std::lround(right + noise(gen)));
  }
  return v;
}

void ConfigureAllEffects(clsDSP& dsp) {
  dsp.setSamplerate(kRate);
  dsp.setChannels(kChannels);
  dsp.setEffectsUsed(kAllEffects);
  for (int32_t band = 0; band < 7; ++band) dsp.setEqualizerBandGainDB(band, kBandGains[band]);
}

void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
  auto put32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, kChannels);
  put32(out, kRate);
  put32(out, kRate * kChannels * 2);
  put16(out, kChannels * 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Starts a program from its argument list (no shell) and waits; true on exit status 0.
// cpuSeconds receives the child's user + system time.
bool RunProgram(const std::vector<std::string>& args, double& cpuSeconds) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> SoxArguments(const std::filesystem::path& in, const std::filesystem::path& out) {
  std::vector<std::string> args = {"sox", "-V1", in.string(), out.string(),
                                   "gain", "3",
                                   "echo", "1", "1", "100", "0.4",
                                   "phaser", "1", "1", "3", "0.5", "1", "-s"};
  // Seven peaking bands at the processor's centres for 44.1 kHz, 1.29 octaves wide.
  const double centres[7] = {80, 190.7, 454.8, 1084.4, 2585.7, 6165.2, 14700};
  for (int band = 0; band < 7; ++band) {
    args.insert(args.end(), {"equalizer", std::to_string(centres[band]), "1.29o",
                             std::to_string(kBandGains[band])});
  }
  return args;
}

// One captured block after another, as the main window does: every effect on (15), then each
// effect alone to see where the time goes.
void BM_ProcessSamples(benchmark::State& state) {
  const auto signal = TestSignal();
  clsDSP dsp;
  ConfigureAllEffects(dsp);
  dsp.setEffectsUsed(static_cast<int32_t>(state.range(0)));
  std::vector<int16_t> block(kBlock);
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(signal.begin() + at, kBlock, block.begin());
    dsp.ProcessSamples(block);
    benchmark::DoNotOptimize(block.data());
    at = (at + kBlock) % (signal.size() - kBlock);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessSamples)
    ->ArgName("effects")
    ->Arg(kAllEffects)
    ->Arg(clsDSP::EffectAmplify)
    ->Arg(clsDSP::EffectEcho)
    ->Arg(clsDSP::EffectPhaseShift)
    ->Arg(clsDSP::EffectEqualizer)
    ->Unit(benchmark::kMicrosecond);

// The same minute through the processor (in capture-sized blocks) and through SoX. Both wall
// time and CPU time are reported: on a busy machine the CPU figures are the fairer comparison.
void BM_MinuteSideBySideWithSox(benchmark::State& state) {
  const auto signal = TestSignal();
  const auto dir = std::filesystem::temp_directory_path() / ("vemorra-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.wav", out = dir / "out.wav";
  WriteWav(in, signal);
  const auto soxArgs = SoxArguments(in, out);

  double dspWall = 0, dspCpu = 0, soxWall = 0, soxCpu = 0;
  std::vector<int16_t> work(signal.size());
  for (auto _ : state) {
    work = signal;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuSeconds();
    clsDSP dsp;
    ConfigureAllEffects(dsp);
    for (size_t at = 0; at < work.size(); at += kBlock)
      dsp.ProcessSamples(std::span<int16_t>(work).subspan(at, std::min(kBlock, work.size() - at)));
    const double c1 = ThreadCpuSeconds();
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.data());
    double childCpu = 0;
    if (!RunProgram(soxArgs, childCpu)) {
      state.SkipWithError("sox failed");
      break;
    }
    const auto t2 = std::chrono::steady_clock::now();
    dspWall += std::chrono::duration<double>(t1 - t0).count();
    dspCpu += c1 - c0;
    soxWall += std::chrono::duration<double>(t2 - t1).count();
    soxCpu += childCpu;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  std::filesystem::remove_all(dir);
  const double samples = double(signal.size()) * state.iterations();
  if (dspWall > 0 && dspCpu > 0 && soxWall > 0 && soxCpu > 0) {
    state.counters["vemorra_samples_per_s_wall"] = samples / dspWall;
    state.counters["vemorra_samples_per_s_cpu"] = samples / dspCpu;
    state.counters["sox_samples_per_s_wall"] = samples / soxWall;
    state.counters["sox_samples_per_s_cpu"] = samples / soxCpu;
    state.counters["ratio_wall"] = soxWall / dspWall;
    state.counters["ratio_cpu"] = soxCpu / dspCpu;
  }
}
BENCHMARK(BM_MinuteSideBySideWithSox)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
