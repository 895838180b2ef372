// SPDX-License-Identifier: GPL-3.0-or-later
#include "FastSine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Takes the sines of up to kFastSineRun arguments in two passes: first every reduction, then every
// polynomial, so no step waits on the one before it. Entries past kFastSineRun are not touched.
void FastSinExtRun(const long double* x, double* result, bool* taken, int n) noexcept {
  using namespace fast_sine_detail;
  alignas(16) double theta[kFastSineRun];
  alignas(16) unsigned take[kFastSineRun];
  if (n > kFastSineRun) n = kFastSineRun;
  for (int i = 0; i < n; ++i) {
    taken[i] = Reduce(x[i], theta[i], take[i]);
    // A rejected argument gets theta 0 and take 0, so its lane yields sin 0 = 0 rather than
    // reading an unset value. The caller must go by taken[i].
    if (!taken[i]) {
      theta[i] = 0.0;
      take[i] = 0;
    }
  }
  int i = 0;
#if defined(__SSE2__)
  // The same operations as FromReduced, on two lanes: the same results.
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d one = _mm_set1_pd(1.0);
  for (; i + 2 <= n; i += 2) {
    // The aligned load holds because theta is alignas(16) and i is always even.
    const __m128d t = _mm_load_pd(theta + i);
    const __m128d z = _mm_mul_pd(t, t);
    __m128d rs = _mm_add_pd(_mm_set1_pd(kS5), _mm_mul_pd(z, _mm_set1_pd(kS6)));
    rs = _mm_add_pd(_mm_set1_pd(kS4), _mm_mul_pd(z, rs));
    rs = _mm_add_pd(_mm_set1_pd(kS3), _mm_mul_pd(z, rs));
    rs = _mm_add_pd(_mm_set1_pd(kS2), _mm_mul_pd(z, rs));
    const __m128d sine = _mm_add_pd(
        t, _mm_mul_pd(_mm_mul_pd(t, z), _mm_add_pd(_mm_set1_pd(kS1), _mm_mul_pd(z, rs))));
    __m128d rc = _mm_add_pd(_mm_set1_pd(kC5), _mm_mul_pd(z, _mm_set1_pd(kC6)));
    rc = _mm_add_pd(_mm_set1_pd(kC4), _mm_mul_pd(z, rc));
    rc = _mm_add_pd(_mm_set1_pd(kC3), _mm_mul_pd(z, rc));
    rc = _mm_add_pd(_mm_set1_pd(kC2), _mm_mul_pd(z, rc));
    rc = _mm_add_pd(_mm_set1_pd(kC1), _mm_mul_pd(z, rc));
    const __m128d cosine =
        _mm_add_pd(_mm_sub_pd(one, _mm_mul_pd(half, z)), _mm_mul_pd(_mm_mul_pd(z, z), rc));
    const auto t0 = static_cast<long long>(take[i]);
    const auto t1 = static_cast<long long>(take[i + 1]);
    // The useCos lanes are all ones where bit 0 of take is set. Bit 1 moves to the sign bit, which
    // the xor flips. For example, take 3 gives -cos theta.
    const __m128d useCos = _mm_castsi128_pd(_mm_set_epi64x(-(t1 & 1), -(t0 & 1)));
    const __m128d sign =
        _mm_castsi128_pd(_mm_set_epi64x(static_cast<long long>(static_cast<unsigned long long>(
                                            (t1 >> 1) & 1) << 63),
                                        static_cast<long long>(static_cast<unsigned long long>(
                                            (t0 >> 1) & 1) << 63)));
    const __m128d s = _mm_or_pd(_mm_and_pd(useCos, cosine), _mm_andnot_pd(useCos, sine));
    // The unaligned store is used because result carries no alignment.
    _mm_storeu_pd(result + i, _mm_xor_pd(s, sign));
  }
#endif
  // This handles an odd last argument, or every argument without SSE2.
  for (; i < n; ++i) result[i] = FromReduced(theta[i], take[i]);
}
