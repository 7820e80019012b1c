#pragma once
// The live pictures of the main window: the waveform of a sample block, a 22-band spectrum with
// falling peaks, and filled rectangles for the level meters.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/system/WinTypes.h"
#include "visual/clsFourier.h"

namespace platform {
class PictureBox;
}

class clsDraw {
 public:
  static constexpr int kBands = 22;

  // Fills lngLeft <= x < lngRight, lngTop <= y < lngBottom with a solid brush of lngColor; the
  // brush lives for this call only.
  void DrawRect(platform::HDC hdc, int32_t lngLeft, int32_t lngTop, int32_t lngRight,
                int32_t lngBottom, platform::COLORREF lngColor);
  // Redraws `box` with the waveform: each pixel column shows the mean of its share of samples.
  // Never reads past the block; draws nothing when the box is too wide for one sample a column.
  void DrawAmplitudes(std::span<const int16_t> samples, platform::PictureBox& box);
  // Transforms the first 1,024 samples and redraws `box` with the band bars. A block shorter
  // than 1,024 samples changes nothing.
  void DrawFrequencies(std::span<const int16_t> samples, platform::PictureBox& box);

  // Displayed band heights, 0..1.
  const std::array<double, kBands>& Peaks() const { return peaks_; }
  // The transform, created by the first DrawFrequencies that gets a full block.
  const clsFourier* Transform() const { return fourier_.get(); }

 private:
  std::array<double, kBands> peaks_{};
  std::unique_ptr<clsFourier> fourier_;
};
