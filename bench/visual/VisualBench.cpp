// One display tick (waveform, spectrum, both meters, status texts) and the 1,024-point
// transform beside FFTW's plan for the same size.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/window/StatusDisplay.h"
#include "app/clsSmooth.h"
#include "platform/desktop/PictureBox.h"
#include "visual/clsDraw.h"
#include "visual/clsFourier.h"

namespace {

// Times the drawing and text work of one meter update on fixed synthetic audio, and one windowed
// transform in two implementations. The tick case builds its widgets, smoothers and scratch file
// before its timed loop; both transform cases take their input from the same generated block. The
// reporter keeps times by function name as results arrive and prints the ratio at the end. A
// QApplication must exist before the tick case creates its widgets.
const double kPi = 4.0 * std::atan(1.0);

// A captured buffer as the default ring delivers it: 5,120 stereo samples of two tones and
// some noise.
std::vector<int16_t> CapturedBlock() {
  // The values are interleaved, so 5,120 of them make 2,560 left/right pairs; the fixed seed makes
  // repeated calls return the same block.
  std::vector<int16_t> block(5120);
  unsigned seed = 12345;
  for (size_t i = 0; i < block.size(); i += 2) {
    seed = seed * 1103515245u + 12345u;
    // Noise lies in [-0.5, 0.5) and adds at most 1,000 either way, so the left channel stays
    // within 13,000 and the right within 10,000, inside int16_t.
    const double noise = static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
    const double t = static_cast<double>(i / 2) / 44100.0;
    block[i] = static_cast<int16_t>(12000 * std::sin(2 * kPi * 440 * t) + 2000 * noise);
    block[i + 1] = static_cast<int16_t>(9000 * std::sin(2 * kPi * 2500 * t) - 2000 * noise);
  }
  return block;
}

// The four boxes on a shown window, so that every drawing call also schedules its repaint.
struct Window {
  Window() {
    for (platform::PictureBox* box : {&picFreq, &picAmpl, &picVUL, &picVUR}) {
      box->setParent(&top);
      box->setBackColor(0);
      box->setFillColor(0);
    }
    picFreq.setAutoRedraw(true);
    picFreq.resize(103, 22);
    picAmpl.resize(103, 22);
    picVUL.resize(246, 13);
    picVUR.resize(246, 13);
    picFreq.move(16, 255);
    picAmpl.move(126, 255);
    picVUL.move(98, 290);
    picVUR.move(98, 305);
    top.resize(360, 420);
    top.show();
    smoothL.SmoothNew(3);
    smoothR.SmoothNew(3);
    // The temporary stream closes at the end of this statement, so the 3,145,745 bytes are written
    // out before the first tick asks for the size.
    std::ofstream(path) << std::string(3 * 1024 * 1024 + 17, 'x');
  }
  ~Window() { std::filesystem::remove(path); }

  // The recording branch of the tick.
  void Tick() {
    views.DrawAmplitudes(intBlock, picAmpl);
    views.DrawFrequencies(intBlock, picFreq);
    int32_t left = StatusDisplay::ChannelPeak(intBlock, 0, 2);
    int32_t right = StatusDisplay::ChannelPeak(intBlock, 1, 2);
    if (left == 0) left = 1;
    if (right == 0) right = 1;
    smoothL.SmoothAdd(static_cast<float>(left));
    smoothR.SmoothAdd(static_cast<float>(right));
    StatusDisplay::DrawMeter(views, picVUL, smoothL.SmoothGetMax() / 32768.0f);
    StatusDisplay::DrawMeter(views, picVUR, smoothR.SmoothGetMax() / 32768.0f);
    std::error_code ec;
    // With an error code the call does not throw but returns a huge value on failure, so ec
    // decides whether 0 is shown instead.
    const auto size = std::filesystem::file_size(path, ec);
    panel1 = "文件大小: " + StatusDisplay::SizeText(ec ? 0.0 : static_cast<double>(size));
    panel2 = "长度: " + StatusDisplay::LengthText(lngElapsedMS);
    lngElapsedMS += 25;
  }

  QWidget top;  // declared first: the boxes go before their parent
  // Members are destroyed in reverse order, so the boxes detach from top before its destructor
  // would delete its remaining children, which are not heap objects here.
  platform::PictureBox picFreq, picAmpl, picVUL, picVUR;
  clsDraw views;
  clsSmooth smoothL, smoothR;
  std::vector<int16_t> intBlock = CapturedBlock();
  int32_t lngElapsedMS = 0;
  std::filesystem::path path = std::filesystem::temp_directory_path() / "vemorra-bench-visual.wav";
  std::string panel1, panel2;
};

void BM_DisplayTick(benchmark::State& state) {
  Window w;
  for (auto _ : state) {
    w.Tick();
    benchmark::DoNotOptimize(w.panel1.data());
  }
}
BENCHMARK(BM_DisplayTick)->Unit(benchmark::kMicrosecond);

// Writing the 1,024 windowed inputs and reading one output: one full transform.
void BM_Fft1024_clsFourier(benchmark::State& state) {
  const auto block = CapturedBlock();
  clsFourier f;
  f.setNumberOfSamples(1024);
  f.setWithTimeWindow(1);
  for (auto _ : state) {
    // Inputs are numbered from 1 here; left and right values go in as one sequence, as in the FFTW
    // case.
    for (int i = 0; i < 1024; ++i) f.setRealIn(i + 1, block[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(f.ComplexOut(2));
  }
}
BENCHMARK(BM_Fft1024_clsFourier)->Unit(benchmark::kMicrosecond);

// The same work with FFTW: windowed inputs into the plan's array, then the plan.
void BM_Fft1024_FFTW(benchmark::State& state) {
  const auto block = CapturedBlock();
  std::vector<double> window(1024);
  for (int k = 0; k < 1024; ++k) {
    const double t = k * 2.0 * kPi / 1023.0;
    // The weight is 0 at k = 0 (0.42 - 0.5 + 0.08), close to 1 in the middle and 0 again at k =
    // 1023, hence the division by 1023.
    window[static_cast<size_t>(k)] = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
  }
  auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 1024));
  auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 1024));
  // FFTW_MEASURE overwrites both arrays while planning, so they are filled afterwards. With real
  // inputs the backward sign leaves the magnitude read below unchanged.
  fftw_plan plan = fftw_plan_dft_1d(1024, in, out, FFTW_BACKWARD, FFTW_MEASURE);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      in[i][0] = block[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
      in[i][1] = 0.0;
    }
    fftw_execute(plan);
    benchmark::DoNotOptimize(std::hypot(out[1][0], out[1][1]));
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}
BENCHMARK(BM_Fft1024_FFTW)->Unit(benchmark::kMicrosecond);

// Console output plus the FFT ratio at the end (from the medians when runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Means and deviations are skipped. A later entry replaces an earlier one of the same name,
      // so a median arriving after its repetitions is what remains.
      if (run.run_type == Run::RT_Iteration || median)
        times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto own = times_.find("BM_Fft1024_clsFourier");
    const auto fftw = times_.find("BM_Fft1024_FFTW");
    // A filtered run may lack either case, and then no ratio is printed. Times of 30 and 10 would
    // print 3.00, meaning clsFourier took three times as long.
    if (own != times_.end() && fftw != times_.end() && fftw->second.first > 0 && fftw->second.second > 0)
      std::printf("1,024-point transform, clsFourier / FFTW: %.2f (real time), %.2f (CPU time)\n",
                  own->second.first / fftw->second.first, own->second.second / fftw->second.second);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when QApplication is constructed, so the default has to be set
  // before that; a value already present is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
