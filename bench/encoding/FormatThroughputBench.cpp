// Encoding throughput per output format, in seconds of audio per CPU second: EncoderWAV fed
// with captured-size blocks beside the ffmpeg command line encoding the same input to the same
// codec. The command line's fixed start-up cost (measured on a 0.1 s input) is subtracted.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoding/EncoderWAV.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/WinTypes.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 60.0;

struct Case {
  const char* name;
  const char* tag;
  const char* description;
  std::vector<std::string> ffmpegArgs;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"PCM_22k_mono", "PCM", "22,050 Hz, 16 Bit, Mono", {"-ar", "22050", "-ac", "1", "-c:a", "pcm_s16le"}},
      {"Float", "IEEE Float", "44,100 Hz, 32 Bit, Stereo", {"-c:a", "pcm_f32le"}},
      {"ALaw", "CCITT A-Law", "44,100 Hz, 8 Bit, Stereo", {"-c:a", "pcm_alaw"}},
      {"IMA_ADPCM", "IMA ADPCM", "44,100 Hz, 4 Bit, Stereo", {"-c:a", "adpcm_ima_wav", "-block_size", "2048"}},
      {"MS_ADPCM", "MS ADPCM", "44,100 Hz, 4 Bit, Stereo", {"-c:a", "adpcm_ms", "-block_size", "2048"}},
      {"GSM", "GSM 6.10", "8,000 Hz, Mono", {"-ar", "8000", "-ac", "1", "-c:a", "libgsm_ms"}},
      {"MP2_192k", "MPEG Layer-2", "192 kBit/s, 44,100 Hz, Stereo", {"-c:a", "mp2", "-b:a", "192k"}},
      {"MP3_128k", "MPEG Layer-3", "128 kBit/s, 44,100 Hz, Stereo", {"-c:a", "libmp3lame", "-b:a", "128k"}},
  };
  return cases;
}

std::vector<int16_t> Tone(double seconds) {
  const auto frames = static_cast<size_t>(kRate * seconds);
  std::vector<int16_t> s(frames * kChannels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c)
      s[i * kChannels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / kRate) +
                                                  4000 * std::sin(2 * M_PI * 3000.0 * i / kRate));
  return s;
}

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("vemorra-bench-" + name);
}

const std::filesystem::path& RawInput(double seconds) {
  static std::filesystem::path longInput, shortInput;
  std::filesystem::path& p = seconds > 1 ? longInput : shortInput;
  if (p.empty()) {
    p = Scratch(seconds > 1 ? "long.raw" : "short.raw");
    const auto s = Tone(seconds);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
  }
  return p;
}

double CpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one ffmpeg run (the child's user + system time), -1 on failure.
double RunFfmpeg(const Case& c, const std::filesystem::path& input) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(kRate),
                                   "-ac", std::to_string(kChannels), "-i", input.string()};
  args.insert(args.end(), c.ffmpegArgs.begin(), c.ffmpegArgs.end());
  args.push_back("-f");
  args.push_back("wav");
  args.push_back(Scratch("ffmpeg-out.wav").string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return CpuSeconds(usage);
}

void BM_EncoderWAV(benchmark::State& state, const Case& c) {
  const auto formats = platform::EnumerateAcmFormats(platform::MakePCMFormat(kRate, kChannels, 16));
  const platform::AcmFormat* format = nullptr;
  for (const auto& f : formats)
    if (f.tag == c.tag && f.description == c.description) format = &f;
  if (format == nullptr) {
    state.SkipWithError("format not offered");
    return;
  }
  const auto tone = Tone(kSeconds);
  const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
  const size_t total = tone.size() * 2;
  const std::string path = Scratch("encoder-out.wav").string();
  double cpu = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EncoderWAV enc;
    enc.SetFormat(format->record.data(), static_cast<int32_t>(format->record.size()), c.description, c.tag);
    if (enc.EncoderInit(kRate, kChannels, path) != EncoderResult::Ok) state.SkipWithError("EncoderInit");
    for (size_t at = 0; at < total; at += 10240) {
      int32_t used = 0;
      enc.Encode(bytes + at, static_cast<int32_t>(std::min<size_t>(10240, total - at)), used);
    }
    enc.EncoderClose();
    getrusage(RUSAGE_SELF, &after);
    const double t = CpuSeconds(after) - CpuSeconds(before);
    cpu += t;
    state.SetIterationTime(t);
  }
  state.counters["audio_s_per_cpu_s"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

void BM_FfmpegCommandLine(benchmark::State& state, const Case& c) {
  const auto& longInput = RawInput(kSeconds);
  const auto& shortInput = RawInput(0.1);
  double cpu = 0;
  for (auto _ : state) {
    const double startup = RunFfmpeg(c, shortInput);
    const double full = RunFfmpeg(c, longInput);
    if (startup < 0 || full < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    const double t = std::max(full - startup, 1e-6);
    cpu += t;
    state.SetIterationTime(t);
  }
  state.counters["audio_s_per_cpu_s"] = (kSeconds - 0.1) * static_cast<double>(state.iterations()) / cpu;
}

int Register() {
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("EncoderWAV/") + c.name).c_str(), BM_EncoderWAV, c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark((std::string("ffmpeg_cli/") + c.name).c_str(), BM_FfmpegCommandLine, c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  }
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
