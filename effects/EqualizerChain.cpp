#include "effects/EqualizerChain.h"

#if defined(__SSE2__)

void EqualizerChain::Load(Lanes& L, std::span<const IIRFilter> bands) {
  const int n = static_cast<int>(bands.size());
  L.bands = n;
  for (int v = 0; v < (n + 1) / 2; ++v) {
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
}

void EqualizerChain::Store(const Lanes& L, std::span<IIRFilter> bands) {
  // The memories are single-precision numbers held in doubles: storing them back is exact.
  for (int k = 0; k < L.bands; ++k) {
    const int v = k / 2, lane = k % 2;
    auto get = [&](__m128d p) {
      return static_cast<float>(lane == 0 ? _mm_cvtsd_f64(p) : _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)));
    };
    IIRFilter& f = bands[k];
    f.x1_ = get(L.x1[v]);
    f.x2_ = get(L.x2[v]);
    f.y1_ = get(L.y1[v]);
    f.y2_ = get(L.y2[v]);
  }
}

#endif
