#include "effects/EqualizerChain.h"

#include "effects/IIRFilter.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

using Lanes = EqualizerChain::Lanes;
constexpr int kLanes = EqualizerChain::kLanes;
constexpr int kMaxVectors = EqualizerChain::kMaxVectors;
// Band k runs kSkew samples behind band k - 1, so that the value handed from band to band has
// that many steps to pass through the division, the recursion and the rounding.
constexpr int kSkew = 3;

#define VEMORRA_AVX2 __attribute__((target("avx2")))

// The working copy of the lanes, in registers where the compiler can.
struct Vectors {
  __m256d b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], a1[kMaxVectors], a2[kMaxVectors];
  __m256d x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
  __m256d offset[kMaxVectors];  // kSkew * band index
};

// One step of every band: band k takes sample t - kSkew * k. `out` receives each band's output
// sample (a double holding an integer); `in` holds the outputs from kSkew steps ago.
template <int NV, bool Masked>
VEMORRA_AVX2 inline void Step(Vectors& V, double first, const __m256d* in, __m256d* out, double t,
                              double length) {
  const __m256d k32767 = _mm256_set1_pd(32767.0);
  const __m128 k32767f = _mm_set1_ps(32767.0f);
  const __m128 kMinusOne = _mm_set1_ps(-1.0f);
  const __m128i kLowest = _mm_set1_epi32(-32768);
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) {
    // Lane j takes what lane j - 1 gave; lane 0 the last lane of the vector before (or the new
    // sample).
    const __m256d carry = v == 0 ? _mm256_set1_pd(first) : _mm256_permute4x64_pd(in[v - 1], 0xFF);
    const __m256d value = _mm256_blend_pd(_mm256_permute4x64_pd(in[v], 0x90), carry, 0x1);
    const __m256d x = _mm256_div_pd(value, k32767);
    __m256d y = _mm256_mul_pd(V.b0[v], x);
    y = _mm256_add_pd(y, _mm256_mul_pd(V.b1[v], V.x1[v]));
    y = _mm256_add_pd(y, _mm256_mul_pd(V.b2[v], V.x2[v]));
    y = _mm256_sub_pd(y, _mm256_mul_pd(V.a1[v], V.y1[v]));
    y = _mm256_sub_pd(y, _mm256_mul_pd(V.a2[v], V.y2[v]));
    const __m128 yf = _mm256_cvtpd_ps(y);
    __m256d newX1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
    __m256d newY1 = _mm256_cvtps_pd(yf);
    __m256d newX2 = V.x1[v], newY2 = V.y1[v];
    if constexpr (Masked) {
      // Only bands whose sample lies inside the block advance.
      const __m256d sample = _mm256_sub_pd(_mm256_set1_pd(t), V.offset[v]);
      const __m256d active = _mm256_and_pd(_mm256_cmp_pd(sample, _mm256_setzero_pd(), _CMP_GE_OQ),
                                           _mm256_cmp_pd(sample, _mm256_set1_pd(length), _CMP_LT_OQ));
      newX1 = _mm256_blendv_pd(V.x1[v], newX1, active);
      newY1 = _mm256_blendv_pd(V.y1[v], newY1, active);
      newX2 = _mm256_blendv_pd(V.x2[v], newX2, active);
      newY2 = _mm256_blendv_pd(V.y2[v], newY2, active);
    }
    V.x2[v] = newX2;
    V.x1[v] = newX1;
    V.y2[v] = newY2;
    V.y1[v] = newY1;
    // Above +1 gives 32767, below -1 (or not a number) -32768, else nearest with halves to even.
    __m128i r = _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(yf, k32767f), k32767f));
    const __m128i low = _mm_castps_si128(_mm_cmpnge_ps(yf, kMinusOne));
    r = _mm_blendv_epi8(r, kLowest, low);
    out[v] = _mm256_cvtepi32_pd(r);
  }
}

VEMORRA_AVX2 inline int16_t LastBand(const __m256d* out, int lastVector, int lastLane) {
  alignas(32) double values[kLanes];
  _mm256_store_pd(values, out[lastVector]);
  return static_cast<int16_t>(values[lastLane]);
}

// A step at either end of the block, where some bands have no sample yet or none left.
template <int NV>
VEMORRA_AVX2 void MaskedStep(Vectors& V, __m256d* slot, std::span<int16_t> block, long t, long lastLag,
                             int lastVector, int lastLane) {
  const auto length = static_cast<long>(block.size());
  __m256d out[kMaxVectors];
  const double first = t < length ? block[t] : 0.0;
  Step<NV, true>(V, first, slot, out, static_cast<double>(t), static_cast<double>(length));
  for (int v = 0; v < NV; ++v) slot[v] = out[v];
  const long i = t - lastLag;
  if (i >= 0 && i < length) block[i] = LastBand(out, lastVector, lastLane);
}

