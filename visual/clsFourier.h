#pragma once
// Radix-2 decimation-in-time FFT of N complex values with 1-based indexed inputs and outputs.
// Inputs go straight to their bit-reversed slots; the transform runs on the first output read
// after a change. The result is X[k] = sum x[n] * e^(+2 pi i n k / N), unscaled.
#include <cstdint>
#include <vector>

class clsFourier {
 public:
  clsFourier();

  // N >= 2, a power of two; discards all values. Error 380 otherwise (state unchanged).
  void setNumberOfSamples(int32_t n);
  // Nonzero: later RealIn writes are multiplied by the symmetric Blackman window; zero: halved.
  void setWithTimeWindow(int32_t flag);

  // Index 1..N; error 381 outside that or before the size is set. RealIn clears the imaginary
  // part of its slot, so write RealIn before ImagIn.
  void setRealIn(int32_t index, double x);
  void setImagIn(int32_t index, double y);

  double RealOut(int32_t index);
  double ImagOut(int32_t index);
  double ComplexOut(int32_t index);  // magnitude

  // Milliseconds the last transform took; 0 before the first.
  float Timing() const;

 private:
  int32_t Slot(int32_t index) const;  // checks the index; bit-reversed slot of index - 1
  void TransformIfPending(int32_t index);
  void Transform();

  std::vector<double> re_;
  std::vector<double> im_;
  std::vector<int32_t> reversed_;  // bit-reversed slot of each input
  std::vector<double> window_;     // Blackman coefficient of each input
  bool sizeSet_ = false;
  bool pending_ = false;
  int32_t lastIndex_ = 0;
  int32_t bits_ = 0;
  int32_t withTimeWindow_ = 0;
  double pi_;
  double twoPi_;
  int64_t startCount_ = 0;
  int64_t endCount_ = 0;
  int64_t frequency_ = 0;
};
