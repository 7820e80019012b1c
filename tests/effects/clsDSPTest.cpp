/*
 * Feeds 16-bit sample blocks through a clsDSP and compares the result, mostly sample for sample,
 * with values worked out by hand or by a reference. Parameter writes are mixed with blocks because
 * the processor keeps running state between calls: an echo line, the sweep and stage memories of
 * the phase shifter, and the equalizer's filter memories. The helpers set rate, channels and
 * effects first, since nothing is processed before rate and channels are known. The tests named
 * StateRulesOfWrites then pin down which writes drop that state and which leave it running.
 * Equalizer output is checked against separate IIRFilter objects run one after another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "effects/EqualizerChain.h"
#include "effects/IIRFilter.h"
#include "effects/clsDSP.h"
#include "platform/system/AppError.h"

namespace {

constexpr int32_t kAll = clsDSP::EffectEcho | clsDSP::EffectPhaseShift | clsDSP::EffectAmplify |
                         clsDSP::EffectEqualizer;

// The fixed seed makes every call with the same arguments return the same block, so two processors
// can be given identical input. The sequence depends on the library's uniform_int_distribution, so
// tests compare runs with each other and don't hard-code noise samples. The amplitude must not
// exceed 32767, or the cast would change values.
std::vector<int16_t> Noise(size_t n, unsigned seed = 11, int amplitude = 12000) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(d(gen));
  return v;
}

// A single non-zero sample makes each repeat or filter response visible on its own. The index must
// be below n, as the write isn't bounds-checked.
std::vector<int16_t> Impulse(size_t n, int16_t value, size_t at = 0) {
  std::vector<int16_t> v(n, 0);
  v[at] = value;
  return v;
}

// Rate and channels go in first: bands are designed once both are set, and writing either again
// drops an echo in flight. Tests therefore change individual parameters after this call, apart
// from the band count, which some set before it.
void Prepare(clsDSP& dsp, int32_t rate, int16_t channels, int32_t effects) {
  dsp.setSamplerate(rate);
  dsp.setChannels(channels);
  dsp.setEffectsUsed(effects);
}

// Processing works in place, so the block is taken by value and the caller's signal stays intact
// for comparison. The processor is a reference: its state moves on with each call, and two calls
// in a row behave like one longer block.
std::vector<int16_t> Processed(clsDSP& dsp, std::vector<int16_t> block) {
  dsp.ProcessSamples(block);
  return block;
}

// Runs fn, expecting the refusal 32000 with the given text.
void ExpectRefusal(const std::function<void()>& fn, const std::string& text) {
  // Both the number and the text are checked. An exception of another type isn't caught here and
  // fails the test by itself, while a missing exception is recorded without stopping the checks
  // that follow.
  try {
    fn();
    ADD_FAILURE() << "accepted, expected " << text;
  } catch (const platform::AppError& e) {
    EXPECT_EQ(e.number(), 32000);
    EXPECT_EQ(std::string(e.what()), text);
  }
}

}  // namespace

// ---------------------------------------------------------------- frame

TEST(clsDSPFrame, Defaults) {
  clsDSP dsp;
  EXPECT_EQ(dsp.samplerate(), 0);
  EXPECT_EQ(dsp.Channels(), 0);
  EXPECT_EQ(dsp.EffectsUsed(), 0);
  EXPECT_EQ(dsp.EchoLength(), 100);
  EXPECT_EQ(dsp.EchoAmp(), 0.4f);
  EXPECT_EQ(dsp.AmplifyDB(), 3);
  EXPECT_EQ(dsp.PhaseShiftWet(), 1.0f);
  EXPECT_EQ(dsp.PhaseShiftDry(), 1.0f);
  EXPECT_EQ(dsp.PhaseShiftFeedback(), 0.5f);
  EXPECT_EQ(dsp.PhaseShiftSweepRate(), 1.0f);
  EXPECT_EQ(dsp.PhaseShiftSweepRange(), 4.0f);
  EXPECT_EQ(dsp.PhaseShiftFrequency(), 100.0f);
  EXPECT_EQ(dsp.EqualizerBands(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dsp.EqualizerBandGainDB(i), 0.0f);
}

// Rate and channels are unset at 0, and either one missing must turn processing into a
// pass-through even with all effects switched on. Dropping one of these conditions would let an
// effect run with a line length or a filter design based on zero.
TEST(clsDSPFrame, NothingHappensUntilRateAndChannelsAreSet) {
  const auto signal = Noise(2048);
  clsDSP none;
  none.setEffectsUsed(kAll);
  EXPECT_EQ(Processed(none, signal), signal);

  clsDSP rateOnly;
  rateOnly.setSamplerate(44100);
  rateOnly.setEffectsUsed(kAll);
  EXPECT_EQ(Processed(rateOnly, signal), signal);

  clsDSP channelsOnly;
  channelsOnly.setChannels(2);
  channelsOnly.setEffectsUsed(kAll);
  EXPECT_EQ(Processed(channelsOnly, signal), signal);

  clsDSP off;
  Prepare(off, 44100, 2, 0);
  EXPECT_EQ(Processed(off, signal), signal);
  off.setEffectsUsed(16 | 32 | 0x40000000);  // bits without an effect
  EXPECT_EQ(Processed(off, signal), signal);

  // An empty block with all effects enabled must be accepted. The call has no result to compare;
  // it passes by returning normally.
  std::vector<int16_t> empty;
  Prepare(off, 44100, 2, kAll);
  off.ProcessSamples(empty);
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, which keeps rounding from
// drifting in one direction. Range has to be checked before conversion, because casting an
// out-of-range float to an integer is undefined in C++; that covers 1e30 and the infinities. NaN
// fails every comparison and needs its own answer, 0.
TEST(clsDSPFrame, ClipToInt16) {
  struct Case {
    float v;
    int16_t expected;
  } cases[] = {{32767.0f, 32767},  {32767.4f, 32767},   {32768.0f, 32767},  {1e30f, 32767},
               {INFINITY, 32767},  {-32768.0f, -32768}, {-32768.5f, -32768}, {-1e30f, -32768},
               {-INFINITY, -32768}, {2.5f, 2},          {3.5f, 4},          {-2.5f, -2},
               {-3.5f, -4},        {0.5f, 0},           {1.5f, 2},          {2.4999f, 2},
               {-0.4f, 0},         {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(clsDSP::ClipToInt16(c.v), c.expected) << c.v;
}

TEST(clsDSPFrame, RefusedWritesRaise32000AndChangeNothing) {
  clsDSP dsp;
  Prepare(dsp, 22050, 1, clsDSP::EffectEcho);
  // 22050 * 10 / 1000 = 220.5, and the fraction is dropped.
  dsp.setEchoLength(10);  // 220 slots
  dsp.setEqualizerBandGainDB(3, 4.0f);
  // An echo in flight, to see that refusals keep the running state.
  auto first = Processed(dsp, Impulse(100, 10000));

  ExpectRefusal([&] { dsp.setSamplerate(0); }, "invalid samplerate");
  ExpectRefusal([&] { dsp.setSamplerate(-44100); }, "invalid samplerate");
  ExpectRefusal([&] { dsp.setSamplerate(96001); }, "invalid samplerate");
  ExpectRefusal([&] { dsp.setChannels(0); }, "invalid channels");
  ExpectRefusal([&] { dsp.setChannels(3); }, "invalid channels");
  ExpectRefusal([&] { dsp.setChannels(-1); }, "invalid channels");
  // Band counts run from 1 to 10, while band indexes are checked against the current count: with
  // seven bands, 7 is the first index refused. Reads through a bad index are refused just like
  // writes.
  ExpectRefusal([&] { dsp.setEqualizerBands(0); }, "Out Of Bounds!");
  ExpectRefusal([&] { dsp.setEqualizerBands(11); }, "Out Of Bounds!");
  ExpectRefusal([&] { dsp.setEqualizerBandGainDB(7, 1.0f); }, "Out Of Bounds!");
  ExpectRefusal([&] { dsp.setEqualizerBandGainDB(-1, 1.0f); }, "Out Of Bounds!");
  ExpectRefusal([&] { (void)dsp.EqualizerBandGainDB(7); }, "Out Of Bounds!");
  ExpectRefusal([&] { (void)dsp.EqualizerBandFrequency(-1); }, "Out Of Bounds!");

  EXPECT_EQ(dsp.samplerate(), 22050);
  EXPECT_EQ(dsp.Channels(), 1);
  EXPECT_EQ(dsp.EqualizerBands(), 7);
  EXPECT_EQ(dsp.EqualizerBandGainDB(3), 4.0f);
  // The first block used up 100 samples, so the repeat due at sample 220 lands at index 120 here,
  // as 10000 * 0.4 = 4000. A refused write that had cleared the line before throwing would leave
  // 0.
  auto second = Processed(dsp, std::vector<int16_t>(200, 0));
  EXPECT_EQ(second[120], 4000) << "the echo in flight survived the refused writes";
}

// The lowest and highest permitted values sit right next to the refused ones: 96000 passes where
// 96001 is turned down. An exception from any of these writes would fail the test.
TEST(clsDSPFrame, AcceptedBoundaries) {
  clsDSP dsp;
  dsp.setSamplerate(1);
  dsp.setSamplerate(96000);
  dsp.setChannels(1);
  dsp.setChannels(2);
  dsp.setEqualizerBands(1);
  dsp.setEqualizerBands(10);
  EXPECT_EQ(dsp.samplerate(), 96000);
  EXPECT_EQ(dsp.Channels(), 2);
  EXPECT_EQ(dsp.EqualizerBands(), 10);
}

// Runs with every effect on give the same result in any split into blocks.
TEST(clsDSPFrame, BlocksEqualTheirConcatenation) {
  // The sample count is odd, so the last stereo frame is incomplete. An echo of 37 ms is roughly
  // 1630 samples, shorter than some of the blocks below and longer than others, so the line wraps
  // both inside a block and across block borders.
  const auto signal = Noise(30011, 5, 20000);
  auto configure = [](clsDSP& dsp) {
    Prepare(dsp, 44100, 2, kAll);
    dsp.setEchoLength(37);
    dsp.setEqualizerBandGainDB(0, 6.0f);
    dsp.setEqualizerBandGainDB(4, -9.0f);
  };
  clsDSP whole;
  configure(whole);
  const auto once = Processed(whole, signal);

  clsDSP split;
  configure(split);
  auto parts = signal;
  std::span<int16_t> all(parts);
  size_t at = 0;
  // Lengths 1, 3 and 777 cut stereo frames in half, so no effect may assume that a block starts on
  // a left sample. These five pieces cover 16141 samples; the remaining 13870 follow in one call.
  for (size_t len : {1u, 5120u, 3u, 777u, 10240u}) {
    split.ProcessSamples(all.subspan(at, len));
    at += len;
  }
  split.ProcessSamples(all.subspan(at));
  EXPECT_EQ(parts, once);
  // Guards against a hollow pass: if the effects did nothing, both runs would equal the input and
  // also each other.
  EXPECT_NE(once, signal);
}

// ---------------------------------------------------------------- amplifier

TEST(clsDSPAmplify, GainTable) {
  // The factor is 10^(dB / 20), followed by rounding and saturation: 3 dB gives 1.41254, so 1000
  // becomes 1413, and 30000 would become about 42376 and stops at 32767. At -120 dB the factor is
  // 0.000001, which rounds even full scale down to 0.
  struct Case {
    int32_t dB;
    int16_t in, out;
  } cases[] = {{0, 1000, 1000},       {0, -32768, -32768}, {0, 32767, 32767},   {3, 1000, 1413},
               {3, -1000, -1413},     {3, 30000, 32767},   {3, -30000, -32768}, {12, 10923, 32767},
               {12, -10923, -32768},  {-6, 1000, 501},     {-120, 32767, 0},    {6, 0, 0}};
  for (const auto& c : cases) {
    clsDSP dsp;
    Prepare(dsp, 44100, 1, clsDSP::EffectAmplify);
    dsp.setAmplifyDB(c.dB);
    EXPECT_EQ(Processed(dsp, {c.in})[0], c.out) << c.dB << " dB on " << c.in;
  }
}

TEST(clsDSPAmplify, ZeroDecibelsLeavesEverySampleUnchanged) {
  clsDSP dsp;
  Prepare(dsp, 44100, 2, clsDSP::EffectAmplify);
  dsp.setAmplifyDB(0);
  std::vector<int16_t> all;
  // The counter is an int because an int16_t could not go past 32767 to end the loop.
  for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<int16_t>(s));
  EXPECT_EQ(Processed(dsp, all), all);
}

// ---------------------------------------------------------------- echo

// The expected echo train of one sample: each repeat is the last one times EchoAmp, rounded.
std::vector<int16_t> EchoTrain(int16_t s, float amp, size_t L, size_t n) {
  // Each repeat is computed from the rounded sample before it, not from s * amp^k, because the
  // line stores 16-bit output. With 10000 and 0.4 the train is 10000, 4000, 1600, 640, 256, 102,
  // 41, 16, 6, 2, 1, 0. L must be above zero, or the loop would not advance.
  std::vector<int16_t> v(n, 0);
  float value = s;
  for (size_t at = 0; at < n; at += L) {
    v[at] = static_cast<int16_t>(value);
    value = std::nearbyint(v[at] * amp);
  }
  return v;
}

// The line length is rate * ms / 1000 with the fraction dropped, so 11025 Hz and 1 ms give 11. It
// counts interleaved samples: mono and stereo at 44100 Hz both use 4410. A negative amount flips
// the sign at every repeat, and the rows with 32767 and -32768 cover the ends of the sample range.
TEST(clsDSPEcho, SingleSampleReturnsEveryLSamplesScaled) {
  struct Case {
    int32_t rate;
    int16_t channels;
    int32_t ms;
    float amp;
    size_t L;
    int16_t s;
  } cases[] = {
      {44100, 1, 100, 0.4f, 4410, 10000}, {44100, 2, 100, 0.4f, 4410, -32768},
      {11025, 1, 1, 0.4f, 11, 10000},     {22050, 1, 1, 0.9f, 22, 32767},
      {22050, 2, 1, -0.5f, 22, 30000},    {8000, 1, 3, 0.1f, 24, 12345},
      {44100, 1, 1000, 0.4f, 44100, 77},
  };
  for (const auto& c : cases) {
    clsDSP dsp;
    Prepare(dsp, c.rate, c.channels, clsDSP::EffectEcho);
    dsp.setEchoLength(c.ms);
    dsp.setEchoAmp(c.amp);
    // Room for the original and twelve repeats, the last at index 12 * L, plus a few samples
    // behind it that must stay silent.
    const size_t n = c.L * 12 + 5;
    EXPECT_EQ(Processed(dsp, Impulse(n, c.s)), EchoTrain(c.s, c.amp, c.L, n))
        << c.rate << " Hz, " << c.ms << " ms, amp " << c.amp;
  }
}

// The delay is counted in samples rather than stereo frames, so an odd length swaps sides at each
// pass: index 0 is left, 11 is right and 22 is left again. Rounding the length to whole frames
// would change where stereo echoes fall.
TEST(clsDSPEcho, AnOddLineReturnsInTheOtherChannel) {
  clsDSP dsp;
  Prepare(dsp, 11025, 2, clsDSP::EffectEcho);
  dsp.setEchoLength(1);  // 11 slots
  auto out = Processed(dsp, Impulse(40, 1000));
  EXPECT_EQ(out[11], 400);  // an odd index: the right channel
  EXPECT_EQ(out[22], 160);
}

// The third sample would be 32767 + 0.9 * 32767, about 62257, and is held at 32767. The fifth
// shows that the line stores the saturated value: 0.9 * 32767 = 29490.3 gives 29490, whereas the
// unsaturated sum would have come back at full scale.
TEST(clsDSPEcho, SumsSaturate) {
  clsDSP dsp;
  Prepare(dsp, 1000, 1, clsDSP::EffectEcho);
  dsp.setEchoLength(2);  // 2 slots
  dsp.setEchoAmp(0.9f);
  auto out = Processed(dsp, {32767, -32768, 32767, -32768, 0, 0});
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 32767, -32768, 29490, -29491}));
}

// The amount is clamped to -0.9 to 0.9 on writing, and the getter returns the clamped value. A
// magnitude of 1 or more would keep the feedback loop from dying away.
TEST(clsDSPEcho, EchoAmpLimits) {
  struct Case {
    float written, read;
  } cases[] = {{1.5f, 0.9f}, {0.9f, 0.9f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {-0.5f, -0.5f},
               {-0.9f, -0.9f}, {-1.0f, -0.9f}, {-1.5f, -0.9f}, {-1e30f, -0.9f}};
  for (const auto& c : cases) {
    clsDSP dsp;
    dsp.setEchoAmp(c.written);
    EXPECT_EQ(dsp.EchoAmp(), c.read) << c.written;
  }
  clsDSP dsp;
  dsp.setEchoAmp(1.5f);
  EXPECT_FLOAT_EQ(dsp.EchoAmp(), 0.8999999762f);
}

// However negative the amount written, the feedback stays stable and every sample stays in range.
TEST(clsDSPEcho, StronglyNegativeAmountStaysBoundedAndDecays) {
  clsDSP dsp;
  Prepare(dsp, 8000, 1, clsDSP::EffectEcho);
  dsp.setEchoLength(1);  // 8 slots
  dsp.setEchoAmp(-4.0f);
  std::vector<int16_t> block(8000, 0);
  block[0] = -32768;
  block[1] = 32767;
  dsp.ProcessSamples(block);
  // The amount acts as -0.9: -32768 returns as 29491, and that as -26542 one pass later, with the
  // sign alternating.
  EXPECT_EQ(block[8], 29491);
  EXPECT_EQ(block[9], -29490);
  EXPECT_EQ(block[16], -26542);
  // After 7000 samples the line has gone round 875 times, yet the tail need not be zero. Rounding
  // holds it up: 4 * 0.9 = 3.6 rounds back to 4, so a small residue keeps circulating. The bound
  // of 5 allows for that.
  for (size_t i = 7000; i < block.size(); ++i) EXPECT_LE(std::abs(int(block[i])), 5) << i;
}

// At 400 Hz, 1 ms is 0.4 of a sample and at 500 Hz it is 0.5; both drop to no slots, as do zero
// and negative lengths. The signal must then pass unchanged, while the getter still reports the
// length as written.
TEST(clsDSPEcho, LineOfNoSlotsIsEchoOff) {
  struct Case {
    int32_t rate, ms;
  } cases[] = {{400, 1}, {500, 1}, {44100, 0}, {44100, -100}};
  const auto signal = Noise(500);
  for (const auto& c : cases) {
    clsDSP dsp;
    Prepare(dsp, c.rate, 1, clsDSP::EffectEcho);
    dsp.setEchoLength(c.ms);
    EXPECT_EQ(dsp.EchoLength(), c.ms);
    EXPECT_EQ(Processed(dsp, signal), signal) << c.rate << " Hz, " << c.ms << " ms";
  }
}

// The cap applies to the line, not to the stored property, which reads back in full. One minute at
// 1000 Hz is 60000 slots, so the block needs 60001 samples to hold the first repeat. The uncapped
// product of rate and length, 2 * 10^12, would also be far beyond 32 bits.
TEST(clsDSPEcho, HugeLengthIsCappedAtOneMinute) {
  clsDSP dsp;
  Prepare(dsp, 1000, 1, clsDSP::EffectEcho);
  dsp.setEchoLength(2000000000);
  EXPECT_EQ(dsp.EchoLength(), 2000000000);
  auto out = Processed(dsp, Impulse(60001, 1000));
  EXPECT_EQ(out[60000], 400);
}

// Which writes drop the echo in flight: 10000 at sample 0 would come back as 4000 at sample 220.
TEST(clsDSPEcho, StateRulesOfWrites) {
  // The writes to EchoLength, EchoAmp, samplerate and Channels repeat the value already in force,
  // so it is the write itself that clears the line, not a change of value. Skipping equal writes
  // as an optimisation would break this rule.
  struct Case {
    const char* write;
    std::function<void(clsDSP&)> apply;
    bool echoSurvives;
  } cases[] = {
      {"EchoLength", [](clsDSP& d) { d.setEchoLength(10); }, false},
      {"EchoAmp", [](clsDSP& d) { d.setEchoAmp(0.4f); }, false},
      {"samplerate", [](clsDSP& d) { d.setSamplerate(22050); }, false},
      {"Channels", [](clsDSP& d) { d.setChannels(1); }, false},
      {"EffectsUsed off and on", [](clsDSP& d) {
         // With the effect off, the line is frozen rather than fed: these 50 samples don't count,
         // and the echo still turns up at index 120 of the next block instead of index 70.
         d.setEffectsUsed(0);
         std::vector<int16_t> skipped(50, 0);
         d.ProcessSamples(skipped);
         d.setEffectsUsed(clsDSP::EffectEcho);
       }, true},
      {"AmplifyDB", [](clsDSP& d) { d.setAmplifyDB(9); }, true},
      {"PhaseShiftDry", [](clsDSP& d) { d.setPhaseShiftDry(0.3f); }, true},
      {"EqualizerBandGainDB", [](clsDSP& d) { d.setEqualizerBandGainDB(0, 3.0f); }, true},
      {"EqualizerBands", [](clsDSP& d) { d.setEqualizerBands(5); }, true},
  };
  for (const auto& c : cases) {
    clsDSP dsp;
    Prepare(dsp, 22050, 1, clsDSP::EffectEcho);
    dsp.setEchoLength(10);  // 220 slots
    Processed(dsp, Impulse(100, 10000));
    c.apply(dsp);
    auto tail = Processed(dsp, std::vector<int16_t>(300, 0));
    EXPECT_EQ(tail[120], c.echoSurvives ? 4000 : 0) << c.write;
    // Checking the whole tail rules out an echo that was merely moved to another position by the
    // write.
    if (!c.echoSurvives) {
      EXPECT_EQ(tail, std::vector<int16_t>(300, 0)) << c.write;
    }
  }
}

// ---------------------------------------------------------------- phase shifter

TEST(clsDSPPhaseShift, DryOnlyPassesThrough) {
  clsDSP dsp;
  Prepare(dsp, 44100, 2, clsDSP::EffectPhaseShift);
  // With no wet share the output must be the input bit for bit, over the full 16-bit range
  // including -32768, where any scaling or rounding error would show.
  dsp.setPhaseShiftWet(0.0f);
  dsp.setPhaseShiftDry(1.0f);
  std::vector<int16_t> all;
  for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<int16_t>(s));
  EXPECT_EQ(Processed(dsp, all), all);
}

// An impulse in silence at the start of the sweep: through the four all-pass stages with
// c = (1 - SweepMin) / (1 + SweepMin) it comes out as in * (dry + wet * c^4).
TEST(clsDSPPhaseShift, FirstSampleUsesTheLowestSweepPoint) {
  struct Case {
    int32_t rate;
    float frequency, dry, wet;
  } cases[] = {{44100, 100.0f, 1.0f, 1.0f}, {8000, 100.0f, 0.5f, 0.5f}, {44100, 1500.0f, 0.2f, 0.7f},
               {22050, 150.0f, 0.0f, -1.0f}};
  for (const auto& c : cases) {
    clsDSP dsp;
    Prepare(dsp, c.rate, 1, clsDSP::EffectPhaseShift);
    dsp.setPhaseShiftFrequency(c.frequency);
    dsp.setPhaseShiftDry(c.dry);
    dsp.setPhaseShiftWet(c.wet);
    // For 100 Hz at 44100 Hz this is about 0.00712, so k is about 0.98585 and k^4 about 0.9446.
    // Dry and wet at 1 then give 16000 * 1.9446, about 31114, which still fits into 16 bits.
    const double sweepMin = c.frequency * 3.1415927 / c.rate;
    const double k = (1 - sweepMin) / (1 + sweepMin);
    const double expected = 16000 * (c.dry + c.wet * k * k * k * k);
    // Just the first output sample is compared, as later ones mix in stage memories and feedback.
    // The tolerance of 1 covers final rounding and the double precision used for the expected
    // value.
    EXPECT_NEAR(Processed(dsp, Impulse(4, 16000))[0], expected, 1.0) << c.rate << " " << c.frequency;
  }
}

// A phase-shift write restarts the sweep at its lowest point but keeps the stage memories.
// Silence moves the sweep on and leaves the memories at rest, so after silence and a write the
// stage must answer a probe exactly as a fresh one does.
TEST(clsDSPPhaseShift, WritesRestartTheSweepAndKeepTheMemories) {
  const auto probe = Noise(3000, 9);
  const std::vector<int16_t> silence(10000, 0);
  auto prepared = [] {
    clsDSP d;
    Prepare(d, 44100, 1, clsDSP::EffectPhaseShift);
    return d;
  };
  clsDSP fresh = prepared();
  const auto expected = Processed(fresh, probe);

  clsDSP moved = prepared();
  Processed(moved, silence);
  // Proves that the probe can tell sweep positions apart; without this the equality checks below
  // could pass with no restart at all.
  EXPECT_NE(Processed(moved, probe), expected) << "a moved sweep changes the output";

  using Write = void (*)(clsDSP&);
  // Each entry writes the value already in force, so the restart can't be put down to a changed
  // setting. The rate belongs to the same group: writing it restarts the sweep, yet leaves the
  // stage memories alone.
  const Write writes[] = {[](clsDSP& d) { d.setPhaseShiftWet(1.0f); },
                          [](clsDSP& d) { d.setPhaseShiftDry(1.0f); },
                          [](clsDSP& d) { d.setPhaseShiftFeedback(0.5f); },
                          [](clsDSP& d) { d.setPhaseShiftSweepRate(1.0f); },
                          [](clsDSP& d) { d.setPhaseShiftSweepRange(4.0f); },
                          [](clsDSP& d) { d.setPhaseShiftFrequency(100.0f); },
                          [](clsDSP& d) { d.setSamplerate(44100); }};
  int index = 0;
  for (Write write : writes) {
    clsDSP restarted = prepared();
    Processed(restarted, silence);
    write(restarted);
    EXPECT_EQ(Processed(restarted, probe), expected) << "write " << index;

    // The second half of the rule: noise leaves the stages charged, and a single zero sample after
    // the write must still come out non-zero. Clearing the memories along with the sweep would
    // give 0.
    clsDSP ringing = prepared();
    Processed(ringing, probe);
    write(ringing);
    EXPECT_NE(Processed(ringing, {0})[0], 0) << "memories kept, write " << index;
    ++index;
  }
}

// Writing the feedback keeps the stage memories, so lowering it doesn't by itself remove
// infinities left by the runaway; processing has to get rid of them. ClipToInt16 turns NaN into 0,
// so a stage stuck on NaN would show up as a block of zeros. The inner call gives the stage one
// block to recover before the outer one is judged.
TEST(clsDSPPhaseShift, RunawayFeedbackRecovers) {
  clsDSP dsp;
  Prepare(dsp, 44100, 1, clsDSP::EffectPhaseShift);
  dsp.setPhaseShiftFeedback(8.0f);
  Processed(dsp, Noise(44100));  // runs away to infinity
  dsp.setPhaseShiftFeedback(0.5f);
  auto tone = Noise(2000, 4);
  auto out = Processed(dsp, Processed(dsp, tone));
  EXPECT_NE(out, std::vector<int16_t>(2000, 0)) << "the stage is not stuck in silence";
}

// ---------------------------------------------------------------- equalizer

TEST(clsDSPEqualizer, BandCentres) {
  // Centre i of n is 80 * (top / 80)^(i / (n - 1)), where top is a third of the rate. At 44100 Hz
  // top is 14700, and band 1 of 7 is 80 * 183.75^(1/6), about 191. A single band would divide by
  // zero in that exponent, so it takes the geometric middle, 80 * sqrt(183.75), about 1084.
  struct Case {
    int32_t rate, bands;
    std::vector<int32_t> frequencies;  // EqualizerBandFrequency, band by band
  } cases[] = {
      {44100, 7, {80, 191, 455, 1084, 2586, 6165, 14700}},
      {11025, 7, {80, 151, 287, 542, 1026, 1942, 3675}},
      {8000, 7, {80, 144, 257, 462, 829, 1487, 2667}},
      {48000, 10, {80, 144, 260, 468, 843, 1519, 2736, 4929, 8881, 16000}},
      {44100, 2, {80, 14700}},
      {44100, 1, {1084}},  // a single band sits halfway on the logarithmic scale
  };
  for (const auto& c : cases) {
    clsDSP dsp;
    dsp.setEqualizerBands(c.bands);
    // Effects stay off here: the centres are designed from rate and band count whether or not the
    // equalizer is running.
    Prepare(dsp, c.rate, 1, 0);
    ASSERT_EQ(dsp.EqualizerBands(), c.bands);
    for (int32_t i = 0; i < c.bands; ++i)
      EXPECT_EQ(dsp.EqualizerBandFrequency(i), c.frequencies[i]) << c.rate << " band " << i;
  }
}

// Without a rate there is no upper limit to spread the bands over, so valid indexes read 0 instead
// of being refused.
TEST(clsDSPEqualizer, BandsBeforeAnyRateAreUndesigned) {
  clsDSP dsp;
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(dsp.EqualizerBandFrequency(i), 0);
}

// Each band is a peaking section at its centre (80 Hz to a third of the rate, evenly on the
// logarithmic scale) with the bandwidth ln(top / 80) / 4, run in band order over the block, every
// band reading the saturated output of the one before.
TEST(clsDSPEqualizer, EqualsPeakingSectionsBandAfterBand) {
  struct Case {
    int32_t rate;
    std::vector<float> gains;
    std::vector<float> centres;  // Hz, as the design computes them in single precision
    // At 44100 Hz this is ln(183.75) / 4, about 1.3034, for one band as well as for seven, so it
    // doesn't depend on the band count. At 8000 Hz the top is first rounded to 2667 Hz, which
    // gives ln(33.3375) / 4, about 0.87667.
    float bandwidth;             // octaves
  } cases[] = {
      {44100, {12, -12, 6, 0, -3.5f, 9, 12},
       {80.0f, 190.748535f, 454.812561f, 1084.4353f, 2585.68066f, 6165.18506f, 14700.0f}, 1.30339408f},
      {8000, {-12, 12, -12, 12, -12, 12, -12},
       {80.0f, 143.519913f, 257.474548f, 461.909088f, 828.664368f, 1486.62305f, 2667.0f}, 0.876670718f},
      {22050, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {80.0f, 132.197433f, 218.452026f, 360.984955f, 596.516052f, 985.723694f, 1628.87671f, 2691.6665f, 4447.89258f,
        7350.0f},
       1.13010728f},
      {44100, {12}, {1084.4353f}, 1.30339408f},
  };
  for (const auto& c : cases) {
    const auto bandCount = static_cast<int32_t>(c.gains.size());
    clsDSP dsp;
    // The band count must precede the gains, because writing it sets all gains back to 0 dB.
    dsp.setEqualizerBands(bandCount);
    Prepare(dsp, c.rate, 2, clsDSP::EffectEqualizer);
    for (int32_t i = 0; i < bandCount; ++i) dsp.setEqualizerBandGainDB(i, c.gains[i]);

    std::vector<IIRFilter> bands(bandCount);
    for (int32_t i = 0; i < bandCount; ++i)
      bands[i].CreateBiquadIIR(IIRFilter::Peaking, c.gains[i], c.centres[i], static_cast<float>(c.rate), c.bandwidth);
    // Full-scale noise makes the boosted bands clip. That is what exposes the order of bands and
    // the saturation between them; a cascade that clipped just once at the end would give other
    // samples.
    auto signal = Noise(20000, 3, 32767);
    auto expected = signal;
    // The whole block goes through one filter before the next one starts. The filters get no
    // channel count, so the interleaved samples are handed over as a single sequence.
    for (auto& band : bands) band.ProcessSamples_16bit(expected);
    EXPECT_EQ(Processed(dsp, signal), expected) << c.rate << " Hz, " << bandCount << " bands";

    // The same in pieces, some shorter than the distance between the first and the last band.
    dsp.setEqualizerBandGainDB(0, c.gains[0]);  // back to rest
    auto pieces = signal;
    std::span<int16_t> all(pieces);
    size_t at = 0;
    // Blocks as short as one sample force every band to carry its memory from call to call. The
    // listed pieces cover 5181 samples, and the other 14819 follow in one call.
    for (size_t len : {1u, 2u, 3u, 11u, 12u, 13u, 19u, 5120u}) {
      dsp.ProcessSamples(all.subspan(at, len));
      at += len;
    }
    dsp.ProcessSamples(all.subspan(at));
    EXPECT_EQ(pieces, expected) << c.rate << " Hz, " << bandCount << " bands, in pieces";
  }
}

// Sections that are switched off are skipped; the others still run in band order.
TEST(EqualizerChain, DisabledSectionIsSkipped) {
  std::vector<IIRFilter> bands(4), reference(4);
  const float freqs[4] = {100, 700, 3000, 9000};
  for (int i = 0; i < 4; ++i) {
    bands[i].CreateBiquadIIR(IIRFilter::Peaking, 10, freqs[i], 44100, 1);
    reference[i].CreateBiquadIIR(IIRFilter::Peaking, 10, freqs[i], 44100, 1);
  }
  // Switching off a middle section shows that the chain closes the gap: section 2 has to read the
  // output of section 0. The reference has the same section off, so both sides run the same three
  // filters.
  bands[1].setEnabled(false);
  reference[1].setEnabled(false);
  auto signal = Noise(3000, 8, 30000), expected = signal;
  for (auto& band : reference) band.ProcessSamples_16bit(expected);
  EqualizerChain::Process(bands, signal);
  EXPECT_EQ(signal, expected);
}

// At 0 dB the two halves of a peaking section's transfer function are equal and cancel out. Seven
// such bands in a row must therefore not alter even one sample by rounding, at low and high rates
// alike.
TEST(clsDSPEqualizer, FlatBandsLeaveTheBlockUnchanged) {
  for (int32_t rate : {8000, 44100, 96000}) {
    clsDSP dsp;
    Prepare(dsp, rate, 2, clsDSP::EffectEqualizer);
    std::vector<int16_t> all;
    for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<int16_t>(s));
    EXPECT_EQ(Processed(dsp, all), all) << rate;
  }
}

TEST(clsDSPEqualizer, BoostedBandRaisesItsCentre) {
  clsDSP dsp;
  Prepare(dsp, 44100, 1, clsDSP::EffectEqualizer);
  dsp.setEqualizerBandGainDB(3, 6.0f);
  std::vector<int16_t> sine(44100);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 1084.4 * i / 44100)));
  auto out = Processed(dsp, sine);
  int peak = 0;
  // The first half second is left out so that the filter's settling doesn't count as the peak. A
  // boost of 6 dB is a factor of 10^(6/20), about 1.995, so the tone rises from 8000 to roughly
  // 16000 and stays well clear of clipping.
  for (size_t i = 22050; i < out.size(); ++i) peak = std::max(peak, std::abs(int(out[i])));
  EXPECT_NEAR(peak / 8000.0, 2.0, 0.1);
}

// Writes that redesign the bands clear their memories; others leave the running filters alone.
TEST(clsDSPEqualizer, StateRulesOfWrites) {
  const auto warm = Noise(5000, 21, 30000), probe = Noise(3000, 22, 30000);
  auto makeBoosted = [] {
    clsDSP d;
    Prepare(d, 44100, 1, clsDSP::EffectEqualizer);
    // Odd bands get 9 dB and even bands -9 dB, so the gain of -9 written to band 2 in the table
    // below changes no setting. What differs afterwards is the filter memory alone.
    for (int i = 0; i < 7; ++i) d.setEqualizerBandGainDB(i, (i % 2) ? 9.0f : -9.0f);
    return d;
  };
  clsDSP fresh = makeBoosted();
  const auto fromRest = Processed(fresh, probe);

  struct Case {
    const char* write;
    std::function<void(clsDSP&)> apply;
    bool memoryCleared;
  } cases[] = {
      {"EqualizerBandGainDB", [](clsDSP& d) { d.setEqualizerBandGainDB(2, -9.0f); }, true},
      {"samplerate", [](clsDSP& d) { d.setSamplerate(44100); }, true},
      {"Channels", [](clsDSP& d) { d.setChannels(1); }, true},
      {"EffectsUsed", [](clsDSP& d) { d.setEffectsUsed(clsDSP::EffectEqualizer); }, false},
      {"AmplifyDB", [](clsDSP& d) { d.setAmplifyDB(1); }, false},
      {"EchoLength", [](clsDSP& d) { d.setEchoLength(5); }, false},
      {"PhaseShiftWet", [](clsDSP& d) { d.setPhaseShiftWet(0.5f); }, false},
  };
  // Each processor is warmed up with loud noise before the write. If the write clears the
  // memories, the probe sounds as it does from rest; if not, the leftovers of the noise must
  // change the output.
  for (const auto& c : cases) {
    clsDSP dsp = makeBoosted();
    Processed(dsp, warm);
    c.apply(dsp);
    const auto out = Processed(dsp, probe);
    if (c.memoryCleared)
      EXPECT_EQ(out, fromRest) << c.write;
    else
      EXPECT_NE(out, fromRest) << c.write;
  }
}

TEST(clsDSPEqualizer, WritingBandsStartsOverWithFlatBands) {
  clsDSP dsp;
  Prepare(dsp, 44100, 1, clsDSP::EffectEqualizer);
  dsp.setEqualizerBandGainDB(0, 12.0f);
  dsp.setEqualizerBands(10);
  EXPECT_EQ(dsp.EqualizerBands(), 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(dsp.EqualizerBandGainDB(i), 0.0f);
  EXPECT_EQ(dsp.EqualizerBandFrequency(0), 80);
  EXPECT_EQ(dsp.EqualizerBandFrequency(9), 14700);
  // With the old 12 dB boost gone, noise passes unchanged, which confirms that the running filters
  // were replaced along with the reported gains.
  const auto signal = Noise(4000);
  EXPECT_EQ(Processed(dsp, signal), signal);

  // Gains and band counts may be written before any rate is known, and index 6 is valid as long as
  // the default seven bands exist. The design waits for both rate and channels: the rate alone
  // leaves the frequency at 0, and the channel write completes the pair and yields 2667.
  clsDSP unset;
  unset.setEqualizerBandGainDB(6, 3.0f);
  unset.setEqualizerBands(3);
  EXPECT_EQ(unset.EqualizerBandFrequency(2), 0) << "designed only once a rate is set";
  unset.setSamplerate(8000);
  EXPECT_EQ(unset.EqualizerBandFrequency(2), 0) << "rate alone resets nothing";
  unset.setChannels(1);
  EXPECT_EQ(unset.EqualizerBandFrequency(2), 2667);
}
