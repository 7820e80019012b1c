// The FFT against direct sums and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/AppError.h"
#include "visual/clsFourier.h"

namespace {

// Runs f and returns the number and text of the AppError it raised, or 0 and "".
std::pair<int, std::string> Raised(const std::function<void()>& f) {
  // Only AppError is turned into a result; another exception type passes through and fails the
  // test.
  try {
    f();
  } catch (const platform::AppError& e) {
    return {e.number(), e.what()};
  }
  return {0, ""};
}
int ErrorNumber(const std::function<void()>& f) { return Raised(f).first; }

// Without the window, real inputs are halved: 6 and 2 become 3 and 1, with sum 4 and difference 2.
TEST(clsFourierTest, TwoPointsGiveSumAndDifferenceOfHalvedInputs) {
  clsFourier f;
  f.setNumberOfSamples(2);
  f.setRealIn(1, 6.0);
  f.setRealIn(2, 2.0);
  EXPECT_DOUBLE_EQ(f.RealOut(1), 4.0);
  EXPECT_DOUBLE_EQ(f.RealOut(2), 2.0);
  EXPECT_DOUBLE_EQ(f.ImagOut(1), 0.0);
  EXPECT_DOUBLE_EQ(f.ImagOut(2), 0.0);
}

TEST(clsFourierTest, ConstantInputGoesToBinZero) {
  for (int n : {4, 64, 1024}) {
    clsFourier f;
    f.setNumberOfSamples(n);
    for (int i = 1; i <= n; ++i) f.setRealIn(i, 3.0);
    // Slots count from 1, so slot 1 is frequency 0, the plain sum of the halved inputs: for n = 4
    // that is 4 * 1.5 = 6.
    EXPECT_NEAR(f.RealOut(1), n * 3.0 / 2, 1e-9) << n;
    for (int i = 2; i <= n; ++i) ASSERT_NEAR(f.ComplexOut(i), 0.0, 1e-9) << n << " bin " << i;
  }
}

// Complex inputs in every slot, against the direct sum with the positive exponent.
TEST(clsFourierTest, MatchesDirectSumWithPositiveExponent) {
  const int n = 32;
  clsFourier f;
  f.setNumberOfSamples(n);
  std::vector<std::complex<double>> x(n);
  for (int k = 0; k < n; ++k) {
    x[k] = {std::sin(0.7 * k) * 100.0 + k, std::cos(1.3 * k) * 50.0};
    f.setRealIn(k + 1, x[k].real() * 2.0);  // halved on the way in
    // Imaginary inputs are not halved, so unlike the real parts they go in undoubled.
    f.setImagIn(k + 1, x[k].imag());
  }
  const double pi = 4.0 * std::atan(1.0);
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum;
    for (int m = 0; m < n; ++m) sum += x[m] * std::polar(1.0, 2.0 * pi * m * k / n);
    EXPECT_NEAR(f.RealOut(k + 1), sum.real(), 1e-9) << k;
    EXPECT_NEAR(f.ImagOut(k + 1), sum.imag(), 1e-9) << k;
    EXPECT_NEAR(f.ComplexOut(k + 1), std::abs(sum), 1e-9) << k;
  }
}

TEST(clsFourierTest, SingleImpulseAtIndexTwoTurnsPositively) {
  const int n = 16;
  clsFourier f;
  f.setNumberOfSamples(n);
  // Slot 2 is sample 1. Its halved value 4 gives 4 * e^(+2 pi i k / 16): the same magnitude in
  // every bin, with a phase that grows with k.
  f.setRealIn(2, 8.0);
  const double pi = 4.0 * std::atan(1.0);
  // The sign of the exponent shows here: 4 * sin(22.5 degrees) = 1.53, which a negative exponent
  // would turn into -1.53.
  EXPECT_GT(f.ImagOut(2), 0.0);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(f.ComplexOut(k + 1), 4.0, 1e-12);
    // std::arg answers within -pi to pi, so the expected angle is folded the same way: k = 9 gives
    // 1.125 pi, compared as -0.875 pi.
    EXPECT_NEAR(std::arg(std::complex<double>(f.RealOut(k + 1), f.ImagOut(k + 1))),
                std::remainder(2.0 * pi * k / n, 2.0 * pi), 1e-12);
  }
}

