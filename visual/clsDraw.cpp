/*
 * Blocks of 16-bit samples become pictures in a box: DrawAmplitudes joins column averages into a
 * waveform line, and DrawFrequencies turns a windowed transform into bars painted through
 * DrawRect. The waveform keeps nothing between calls. The bars depend on fourier_ and peaks_,
 * which persist, so the bars fall once per call and not by the clock. Blocks too short for a view
 * leave its picture and state untouched.
 */
#include "visual/clsDraw.h"

#include <algorithm>
#include <cmath>

#include "platform/desktop/Gdi.h"
#include "platform/desktop/PictureBox.h"

namespace {

constexpr int32_t kFftSize = 1024;
constexpr platform::COLORREF kBlack = 0x000000;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

using platform::NearestPixel;

// A raised cosine: 0 at x = 0 and x = n, 1 halfway. The calls below use x from 3 to 24 with n =
// 25, so no band gets weight 0.
float BandWeight(float x, float n) { return (1.0f - std::cos(x * 6.2831855f / n)) * 0.5f; }

}  // namespace

void clsDraw::DrawRect(platform::HDC hdc, int32_t lngLeft, int32_t lngTop, int32_t lngRight,
                       int32_t lngBottom, platform::COLORREF lngColor) {
  const platform::RECT rect{lngLeft, lngTop, lngRight, lngBottom};
  platform::GdiObject brush(platform::CreateSolidBrush(lngColor));
  platform::FillRect(hdc, &rect, brush.get());
}

void clsDraw::DrawAmplitudes(std::span<const int16_t> samples, platform::PictureBox& box) {
  const double W = box.ScaleWidth();
  const double H = box.ScaleHeight();
  // The empty check must precede size() - 1, which would wrap around.
  if (samples.empty() || !(W > 0) || !(H > 0)) return;
  // Samples per column come from the last index, not the length.
  const double lastIndex = static_cast<double>(samples.size() - 1);
  const int32_t spp = NearestPixel(lastIndex / W);
  if (spp < 1) return;  // wider than two columns per sample: nothing to average
  // Columns that would run past the block are dropped, so the view never reads beyond it.
  const int32_t fitting = static_cast<int32_t>(std::min<size_t>(samples.size() / spp, INT32_MAX));
  // W - 3 leaves room for the two closing points: at width 99 the last column is 96 and the line
  // ends at 98.
  const int32_t last = std::min(NearestPixel(W - 3), fitting);

  const int32_t w = NearestPixel(W);
  const int32_t h = NearestPixel(H);
  const int32_t mid = h / 2;
  const platform::HDC hdc = box.hDC();
  box.setForeColor(kBlack);
  // Rectangle fills with the box's own fill, so the box needs a solid one for the old waveform to
  // vanish.
  platform::Rectangle(hdc, 0, 0, w, h);
  box.setForeColor(kWhite);
  platform::MoveToEx(hdc, 0, mid, nullptr);

  size_t pos = 0;
  for (int32_t x = 1; x <= last; ++x) {
    int64_t sum = 0;
    for (int32_t i = 0; i < spp; ++i) sum += samples[pos + static_cast<size_t>(i)];
    pos += static_cast<size_t>(spp);
    // A block of -32768 gives slightly less than -1, hence the clamp.
    const double v = std::clamp(static_cast<double>(sum) / spp / 32767.0, -1.0, 1.0);
    platform::LineTo(hdc, x, NearestPixel((mid - 2) * v + mid));
  }
  // A box narrower than 3 pixels makes last negative.
  const int32_t end = std::max(last, 0);
  platform::LineTo(hdc, end + 1, mid);
  // LineTo leaves out its end point, so this second step is what paints end + 1.
  platform::LineTo(hdc, end + 2, mid);
}

void clsDraw::DrawFrequencies(std::span<const int16_t> samples, platform::PictureBox& box) {
  if (samples.size() < static_cast<size_t>(kFftSize)) return;
  if (!fourier_) {
    fourier_ = std::make_unique<clsFourier>();
    fourier_->setNumberOfSamples(kFftSize);
    fourier_->setWithTimeWindow(1);
  }
  for (int32_t i = 0; i < kFftSize; ++i) fourier_->setRealIn(i + 1, samples[static_cast<size_t>(i)]);

  // The fall comes before the new values, so a steady tone holds its bar instead of sinking.
  for (double& p : peaks_) p = std::max(p - 0.07, 0.0);

  // Bins 1..109 feed the bands (5b + 1 .. 5b + 4 for band b).
  constexpr int kBins = 5 * kBands;
  std::array<float, kBins> m{};
  for (int k = 1; k < kBins; ++k) {
    float v = static_cast<float>(fourier_->ComplexOut(k + 1) / (kFftSize / 4) / 32767.0);
    // A fifth of the scale already counts as full, which keeps quieter sounds visible.
    if (v > 0.2) v = 0.2f;
    m[static_cast<size_t>(k)] = static_cast<float>(v / 0.2);
  }

  double acc = 0.0;
  int first = 1;
  for (int b = 0; b < kBands; ++b) {
    const auto f = static_cast<size_t>(first);
    acc = acc + m[f] + m[f + 1] + m[f + 2] + m[f + 3];
    first += 5;
    // The sum carries over: each band starts from the previous band's value.
    const double v = (BandWeight(static_cast<float>(b + 3), 25.0f) + 1.0) * acc / 3.0;
    // The uncapped value carries over: four full bins in band 0 give 1.14 * 4 / 3 = 1.51, while
    // the peak stops at 1.
    acc = v;
    double& peak = peaks_[static_cast<size_t>(b)];
    if (peak < v) peak = v;
    if (peak > 1.0) peak = 1.0;
  }

  const double H = box.ScaleHeight();
  box.Cls();
  const int32_t bottom = NearestPixel(H - 2.0);
  for (int b = 0; b < kBands; ++b) {
    const double peak = peaks_[static_cast<size_t>(b)];
    const auto green = static_cast<platform::COLORREF>(NearestPixel(peak * 255.0));
    const platform::COLORREF color = 255u + green * 256u + 50u * 65536u;
    // For H = 18, peak 0.5 gives 9 - 2 = 7; peak 0 gives 16, equal to bottom, so nothing is
    // filled.
    const int32_t top = std::max(2, NearestPixel(H - H * peak) - 2);
    DrawRect(box.hDC(), 4 * b + 4, top, 4 * b + 7, bottom, color);
  }
}
