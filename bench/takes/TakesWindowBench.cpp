// The takes window opened on a folder of 1,000 takes (a fifth with label files): the time from
// nothing to the window shown with every row, and the share of the takes' bytes it read for that
// (the "read" counter, from the kernel's count of this process's reads). The goal is under 300 ms
// and a small share: headers and marker chunks, never whole files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/take/TakeController.h"
#include "app/window/TakeListModel.h"
#include "app/window/TakesWindow.h"
#include "encoding/CueChunk.h"

namespace {

constexpr int kTakes = 1000;
constexpr uint32_t kRate = 8000;
constexpr uint32_t kDataBytes = 2 * kRate * 4;  // four seconds of 8 kHz mono

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

// A PCM take with two markers in its cue chunk.
std::string Take(int n) {
  const std::vector<Marker> markers = {{kRate, "a"}, {2 * kRate, "take " + std::to_string(n)}};
  const std::vector<uint8_t> chunks = CueChunk::Build(markers);
  std::string s = "RIFF";
  PutU32(s, 38 + kDataBytes + uint32_t(chunks.size()));
  s += "WAVEfmt ";
  PutU32(s, 18);
  s += std::string("\x01\x00\x01\x00", 4);
  PutU32(s, kRate);
  PutU32(s, 2 * kRate);
  s += std::string("\x02\x00\x10\x00\x00\x00", 6);
  s += "data";
  PutU32(s, kDataBytes);
  for (uint32_t i = 0; i < kDataBytes / 2; ++i) {
    const int16_t v = int16_t((i * 37) % 20000 - 10000);
    s += char(v & 0xFF);
    s += char(v >> 8);
  }
  s.append(chunks.begin(), chunks.end());
  return s;
}

uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void BM_OpenOnAThousandTakes(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vemorra-bench-takes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  uint64_t total = 0;
  for (int i = 0; i < kTakes; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "录音 2026-12-17 %02d-%02d-%02d", i / 3600, i / 60 % 60, i % 60);
    const std::string take = Take(i);
    std::ofstream(dir / (std::string(name) + ".wav"), std::ios::binary) << take;
    total += take.size();
    if (i % 5 == 0) std::ofstream(dir / (std::string(name) + ".txt")) << "1.000000\t1.000000\tx\n";
  }
  TakeController take;
  double readShare = 0;
  for (auto _ : state) {
    const uint64_t before = BytesRead();
    TakesWindow window(take);
    window.setFolders({QString::fromStdString(dir.string())});
    window.show();
    QApplication::processEvents();
    if (window.Model().rowCount() != kTakes) state.SkipWithError("not every take listed");
    readShare = double(BytesRead() - before) / double(total);
  }
  state.counters["read"] = readShare;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenOnAThousandTakes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
