// Encoding cost per second of audio for each container beside WAV: EncoderContainer fed with
// captured-size blocks, against the ffmpeg command line encoding the same input to the same
// codec, setting and container. Both are CPU time of the whole process (the writer's thread
// included); the command line's fixed start-up cost (measured on a 0.1 s input) is subtracted.
// Each side's median run counts (the machine is shared). `ratio` is ours over the
// command line's: at most 1 is the goal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/encoding/FfmpegReference.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"

namespace {

using ffmpeg_reference::CpuSeconds;
using ffmpeg_reference::Scratch;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 300.0;  // long enough that the command line's start-up is small beside it
constexpr size_t kBlock = 17640;  // 0.1 s, as the capture delivers it

struct Case {
  const char* name;
  const char* extension;
  std::vector<std::string> ffmpegArgs;  // the same codec and setting as the container's default
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"FLAC_level5", ".flac", {"-c:a", "flac", "-compression_level", "5"}},
      {"Opus_96k", ".opus", {"-c:a", "libopus", "-b:a", "96k"}},
      {"Vorbis_q5", ".ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
  };
  return cases;
}

// Two tones and a little noise, so that FLAC has something to do.
std::vector<int16_t> Signal(double seconds) {
  const auto frames = static_cast<size_t>(kRate * seconds);
  std::vector<int16_t> s(frames * kChannels);
  uint32_t seed = 1;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      s[i * kChannels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / kRate) +
                                                  4000 * std::sin(2 * M_PI * 3000.0 * i / kRate) +
                                                  static_cast<int16_t>(seed >> 16) / 64);
    }
  return s;
}

std::filesystem::path RawInput(double seconds) {
  return ffmpeg_reference::RawInput(seconds > 1 ? "containers-long.raw" : "containers-short.raw",
                                    [seconds] { return Signal(seconds); });
}

// CPU seconds of one ffmpeg run, -1 on failure.
double RunFfmpeg(const Case& c, const std::filesystem::path& input) {
  return ffmpeg_reference::RunFfmpeg(kRate, kChannels, input, c.ffmpegArgs,
                                     Scratch(std::string("containers-ffmpeg-out") + c.extension));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU seconds of one take of `signal` through EncoderContainer, -1 on failure.
double RunEncoder(const ContainerType& type, const std::vector<int16_t>& signal, const std::string& path) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(signal.data());
  const size_t total = signal.size() * 2;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  bool ok = true;
  {
    EncoderContainer enc(type);
    ok = enc.EncoderInit(kRate, kChannels, path) == EncoderResult::Ok;
    for (size_t at = 0; ok && at < total; at += kBlock) {
      int32_t used = 0;
      ok = enc.Encode(bytes + at, static_cast<int32_t>(std::min(kBlock, total - at)), used) == EncoderResult::Ok;
    }
    ok = enc.EncoderClose() == EncoderResult::Ok && ok;
  }
  getrusage(RUSAGE_SELF, &after);
  return ok ? CpuSeconds(after) - CpuSeconds(before) : -1;
}

void BM_Container(benchmark::State& state, const Case& c) {
  const ContainerType* type = ContainerForPath(c.extension);
  const auto signal = Signal(kSeconds);
  const auto longInput = RawInput(kSeconds);
  const auto shortInput = RawInput(0.1);
  const std::string path = Scratch(std::string("containers-encoder-out") + c.extension).string();
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const double t = RunEncoder(*type, signal, path);
    const double startup = RunFfmpeg(c, shortInput);
    const double full = RunFfmpeg(c, longInput);
    if (t < 0 || startup < 0 || full < 0) {
      state.SkipWithError(t < 0 ? "EncoderContainer failed" : "ffmpeg failed");
      return;
    }
    ours.push_back(t);
    theirs.push_back(std::max(full - startup, 1e-6));
    state.SetIterationTime(t);
  }
  const double oursPerSecond = Median(ours) / kSeconds;
  const double theirsPerSecond = Median(theirs) / (kSeconds - 0.1);
  state.counters["ms_cpu_per_audio_s"] = 1000 * oursPerSecond;
  state.counters["ffmpeg_ms_cpu_per_audio_s"] = 1000 * theirsPerSecond;
  state.counters["ratio"] = oursPerSecond / theirsPerSecond;
}

int Register() {
  for (const Case& c : Cases())
    benchmark::RegisterBenchmark((std::string("EncoderContainer/") + c.name).c_str(), BM_Container, c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
