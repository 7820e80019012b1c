#include "effects/EqualizerChain.h"

#include "effects/IIRFilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Two bands per vector; up to ten bands.
constexpr int kMaxVectors = 5;
// Band k runs kSkew samples behind band k - 1, so that the value handed from band to band has
// that many steps to pass through the division, the recursion and the rounding.
constexpr int kSkew = 2;

struct Lanes {
  __m128d b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], a1[kMaxVectors], a2[kMaxVectors];
  __m128d x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
  __m128d laneOffset[kMaxVectors];  // kSkew * band index
};

// One step of every band: band k takes sample t - kSkew * k. `out` receives each band's output
// sample (as a double holding an integer); `in` holds the outputs from kSkew steps ago.
template <int NV, bool Masked>
inline void Step(Lanes& L, double first, const __m128d* in, __m128d* out, double t, double length) {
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
      const __m128d active =
          _mm_and_pd(_mm_cmpge_pd(sample, _mm_setzero_pd()), _mm_cmplt_pd(sample, _mm_set1_pd(length)));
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

template <int NV>
void Run(Lanes& L, int n, std::span<int16_t> block) {
  const auto length = static_cast<long>(block.size());
  const long lastLag = static_cast<long>(kSkew) * (n - 1);
  const long steps = length + lastLag;
  const int lastVector = (n - 1) / 2, lastLane = (n - 1) % 2;
  __m128d history[kSkew][kMaxVectors];
  for (auto& h : history)
    for (auto& v : h) v = _mm_setzero_pd();

  auto emit = [&](long t, const __m128d* out) {
    const long i = t - lastLag;
    if (i >= 0 && i < length) {
      const __m128d v = out[lastVector];
      const double s = lastLane == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
      block[i] = static_cast<int16_t>(s);
    }
  };
  auto masked = [&](long t) {
    __m128d* slot = history[t % kSkew];
    __m128d out[kMaxVectors];
    const double first = t < length ? block[t] : 0.0;
    Step<NV, true>(L, first, slot, out, static_cast<double>(t), static_cast<double>(length));
    for (int v = 0; v < NV; ++v) slot[v] = out[v];
    emit(t, out);
  };

  long t = 0;
  for (; t < steps && t < lastLag; ++t) masked(t);
  for (; t + kSkew <= length; t += kSkew) {
    for (int k = 0; k < kSkew; ++k) {
      __m128d* slot = history[k];  // t is a multiple of kSkew here
      __m128d out[kMaxVectors];
      Step<NV, false>(L, block[t + k], slot, out, 0, 0);
      for (int v = 0; v < NV; ++v) slot[v] = out[v];
      block[t + k - lastLag] = static_cast<int16_t>(
          lastLane == 0 ? _mm_cvtsd_f64(out[lastVector])
                        : _mm_cvtsd_f64(_mm_unpackhi_pd(out[lastVector], out[lastVector])));
    }
  }
  for (; t < steps; ++t) masked(t);
}

}  // namespace

void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples) {
  const int n = static_cast<int>(bands.size());
  bool allEnabled = n <= 2 * kMaxVectors;
  for (const IIRFilter& band : bands) allEnabled = allEnabled && band.Enabled();
  if (n == 0 || intSamples.empty()) return;
  if (!allEnabled) {
    for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
    return;
  }

  Lanes L;
  const int nv = (n + 1) / 2;
  for (int v = 0; v < nv; ++v) {
    double c[5][2], s[4][2], offset[2];
    for (int lane = 0; lane < 2; ++lane) {
      const int k = 2 * v + lane;
      offset[lane] = static_cast<double>(kSkew) * k;
      if (k < n) {
        const IIRFilter& f = bands[k];
        const float coeff[5] = {f.b0_, f.b1_, f.b2_, f.a1_, f.a2_};
        const float state[4] = {f.x1_, f.x2_, f.y1_, f.y2_};
        for (int j = 0; j < 5; ++j) c[j][lane] = coeff[j];
        for (int j = 0; j < 4; ++j) s[j][lane] = state[j];
      } else {  // a spare lane passes its input through
        for (int j = 0; j < 5; ++j) c[j][lane] = j == 0 ? 1.0 : 0.0;
        for (int j = 0; j < 4; ++j) s[j][lane] = 0.0;
      }
    }
    auto pair = [](const double (&p)[2]) { return _mm_set_pd(p[1], p[0]); };
    L.b0[v] = pair(c[0]);
    L.b1[v] = pair(c[1]);
    L.b2[v] = pair(c[2]);
    L.a1[v] = pair(c[3]);
    L.a2[v] = pair(c[4]);
    L.x1[v] = pair(s[0]);
    L.x2[v] = pair(s[1]);
    L.y1[v] = pair(s[2]);
    L.y2[v] = pair(s[3]);
    L.laneOffset[v] = pair(offset);
  }

  switch (nv) {
    case 1: Run<1>(L, n, intSamples); break;
    case 2: Run<2>(L, n, intSamples); break;
    case 3: Run<3>(L, n, intSamples); break;
    case 4: Run<4>(L, n, intSamples); break;
    default: Run<5>(L, n, intSamples); break;
  }

  // The state values are single-precision numbers held in doubles: storing them back is exact.
  for (int k = 0; k < n; ++k) {
    const int v = k / 2, lane = k % 2;
    auto get = [&](__m128d p) { return static_cast<float>(lane == 0 ? _mm_cvtsd_f64(p) : _mm_cvtsd_f64(_mm_unpackhi_pd(p, p))); };
    IIRFilter& f = bands[k];
    f.x1_ = get(L.x1[v]);
    f.x2_ = get(L.x2[v]);
    f.y1_ = get(L.y1[v]);
    f.y2_ = get(L.y2[v]);
  }
}

#else

void EqualizerChain::Process(std::span<IIRFilter> bands, std::span<int16_t> intSamples) {
  for (IIRFilter& band : bands) band.ProcessSamples_16bit(intSamples);
}

#endif