template <int NV>
VEMORRA_AVX2 void Run(Lanes& L, std::span<int16_t> block) {
  Vectors V;
  for (int v = 0; v < NV; ++v) {
    V.b0[v] = _mm256_load_pd(L.b0[v]);
    V.b1[v] = _mm256_load_pd(L.b1[v]);
    V.b2[v] = _mm256_load_pd(L.b2[v]);
    V.a1[v] = _mm256_load_pd(L.a1[v]);
    V.a2[v] = _mm256_load_pd(L.a2[v]);
    V.x1[v] = _mm256_load_pd(L.x1[v]);
    V.x2[v] = _mm256_load_pd(L.x2[v]);
    V.y1[v] = _mm256_load_pd(L.y1[v]);
    V.y2[v] = _mm256_load_pd(L.y2[v]);
    const double base = static_cast<double>(kSkew) * kLanes * v;
    V.offset[v] = _mm256_setr_pd(base, base + kSkew, base + 2 * kSkew, base + 3 * kSkew);
  }

  const auto length = static_cast<long>(block.size());
  const long lastLag = static_cast<long>(kSkew) * (L.bands - 1);
  const long steps = length + lastLag;
  const int lastVector = (L.bands - 1) / kLanes, lastLane = (L.bands - 1) % kLanes;
  __m256d history[kSkew][kMaxVectors];
  for (auto& h : history)
    for (auto& v : h) v = _mm256_setzero_pd();

  long t = 0;
  for (; t < steps && t < lastLag; ++t) MaskedStep<NV>(V, history[t % kSkew], block, t, lastLag, lastVector, lastLane);
  for (; t + kSkew <= length; t += kSkew) {
#pragma GCC unroll 8
    for (int k = 0; k < kSkew; ++k) {
      __m256d* slot = history[k];  // t is a multiple of kSkew here
      __m256d out[kMaxVectors];
      Step<NV, false>(V, block[t + k], slot, out, 0, 0);
      for (int v = 0; v < NV; ++v) slot[v] = out[v];
      block[t + k - lastLag] = LastBand(out, lastVector, lastLane);
    }
  }
  for (; t < steps; ++t) MaskedStep<NV>(V, history[t % kSkew], block, t, lastLag, lastVector, lastLane);

  for (int v = 0; v < NV; ++v) {
    _mm256_store_pd(L.x1[v], V.x1[v]);
    _mm256_store_pd(L.x2[v], V.x2[v]);
    _mm256_store_pd(L.y1[v], V.y1[v]);
    _mm256_store_pd(L.y2[v], V.y2[v]);
  }
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

}  // namespace

void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples) {
  bool sideBySide = HaveAvx2() && !bands.empty() && bands.size() <= kLanes * kMaxVectors;
  for (const IIRFilter& band : bands) sideBySide = sideBySide && band.Enabled();
  if (!sideBySide) {
    for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
    return;
  }
  Lanes L;
  Load(L, bands);
  switch ((L.bands + kLanes - 1) / kLanes) {
    case 1: Run<1>(L, intSamples); break;
    case 2: Run<2>(L, intSamples); break;
    default: Run<3>(L, intSamples); break;
  }
  Store(L, bands);
}

#else

void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples) {
  for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
}

#endif

void EqualizerChain::Load(Lanes& L, std::span<const IIRFilter> bands) {
  const int n = static_cast<int>(bands.size());
  L.bands = n;
  for (int k = 0; k < kLanes * kMaxVectors; ++k) {
    const int v = k / kLanes, lane = k % kLanes;
    if (k < n) {
      const IIRFilter& f = bands[k];
      L.b0[v][lane] = f.b0_;
      L.b1[v][lane] = f.b1_;
      L.b2[v][lane] = f.b2_;
      L.a1[v][lane] = f.a1_;
      L.a2[v][lane] = f.a2_;
      L.x1[v][lane] = f.x1_;
      L.x2[v][lane] = f.x2_;
      L.y1[v][lane] = f.y1_;
      L.y2[v][lane] = f.y2_;
    } else {  // a spare lane passes its input through
      L.b0[v][lane] = 1.0;
      L.b1[v][lane] = L.b2[v][lane] = L.a1[v][lane] = L.a2[v][lane] = 0.0;
      L.x1[v][lane] = L.x2[v][lane] = L.y1[v][lane] = L.y2[v][lane] = 0.0;
    }
  }
}

void EqualizerChain::Store(const Lanes& L, std::span<IIRFilter> bands) {
  // The memories are single-precision numbers held in doubles: storing them back is exact.
  for (int k = 0; k < L.bands; ++k) {
    const int v = k / kLanes, lane = k % kLanes;
    IIRFilter& f = bands[k];
    f.x1_ = static_cast<float>(L.x1[v][lane]);
    f.x2_ = static_cast<float>(L.x2[v][lane]);
    f.y1_ = static_cast<float>(L.y1[v][lane]);
    f.y2_ = static_cast<float>(L.y2[v][lane]);
  }
}
