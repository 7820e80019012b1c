// Encoding throughput per output format, in seconds of audio per CPU second: EncoderWAV fed
// with captured-size blocks beside the ffmpeg command line encoding the same input to the same
// codec. The command line's fixed start-up cost (measured on a 0.1 s input) is subtracted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/encoding/FfmpegReference.h"
#include "encoding/EncoderWAV.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/WinTypes.h"

namespace {

using ffmpeg_reference::CpuSeconds;
using ffmpeg_reference::Scratch;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 60.0;

struct Case {
  const char* name;
  // Tag and description must equal an enumerated format's text exactly, or the case is skipped.
  // The ffmpeg arguments name the matching codec, and the rate and channels where these differ
  // from the input.
  const char* tag;
  const char* description;
  std::vector<std::string> ffmpegArgs;
};

const std::vector<Case>& Cases() {
  // Built on the first call, so the list is complete when Register asks for it during static
  // initialisation.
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
  // Left carries 440 Hz and right 550 Hz, both with 3000 Hz added. The peak is at most 12000 +
  // 4000 = 16000, well inside 16 bits.
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c)
      s[i * kChannels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / kRate) +
                                                  4000 * std::sin(2 * M_PI * 3000.0 * i / kRate));
  return s;
}

std::filesystem::path RawInput(double seconds) {
  // The file name is also the key under which the samples are kept, so use just one length above 1
  // s and one at or below it.
  return ffmpeg_reference::RawInput(seconds > 1 ? "long.raw" : "short.raw", [seconds] { return Tone(seconds); });
}

// CPU seconds of one ffmpeg run, -1 on failure.
double RunFfmpeg(const Case& c, const std::filesystem::path& input) {
  std::vector<std::string> args = c.ffmpegArgs;
  // Placed after the input, these act as output options and fix the container as WAV for every
  // codec.
  args.insert(args.end(), {"-f", "wav"});
  return ffmpeg_reference::RunFfmpeg(kRate, kChannels, input, args, Scratch("ffmpeg-out.wav"));
}

void BM_EncoderWAV(benchmark::State& state, const Case& c) {
  const auto formats = platform::EnumerateAcmFormats(platform::MakePCMFormat(kRate, kChannels, 16));
  // Points into `formats`, which must outlive the timed loop. The search doesn't stop at a match,
  // so the last one counts.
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
    // RUSAGE_SELF covers all threads of the process, so work the encoder does on a thread of its
    // own is counted too. The second reading comes after EncoderClose so that the end of the take
    // is included.
    getrusage(RUSAGE_SELF, &before);
    EncoderWAV enc;
    enc.SetFormat(format->record.data(), static_cast<int32_t>(format->record.size()), c.description, c.tag);
    if (enc.EncoderInit(kRate, kChannels, path) != EncoderResult::Ok) state.SkipWithError("EncoderInit");
    // 10240 bytes are 2560 stereo frames. The minute is 10,584,000 bytes: 1033 full blocks and a
    // last one of 6,080.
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
  // Audio of all iterations over their summed CPU time: five runs costing 1.5 s together give 60 *
  // 5 / 1.5 = 200.
  state.counters["audio_s_per_cpu_s"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

void BM_FfmpegCommandLine(benchmark::State& state, const Case& c) {
  const auto longInput = RawInput(kSeconds);
  const auto shortInput = RawInput(0.1);
  double cpu = 0;
  for (auto _ : state) {
    // Run with the same arguments as the long input, so the difference leaves out process start
    // and codec set-up.
    const double startup = RunFfmpeg(c, shortInput);
    const double full = RunFfmpeg(c, longInput);
    if (startup < 0 || full < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    // The floor keeps the time positive, and the division below finite, should the short run
    // measure as costly as the long one.
    const double t = std::max(full - startup, 1e-6);
    cpu += t;
    state.SetIterationTime(t);
  }
  // The subtraction also removed the short input's 0.1 s of audio, so each iteration stands for
  // 59.9 s.
  state.counters["audio_s_per_cpu_s"] = (kSeconds - 0.1) * static_cast<double>(state.iterations()) / cpu;
}

int Register() {
  for (const Case& c : Cases()) {
    // Manual time makes the reported time the CPU seconds given to SetIterationTime instead of
    // wall time.
    benchmark::RegisterBenchmark((std::string("EncoderWAV/") + c.name).c_str(), BM_EncoderWAV, c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark((std::string("ffmpeg_cli/") + c.name).c_str(), BM_FfmpegCommandLine, c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  }
  return 0;
}
// Its initialiser runs Register before main, so the benchmarks exist when BENCHMARK_MAIN looks for
// them.
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