TEST(clsFourierTest, WindowZeroesTheEndsAndPeaksInTheMiddle) {
  const int n = 1024;
  clsFourier f;
  f.setNumberOfSamples(n);
  f.setWithTimeWindow(1);
  // One input at a time: bin 0 then equals the windowed value of that input.
  auto windowed = [&](int index) {
    // Setting the size again clears the input of the previous call, yet the window setting made
    // once above stays on.
    f.setNumberOfSamples(n);
    f.setRealIn(index, 1.0);
    return f.RealOut(1);
  };
  EXPECT_NEAR(windowed(1), 0.0, 1e-15);
  EXPECT_NEAR(windowed(n), 0.0, 1e-15);
  const double pi = 4.0 * std::atan(1.0);
  const int k = 300;
  // Dividing by n - 1 puts the last sample at a full turn, so both ends get 0.42 - 0.5 + 0.08 = 0.
  const double theta = k * 2.0 * pi / (n - 1);
  // The expected value is the window factor alone: with the window on, real inputs are not halved
  // as well.
  EXPECT_DOUBLE_EQ(windowed(k + 1), 0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2.0 * theta));
  // ImagIn is never windowed.
  f.setNumberOfSamples(n);
  // Index 1 is where the window is zero, so 5.0 coming through unchanged shows that no factor was
  // applied.
  f.setImagIn(1, 5.0);
  EXPECT_DOUBLE_EQ(f.ImagOut(1), 5.0);
}

TEST(clsFourierTest, TransformsOnlyOnReadAfterAChange) {
  clsFourier f;
  f.setNumberOfSamples(4);
  EXPECT_EQ(f.Timing(), 0.0f);
  f.setRealIn(1, 2.0);
  // An impulse in the first slot gives its halved value, 1.0, in every bin.
  EXPECT_DOUBLE_EQ(f.RealOut(1), 1.0);
  EXPECT_DOUBLE_EQ(f.RealOut(2), 1.0);  // second read: stored outputs, no second transform
  // Rewriting every input gives the fresh transform.
  for (int i = 1; i <= 4; ++i) f.setRealIn(i, i == 2 ? 2.0 : 0.0);
  EXPECT_NEAR(f.RealOut(1), 1.0, 1e-15);
  // The impulse now sits at sample 1 of 4, so frequency 1 turns it by a quarter: e^(i pi / 2) = i.
  EXPECT_NEAR(f.ImagOut(2), 1.0, 1e-15);
  // Setting the size again discards the values.
  f.setNumberOfSamples(4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(f.ComplexOut(i), 0.0);
}

TEST(clsFourierTest, TimingIsPositiveAfterAFullSizeTransform) {
  clsFourier f;
  EXPECT_EQ(f.Timing(), 0.0f);
  f.setNumberOfSamples(1024);
  for (int i = 1; i <= 1024; ++i) f.setRealIn(i, i % 7);
  // The result is ignored; this read is what makes the transform run, as setting inputs does not.
  f.ComplexOut(1);
  EXPECT_GT(f.Timing(), 0.0f);
}

TEST(clsFourierTest, RefusesBadSizesAndIndices) {
  clsFourier f;
  // Until a size is set there is no valid index, not even 1.
  EXPECT_EQ(ErrorNumber([&] { f.ComplexOut(1); }), 381);
  EXPECT_EQ(ErrorNumber([&] { f.setRealIn(1, 0.0); }), 381);
  // Sizes raise 380 and indices 381. 1 is refused although it is 2^0, so 2 is the smallest size.
  for (int n : {1000, 1, 0, -4, 3}) EXPECT_EQ(ErrorNumber([&] { f.setNumberOfSamples(n); }), 380) << n;
  EXPECT_EQ(Raised([&] { f.setNumberOfSamples(6); }).second,
            "Number of samples must be a positive value of the form 2 ^ n");
  f.setNumberOfSamples(8);
  // Besides testing the upper bound, this value is the witness for the last check: halved to 1.0,
  // it gives magnitude 1 in every bin.
  f.setRealIn(8, 2.0);
  for (int index : {0, 9, -1}) {
    EXPECT_EQ(ErrorNumber([&] { f.setRealIn(index, 1.0); }), 381) << index;
    EXPECT_EQ(ErrorNumber([&] { f.setImagIn(index, 1.0); }), 381) << index;
    EXPECT_EQ(ErrorNumber([&] { f.RealOut(index); }), 381) << index;
    EXPECT_EQ(ErrorNumber([&] { f.ImagOut(index); }), 381) << index;
  }
  EXPECT_EQ(Raised([&] { f.ComplexOut(9); }).second, "Index out of range or number of samples unknown");
  // A refused size leaves the previous one in place, values included.
  EXPECT_EQ(ErrorNumber([&] { f.setNumberOfSamples(12); }), 380);
  EXPECT_NEAR(f.ComplexOut(3), 1.0, 1e-15);
}

}  // namespace
