/*
 * Turns the numbers of a recording into what the display shows: texts for size and length, a peak
 * for each channel and a coloured bar. The functions keep no state between calls. A block of
 * samples goes through MeterPeaks, which splits it by channel with ChannelPeak; DrawMeter takes a
 * level that its caller has already scaled.
 */
#include "app/window/StatusDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/modDraw.h"
#include "platform/desktop/PictureBox.h"
#include "visual/clsDraw.h"

namespace StatusDisplay {
namespace {

constexpr double kKB = 1024.0;
constexpr double kMB = 1048576.0;
constexpr double kGB = 1073741824.0;

// "###0": at least one digit, no grouping, halves away from zero.
std::string WholeNumber(double v) {
  char text[64];
  // Rounded before printing, because "%.0f" alone commonly takes halves to even: 2560 bytes are
  // 2.5 KB and give "3", not "2".
  std::snprintf(text, sizeof text, "%.0f", std::round(v));
  return text;
}

// "###0.0": one decimal place, halves away from zero.
std::string OneDecimal(double v) {
  // Counting in whole tenths lets a rounding carry reach the whole part: 1.96 becomes 20 tenths
  // and prints "2.0".
  const double tenths = std::round(v * 10.0);
  char text[64];
  std::snprintf(text, sizeof text, "%.0f.%d", std::floor(tenths / 10.0),
                static_cast<int>(std::fmod(tenths, 10.0)));
  return text;
}

}  // namespace

std::string SizeText(double size) {
  // Written as a negation so that NaN gives an empty text too.
  if (!(size >= 0)) return {};
  if (size < kKB) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", size);
    return std::string(text) + " bytes";
  }
  // The unit is chosen before rounding, so 1048575 bytes read "1024 KB".
  if (size < kMB) return WholeNumber(size / kKB) + " KB";
  if (size < kGB) return OneDecimal(size / kMB) + " MB";
  return OneDecimal(size / kGB) + " GB";
}

std::string LengthText(int32_t ms) {
  // With the default rounding mode 62500 ms give 62 s, "1:02", and 63500 ms give 64 s, "1:04".
  const auto s = static_cast<int64_t>(std::nearbyint(ms / 1000.0));
  const int64_t a = std::llabs(s);
  char text[64];
  std::snprintf(text, sizeof text, "%s%lld:%02lld", s < 0 ? "-" : "", static_cast<long long>(a / 60),
                static_cast<long long>(a % 60));
  return text;
}

int32_t ChannelPeak(std::span<const int16_t> block, int32_t first, int32_t step) {
  // A negative start would become a huge index in the cast below, and a step of 0 would never end
  // the loop.
  if (first < 0 || step < 1) return 0;
  int32_t peak = 0;
  for (size_t i = static_cast<size_t>(first); i < block.size(); i += static_cast<size_t>(step)) {
    // Widened first: the magnitude of -32768 is 32768, which 16 bits cannot hold.
    const int32_t v = std::abs(static_cast<int32_t>(block[i]));
    if (v > peak) peak = v;
  }
  return peak;
}

std::pair<int32_t, int32_t> MeterPeaks(std::span<const int16_t> block, bool stereo) {
  const int32_t left = stereo ? ChannelPeak(block, 0, 2) : ChannelPeak(block, 0, 1);
  const int32_t right = stereo ? ChannelPeak(block, 1, 2) : left;
  return {std::max(left, 1), std::max(right, 1)};
}

void DrawMeter(clsDraw& views, platform::PictureBox& box, float level) {
  const int32_t color = modDraw::GradientColor(1.0f, level, 65280, 2271457, 255);
  box.Cls();
  const int32_t right = platform::NearestPixel(box.width() * static_cast<double>(level));
  const int32_t bottom = platform::NearestPixel(box.height());
  views.DrawRect(box.hDC(), 0, 0, right, bottom, static_cast<platform::COLORREF>(color));
}

}  // namespace StatusDisplay
