// The per-buffer path of a PCM recording (copy of the captured buffer into the sample block,
// effects with none switched on, EncoderWAV::Encode to a file) beside its floor: a copy of the
// buffer and one write(2) of it. The encoder's writer thread is waited for at the end of every
// file (timed), and its queue holds a whole file, so the figure is the rate at which blocks reach
// the disk, none dropped ("lost" counts any that were).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "effects/clsDSP.h"
#include "encoding/EncoderWAV.h"

namespace {

constexpr size_t kBufferBytes = 10240;
constexpr int kBlocksPerFile = 4096;  // 40 MiB, then the file starts over (not timed)

std::string BenchPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("vemorra-bench-") + name)).string();
}

std::vector<int16_t> CapturedBuffer() {
  std::vector<int16_t> b(kBufferBytes / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(i * 37);
  return b;
}

void BM_Floor_CopyAndWrite(benchmark::State& state) {
  const auto buffer = CapturedBuffer();
  std::vector<int16_t> block(buffer.size());
  const std::string path = BenchPath("floor.raw");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int n = 0;
  for (auto _ : state) {
    std::memcpy(block.data(), buffer.data(), kBufferBytes);
    if (::write(fd, block.data(), kBufferBytes) != static_cast<ssize_t>(kBufferBytes)) state.SkipWithError("write");
    if (++n == kBlocksPerFile) {
      state.PauseTiming();
      ::ftruncate(fd, 0);
      ::lseek(fd, 0, SEEK_SET);
      n = 0;
      state.ResumeTiming();
    }
  }
  ::close(fd);
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_Floor_CopyAndWrite);

void BM_BufferPath_CopyEffectsEncode(benchmark::State& state) {
  const auto buffer = CapturedBuffer();
  std::vector<int16_t> intBlock(buffer.size());
  clsDSP effects;
  effects.setSamplerate(44100);
  effects.setChannels(2);
  effects.setEffectsUsed(0);
  EncoderWAV encoder;
  encoder.setQueueBytesForTesting(size_t(kBlocksPerFile + 16) * kBufferBytes);
  const std::string path = BenchPath("path.wav");
  uint64_t lost = 0;
  if (encoder.EncoderInit(44100, 2, path) != EncoderResult::Ok) state.SkipWithError("EncoderInit");
  int n = 0;
  for (auto _ : state) {
    std::memcpy(intBlock.data(), buffer.data(), kBufferBytes);
    effects.ProcessSamples(std::span<int16_t>(intBlock));
    int32_t used = 0;
    if (encoder.Encode(intBlock.data(), kBufferBytes, used) != EncoderResult::Ok) state.SkipWithError("Encode");
    if (++n == kBlocksPerFile) {
      lost += encoder.LostInputBytes();
      encoder.EncoderClose();  // waits for the writer
      state.PauseTiming();
      encoder.EncoderInit(44100, 2, path);
      n = 0;
      state.ResumeTiming();
    }
  }
  lost += encoder.LostInputBytes();
  encoder.EncoderClose();
  std::filesystem::remove(path);
  state.counters["lost"] = static_cast<double>(lost);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_BufferPath_CopyEffectsEncode);

}  // namespace

BENCHMARK_MAIN();
