#pragma once
#include <cstdint>
#include <span>

#include "effects/IIRFilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Runs a chain of 16-bit band filters over a block: band 0 over every sample, then band 1 over
// band 0's saturated output, and so on. The result is bit for bit that of running each band's
// ProcessSamples_16bit over the whole block in turn, but the bands work side by side: band k
// filters sample i - 2k while band 0 filters sample i, so the recursions of all bands overlap
// instead of waiting for each other.
//
// `source(s)` is applied to every sample just before band 0 takes it (the earlier effect stages),
// so that their work overlaps with the bands' as well.
class EqualizerChain {
 public:
  static void Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples) {
    Process(bands, intSamples, [](int16_t s) { return s; });
  }

  template <typename Source>
  static void Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples, Source&& source);

 private:
#if defined(__SSE2__)
  static constexpr int kMaxVectors = 5;  // two bands per vector, up to ten bands
  // Band k runs kSkew samples behind band k - 1, so that the value handed from band to band has
  // that many steps to pass through the division, the recursion and the rounding.
  static constexpr int kSkew = 2;

  struct Lanes {
    __m128d b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], a1[kMaxVectors], a2[kMaxVectors];
    __m128d x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
    __m128d laneOffset[kMaxVectors];  // kSkew * band index
    int bands = 0;
  };

  static void Load(Lanes& L, std::span<const IIRFilter> bands);
  static void Store(const Lanes& L, std::span<IIRFilter> bands);

  template <int NV, bool Masked>
  static void Step(Lanes& L, double first, const __m128d* in, __m128d* out, double t, double length);
  template <int NV, typename Source>
  static void Run(Lanes& L, std::span<int16_t> block, Source& source);
#endif
};

#if defined(__SSE2__)

// One step of every band: band k takes sample t - kSkew * k. `out` receives each band's output
// sample (as a double holding an integer); `in` holds the outputs from kSkew steps ago.
template <int NV, bool Masked>
inline void EqualizerChain::Step(Lanes& L, double first, const __m128d* in, __m128d* out, double t,
                                 double length) {
  const __m128d k32767 = _mm_set1_pd(32767.0);
  const __m128 k32767f = _mm_set1_ps(32767.0f);
  const __m128 kMinusOne = _mm_set1_ps(-1.0f);
  const __m128i kLowest = _mm_set1_epi32(-32768);
  for (int v = 0; v < NV; ++v) {
    const __m128d value = v == 0 ? _mm_shuffle_pd(_mm_set_sd(first), in[0], 0)
                                 : _mm_shuffle_pd(in[v - 1], in[v], 1);
    const __m128d x = _mm_div_pd(value, k32767);
    __m128d y = _mm_mul_pd(L.b0[v], x);
    y = _mm_add_pd(y, _mm_mul_pd(L.b1[v], L.x1[v]));
    y = _mm_add_pd(y, _mm_mul_pd(L.b2[v], L.x2[v]));
    y = _mm_sub_pd(y, _mm_mul_pd(L.a1[v], L.y1[v]));
    y = _mm_sub_pd(y, _mm_mul_pd(L.a2[v], L.y2[v]));
    const __m128 yf = _mm_cvtpd_ps(y);
    __m128d newX1 = _mm_cvtps_pd(_mm_cvtpd_ps(x));
    __m128d newY1 = _mm_cvtps_pd(yf);
    __m128d newX2 = L.x1[v], newY2 = L.y1[v];
    if constexpr (Masked) {
      // Only bands whose sample lies inside the block advance.
      const __m128d sample = _mm_sub_pd(_mm_set1_pd(t), L.laneOffset[v]);
      const __m128d active = _mm_and_pd(_mm_cmpge_pd(sample, _mm_setzero_pd()),
                                        _mm_cmplt_pd(sample, _mm_set1_pd(length)));
      auto pick = [&](__m128d now, __m128d before) {
        return _mm_or_pd(_mm_and_pd(active, now), _mm_andnot_pd(active, before));
      };
      newX1 = pick(newX1, L.x1[v]);
      newY1 = pick(newY1, L.y1[v]);
      newX2 = pick(newX2, L.x2[v]);
      newY2 = pick(newY2, L.y2[v]);
    }
    L.x2[v] = newX2;
    L.x1[v] = newX1;
    L.y2[v] = newY2;
    L.y1[v] = newY1;
    // Above +1 gives 32767, below -1 (or not a number) -32768, else nearest with halves to even.
    __m128i r = _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(yf, k32767f), k32767f));
    const __m128i low = _mm_castps_si128(_mm_cmpnge_ps(yf, kMinusOne));
    r = _mm_or_si128(_mm_andnot_si128(low, r), _mm_and_si128(low, kLowest));
    out[v] = _mm_cvtepi32_pd(r);
  }
}

template <int NV, typename Source>
void EqualizerChain::Run(Lanes& L, std::span<int16_t> block, Source& source) {
  const auto length = static_cast<long>(block.size());
  const int n = L.bands;
  const long lastLag = static_cast<long>(kSkew) * (n - 1);
  const long steps = length + lastLag;
  const int lastVector = (n - 1) / 2, lastLane = (n - 1) % 2;
  auto lastBand = [&](const __m128d* out) {
    const __m128d v = out[lastVector];
    return static_cast<int16_t>(lastLane == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
  };
  __m128d history[kSkew][kMaxVectors];
  for (auto& h : history)
    for (auto& v : h) v = _mm_setzero_pd();

  auto masked = [&](long t) {
    __m128d* slot = history[t % kSkew];
    __m128d out[kMaxVectors];
    const double first = t < length ? source(block[t]) : 0.0;
    Step<NV, true>(L, first, slot, out, static_cast<double>(t), static_cast<double>(length));
    for (int v = 0; v < NV; ++v) slot[v] = out[v];
    const long i = t - lastLag;
    if (i >= 0 && i < length) block[i] = lastBand(out);
  };

  long t = 0;
  for (; t < steps && t < lastLag; ++t) masked(t);
  for (; t + kSkew <= length; t += kSkew) {
    for (int k = 0; k < kSkew; ++k) {
      __m128d* slot = history[k];  // t is a multiple of kSkew here
      __m128d out[kMaxVectors];
      Step<NV, false>(L, source(block[t + k]), slot, out, 0, 0);
      for (int v = 0; v < NV; ++v) slot[v] = out[v];
      block[t + k - lastLag] = lastBand(out);
    }
  }
  for (; t < steps; ++t) masked(t);
}

template <typename Source>
void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples, Source&& source) {
  bool sideBySide = !bands.empty() && bands.size() <= 2 * kMaxVectors;
  for (const IIRFilter& band : bands) sideBySide = sideBySide && band.Enabled();
  if (!sideBySide) {
    for (int16_t& s : intSamples) s = source(s);
    for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
    return;
  }
  Lanes L;
  Load(L, bands);
  switch ((L.bands + 1) / 2) {
    case 1: Run<1>(L, intSamples, source); break;
    case 2: Run<2>(L, intSamples, source); break;
    case 3: Run<3>(L, intSamples, source); break;
    case 4: Run<4>(L, intSamples, source); break;
    default: Run<5>(L, intSamples, source); break;
  }
  Store(L, bands);
}

#else

template <typename Source>
void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples, Source&& source) {
  for (int16_t& s : intSamples) s = source(s);
  for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
}

#endif
