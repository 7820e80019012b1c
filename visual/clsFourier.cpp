/*
 * Computes an in-place FFT whose two arrays hold the scattered inputs first and the results
 * afterwards, so a finished transform overwrites its own input. A caller therefore sets the size,
 * writes all N inputs, reads outputs, and writes all N again for the next block. Each write marks
 * the data as pending; the first read after it pays for the transform and later reads are plain
 * lookups.
 */
#include "visual/clsFourier.h"

#include <cmath>

#include "platform/system/AppError.h"
#include "platform/system/Clock.h"

namespace {

constexpr int kErrSize = 380;
constexpr int kErrIndex = 381;

// Moves the low n bits from value to result, lowest first: with n = 3, value 6 (110) gives 0, 1,
// then 3 (011).
int32_t BitReverse(int32_t value, int32_t n) {
  int32_t result = 0;
  for (int32_t i = 0; i < n; ++i) {
    result = 2 * result + (value % 2);
    value /= 2;
  }
  return result;
}

}  // namespace

clsFourier::clsFourier() : re_(1, 0.0), im_(1, 0.0), pi_(4.0 * std::atan(1.0)), twoPi_(2.0 * pi_) {
  platform::QueryPerformanceFrequency(&frequency_);
}

void clsFourier::setNumberOfSamples(int32_t n) {
  // n & (n - 1) clears the lowest set bit, leaving zero only for a power of two. Excluding 1 also
  // keeps the window's division by n - 1 valid.
  if (n < 2 || (n & (n - 1)) != 0)
    throw platform::AppError(kErrSize, "Number of samples must be a positive value of the form 2 ^ n");
  int32_t bits = 0;
  while ((int32_t{1} << bits) < n) ++bits;
  const auto size = static_cast<size_t>(n);
  re_.assign(size, 0.0);
  im_.assign(size, 0.0);
  // Reversal and window depend only on N: tables keep every input write to a lookup.
  reversed_.resize(size);
  window_.resize(size);
  for (int32_t k = 0; k < n; ++k) {
    reversed_[static_cast<size_t>(k)] = BitReverse(k, bits);
    // Dividing by n - 1 puts the last sample at a full turn, so both ends of the window come to
    // about 0.
    const double theta = k * twoPi_ / (n - 1);
    window_[static_cast<size_t>(k)] = 0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2.0 * theta);
  }
  sizeSet_ = true;
  lastIndex_ = n - 1;
  bits_ = bits;
  pending_ = true;
}

void clsFourier::setWithTimeWindow(int32_t flag) { withTimeWindow_ = flag; }

int32_t clsFourier::Slot(int32_t index) const {
  if (!sizeSet_ || index < 1 || index > lastIndex_ + 1)
    throw platform::AppError(kErrIndex, "Index out of range or number of samples unknown");
  return reversed_[static_cast<size_t>(index - 1)];
}

void clsFourier::setRealIn(int32_t index, double x) {
  const auto slot = static_cast<size_t>(Slot(index));
  const double value = withTimeWindow_ != 0 ? x * window_[static_cast<size_t>(index - 1)] : x / 2.0;
  re_[slot] = value;
  im_[slot] = 0.0;
  pending_ = true;
}

void clsFourier::setImagIn(int32_t index, double y) {
  im_[static_cast<size_t>(Slot(index))] = y;
  pending_ = true;
}

void clsFourier::TransformIfPending(int32_t index) {
  // Called only for its exception: a bad index must fail before the transform runs and before the
  // caller subscripts the arrays.
  Slot(index);
  if (!pending_) return;
  pending_ = false;
  platform::QueryPerformanceCounter(&startCount_);
  Transform();
  platform::QueryPerformanceCounter(&endCount_);
}

double clsFourier::RealOut(int32_t index) {
  TransformIfPending(index);
  return re_[static_cast<size_t>(index - 1)];
}

double clsFourier::ImagOut(int32_t index) {
  TransformIfPending(index);
  return im_[static_cast<size_t>(index - 1)];
}

double clsFourier::ComplexOut(int32_t index) {
  TransformIfPending(index);
  const auto k = static_cast<size_t>(index - 1);
  return std::sqrt(re_[k] * re_[k] + im_[k] * im_[k]);
}

float clsFourier::Timing() const {
  if (frequency_ <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(endCount_ - startCount_) / frequency_ * 1000.0);
}

// Each stage merges pairs of blocks of half values into blocks of step values; for N = 8, step
// runs 2, 4, 8.
void clsFourier::Transform() {
  double* __restrict re = re_.data();
  double* __restrict im = im_.data();
  int32_t step = 1;
  do {
    const int32_t half = step;
    step *= 2;
    // Twiddles advance by a recurrence; each stage costs two sines.
    const double theta = pi_ / step;
    // theta is half the twiddle angle, so alpha is 1 - cos and beta is sin of the full angle. At
    // step 4 both are 1, turning (1, 0) into (0, 1).
    const double s = std::sin(theta);
    const double alpha = 2.0 * s * s;
    const double beta = std::sin(2.0 * theta);
    // Every block of a stage walks the same twiddle sequence from (1, 0), so the recurrence runs
    // once per stage and each twiddle serves all blocks; the values are the same as stepping it
    // afresh in every block.
    double wr = 1.0;
    double wi = 0.0;
    for (int32_t offset = 0; offset < half; ++offset) {
      for (int32_t i = offset; i <= lastIndex_; i += step) {
        const int32_t j = i + half;
        const double tr = wr * re[j] - im[j] * wi;
        const double ti = im[j] * wr + wi * re[j];
        // Slot j is written first because both results need the old value in slot i.
        re[j] = re[i] - tr;
        im[j] = im[i] - ti;
        re[i] = re[i] + tr;
        im[i] = im[i] + ti;
      }
      // temp keeps the change to wr until wi has been updated from the old wr.
      const double temp = alpha * wr + beta * wi;
      wi = wr * beta + wi - wi * alpha;
      wr = wr - temp;
    }
  } while (step <= lastIndex_);
}
