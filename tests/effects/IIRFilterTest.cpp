/*
 * Checks the biquad filter by its output: exact samples where the result must be identical, peak
 * levels where only the gain matters. Two rules run through the tests. The filter's memory carries
 * over from one block to the next, while a new design or a changed parameter clears it. For that
 * reason many tests compare a used filter with a fresh one on the same input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "effects/IIRFilter.h"

namespace {

std::vector<int16_t> EveryValue() {
  std::vector<int16_t> v;
  // The counter is an int because an int16_t could not go past 32767 to end the loop.
  for (int s = -32768; s <= 32767; ++s) v.push_back(static_cast<int16_t>(s));
  return v;
}

std::vector<int16_t> Sine(double hz, double rate, double amplitude, size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
  return v;
}

// The fixed seed makes each run repeatable, and different seeds give unrelated signals. The range
// of 20000 leaves some room below full scale.
std::vector<int16_t> Noise(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(d(gen));
  return v;
}

// Peak of the second half (the filter has settled by then).
int PeakOfTail(const std::vector<int16_t>& v) {
  int peak = 0;
  // Widening to int lets -32768 count as 32768.
  for (size_t i = v.size() / 2; i < v.size(); ++i) peak = std::max(peak, std::abs(int(v[i])));
  return peak;
}

IIRFilter Designed(int32_t type, float gain, float freq, float rate = 44100.0f, float bw = 1.0f) {
  IIRFilter f;
  f.CreateBiquadIIR(type, gain, freq, rate, bw);
  return f;
}

}  // namespace

TEST(IIRFilter, NewFilterIsEnabledButUndesigned) {
  IIRFilter f;
  EXPECT_TRUE(f.Enabled());
  EXPECT_EQ(f.samplerate(), 0);
  EXPECT_EQ(f.IIRType(), 0);
  EXPECT_EQ(f.Frequency(), 0.0f);
  EXPECT_EQ(f.GainDB(), 0.0f);
  EXPECT_EQ(f.Bandwidth(), 0.0f);

  std::vector<int16_t> s16 = {1, -1, 32767, -32768, 1234};
  f.ProcessSamples_16bit(s16);
  // A filter without a design gives silence whatever comes in: 0 for signed 16-bit samples, but
  // 128, the midpoint, for unsigned 8-bit ones.
  EXPECT_EQ(s16, std::vector<int16_t>(5, 0));
  std::vector<uint8_t> s8 = {0, 1, 128, 200, 255};
  f.ProcessSamples_8bit(s8);
  EXPECT_EQ(s8, std::vector<uint8_t>(5, 128));
}

TEST(IIRFilter, PeakingAtZeroDecibelsPassesEverySampleThrough) {
  for (float freq : {80.0f, 1084.0f, 14700.0f}) {
    // A peak of 0 dB has a gain of 1 at every frequency, so rounding in the filter must bring back
    // each value exactly, both extremes included.
    IIRFilter f = Designed(IIRFilter::Peaking, 0.0f, freq, 44100.0f, 1.29f);
    auto block = EveryValue();
    const auto before = block;
    f.ProcessSamples_16bit(block);
    EXPECT_EQ(block, before) << freq;

    std::vector<uint8_t> bytes(256);
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<uint8_t>(b);
    const auto bytesBefore = bytes;
    f.ProcessSamples_8bit(bytes);
    EXPECT_EQ(bytes, bytesBefore) << freq;
  }
}

TEST(IIRFilter, CreateStoresParametersWithRateRoundedHalfToEven) {
  struct Case {
    float srate;
    int32_t expected;
  } cases[] = {{44100.0f, 44100}, {44100.5f, 44100}, {44101.5f, 44102}, {8000.25f, 8000}};
  for (const auto& c : cases) {
    IIRFilter f = Designed(IIRFilter::BandPass, -3.0f, 500.0f, c.srate, 2.0f);
    EXPECT_EQ(f.samplerate(), c.expected) << c.srate;
    EXPECT_EQ(f.IIRType(), IIRFilter::BandPass);
    EXPECT_EQ(f.GainDB(), -3.0f);
    EXPECT_EQ(f.Frequency(), 500.0f);
    EXPECT_EQ(f.Bandwidth(), 2.0f);
  }
}

// Steady-state gain of each response type for a sine well inside or outside its band.
TEST(IIRFilter, ResponseTypesShapeTheSpectrum) {
  struct Case {
    int32_t type;
    float gainDB;
    double toneHz;
    double expectedGain;
  } cases[] = {
      {IIRFilter::LowPass, 0, 100, 1.0},    {IIRFilter::LowPass, 0, 15000, 0.0},
      {IIRFilter::HighPass, 0, 15000, 1.0}, {IIRFilter::HighPass, 0, 50, 0.0},
      {IIRFilter::BandPass, 0, 1000, 1.0},  {IIRFilter::BandPass, 0, 50, 0.0},
      {IIRFilter::Peaking, 6, 1000, 1.995}, {IIRFilter::Peaking, -12, 1000, 0.251},
      {IIRFilter::Peaking, 12, 20000, 1.0},
  };
  for (const auto& c : cases) {
    IIRFilter f = Designed(c.type, c.gainDB, 1000.0f);
    // One second of sound at amplitude 8000. The largest gain brings it to about 15960, clear of
    // saturation, which would distort the measured ratio.
    auto block = Sine(c.toneHz, 44100, 8000, 44100);
    f.ProcessSamples_16bit(block);
    EXPECT_NEAR(PeakOfTail(block) / 8000.0, c.expectedGain, 0.06)
        << "type " << c.type << " gain " << c.gainDB << " tone " << c.toneHz;
  }
}

TEST(IIRFilter, ResultsBeyondFullScaleSaturate) {
  IIRFilter f = Designed(IIRFilter::Peaking, 12.0f, 1000.0f);
  // 12 dB is a factor of about 3.98, so 30000 would become some 119000. Values that wrapped around
  // instead of clipping would miss the exact limits.
  auto block = Sine(1000, 44100, 30000, 4410);
  f.ProcessSamples_16bit(block);
  EXPECT_EQ(*std::max_element(block.begin(), block.end()), 32767);
  EXPECT_EQ(*std::min_element(block.begin(), block.end()), -32768);

  IIRFilter g = Designed(IIRFilter::Peaking, 12.0f, 1000.0f);
  // In 8 bits the sine swings 120 around the midpoint of 128; amplified it would swing about 478,
  // far past both 0 and 255.
  std::vector<uint8_t> bytes(4410);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(128 + std::lround(120 * std::sin(2 * std::numbers::pi * 1000 * i / 44100)));
  g.ProcessSamples_8bit(bytes);
  EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 255);
  EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 0);
}

TEST(IIRFilter, TwoBlocksEqualTheirConcatenation) {
  const auto signal = Noise(10007);
  IIRFilter whole = Designed(IIRFilter::Peaking, 7.5f, 300.0f);
  auto once = signal;
  whole.ProcessSamples_16bit(once);

  IIRFilter split = Designed(IIRFilter::Peaking, 7.5f, 300.0f);
  auto parts = signal;
  std::span<int16_t> all(parts);
  // The blocks have 1, 4999 and 5007 samples. A block of one sample is shorter than the two
  // samples a biquad looks back, so the second block depends on memory from before the first as
  // well.
  split.ProcessSamples_16bit(all.first(1));
  split.ProcessSamples_16bit(all.subspan(1, 4999));
  split.ProcessSamples_16bit(all.subspan(5000));
  EXPECT_EQ(parts, once);
}

TEST(IIRFilter, DisabledFilterLeavesBlockAndStateAlone) {
  const auto a = Noise(500, 1), b = Noise(500, 2);
  // The reference filter sees only b. If the disabled filter had taken a into its memory, its
  // output for b would differ from this.
  IIRFilter reference = Designed(IIRFilter::LowPass, 0.0f, 2000.0f);
  auto expectedB = b;
  reference.ProcessSamples_16bit(expectedB);

  IIRFilter f = Designed(IIRFilter::LowPass, 0.0f, 2000.0f);
  f.setEnabled(false);
  auto blockA = a;
  f.ProcessSamples_16bit(blockA);
  std::vector<uint8_t> bytes = {1, 2, 3};
  f.ProcessSamples_8bit(bytes);
  EXPECT_EQ(blockA, a);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

  f.setEnabled(true);
  auto blockB = b;
  f.ProcessSamples_16bit(blockB);
  EXPECT_EQ(blockB, expectedB);
}

TEST(IIRFilter, ParametersWrittenWithoutRateAreStoredAndUsedOnceRateIsSet) {
  IIRFilter f;
  f.setFrequency(1000.0f);
  f.setBandwidth(1.0f);
  f.setGainDB(5.0f);
  EXPECT_EQ(f.Frequency(), 1000.0f);
  std::vector<int16_t> block(16, 5000);
  f.ProcessSamples_16bit(block);
  // The setters store their values, but with a rate of 0 there is still no design and the output
  // stays silent.
  EXPECT_EQ(block, std::vector<int16_t>(16, 0)) << "still undesigned";

  f.setSamplerate(44100);
  EXPECT_EQ(f.IIRType(), IIRFilter::LowPass);
  std::vector<int16_t> dc(44100, 5000);
  f.ProcessSamples_16bit(dc);
  // The 5 dB gain does not apply to a low-pass; if it did, the level would settle near 8891.
  EXPECT_EQ(dc.back(), 5000) << "low-pass passes a steady level";
  auto expected = Designed(IIRFilter::LowPass, 5.0f, 1000.0f, 44100.0f, 1.0f);
  // The steady level above left the filter's memory full, so matching a fresh filter on this noise
  // proves that it was cleared.
  std::vector<int16_t> again = Noise(300), fresh = again;
  expected.ProcessSamples_16bit(fresh);
  f.setSamplerate(44100);  // redesign clears the memory
  f.ProcessSamples_16bit(again);
  EXPECT_EQ(again, fresh);
}

TEST(IIRFilter, EverySetterRedesignsAndClearsMemory) {
  using Setter = void (*)(IIRFilter&);
  const Setter setters[] = {
      [](IIRFilter& f) { f.setGainDB(-4.0f); },       [](IIRFilter& f) { f.setFrequency(700.0f); },
      [](IIRFilter& f) { f.setBandwidth(0.5f); },     [](IIRFilter& f) { f.setSamplerate(22050); }};
  for (Setter set : setters) {
    IIRFilter used = Designed(IIRFilter::Peaking, 3.0f, 500.0f, 44100.0f, 1.0f);
    // Fills the memory with something that would show up in the later comparison if a setter left
    // it in place.
    auto warm = Noise(1000, 3);
    used.ProcessSamples_16bit(warm);
    set(used);
    IIRFilter fresh;
    // The reference is designed from the values the used filter reports, so the same check fits
    // whichever parameter was changed.
    fresh.CreateBiquadIIR(used.IIRType(), used.GainDB(), used.Frequency(),
                          static_cast<float>(used.samplerate()), used.Bandwidth());
    auto a = Noise(1000, 4), b = a;
    used.ProcessSamples_16bit(a);
    fresh.ProcessSamples_16bit(b);
    EXPECT_EQ(a, b);
  }
}

TEST(IIRFilter, UndefinedDesignPassesSamplesThrough) {
  struct Case {
    int32_t type;
    float freq, srate;
  } cases[] = {{7, 1000.0f, 44100.0f}, {-1, 1000.0f, 44100.0f}, {IIRFilter::Peaking, 0.0f, 44100.0f},
               {IIRFilter::LowPass, 1000.0f, 0.0f}};
  for (const auto& c : cases) {
    // The gain of 6 dB would be plain to see if a peaking design were applied after all.
    IIRFilter f = Designed(c.type, 6.0f, c.freq, c.srate, 1.0f);
    auto block = EveryValue();
    const auto before = block;
    f.ProcessSamples_16bit(block);
    EXPECT_EQ(block, before) << c.type << " " << c.freq << " " << c.srate;
  }
}
