#include "rng/polar_pairs.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "rng/polar_normals.h"

namespace {

// The pairs from `first` on, one at a time, the kept ones from `kept` on.
// Every pair is written where the next kept one goes and the count moves
// on only for a kept pair, so that the judging takes no branch that the
// uniforms decide.
int64_t keep_one_at_a_time_from(double* pairs, int64_t first, int64_t count, int64_t kept, double* s) {
  for (int64_t i = first; i < count; ++i) {
    const PolarPair pair = polar_pair(pairs[2 * i], pairs[2 * i + 1]);
    pairs[2 * kept] = pair.d1;
    pairs[2 * kept + 1] = pair.d2;
    s[kept] = pair.s;
    kept += polar_pair_kept(pair) ? 1 : 0;
  }
  return kept;
}

}  // namespace

int64_t keep_polar_pairs_one_at_a_time(double* pairs, int64_t count, double* s) {
  return keep_one_at_a_time_from(pairs, 0, count, 0, s);
}

#if defined(__x86_64__)

bool polar_pairs_in_vectors() {
  static const bool available = __builtin_cpu_supports("avx512f");
  return available;
}

// Four pairs, u1 w1 u2 w2 ..., in one register: d = (u - 1) + u as
// polar_pair makes it; s = d1^2 + d2^2 in both places of a pair, the
// squares added to their neighbours' (an addition of the same two
// values); the keep mask as polar_pair_kept tests it. The kept d's and the
// kept pairs' s (from the even places) are compressed to the fronts of
// their registers and stored where the next kept ones go: the d's
// whole, reaching at most the four pairs just read, the s's four places
// from the kept count, which stays at or below the pairs read.
__attribute__((target("avx512f"))) int64_t keep_polar_pairs_in_vectors(double* pairs, int64_t count, double* s) {
  constexpr __mmask8 kEvenPlaces = 0x55, kFirstFour = 0x0f, kAllPlaces = 0xff;
  constexpr int kSwapNeighbours = 0x55;  // each place takes its neighbour's value
  const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
  int64_t kept = 0, i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m512d u = _mm512_loadu_pd(pairs + 2 * i);
    const __m512d d = _mm512_add_pd(_mm512_sub_pd(u, one), u);
    const __m512d squares = _mm512_mul_pd(d, d);
    const __m512d pair_s =
        _mm512_add_pd(squares, _mm512_mask_permute_pd(squares, kAllPlaces, squares, kSwapNeighbours));
    const __mmask8 keep = static_cast<__mmask8>(
        ~(_mm512_cmp_pd_mask(pair_s, one, _CMP_GE_OQ) | _mm512_cmp_pd_mask(pair_s, zero, _CMP_EQ_OQ)));
    _mm512_storeu_pd(pairs + 2 * kept, _mm512_maskz_compress_pd(keep, d));
    _mm512_mask_storeu_pd(s + kept, kFirstFour, _mm512_maskz_compress_pd(keep & kEvenPlaces, pair_s));
    kept += __builtin_popcount(keep & kEvenPlaces);
  }
  return keep_one_at_a_time_from(pairs, i, count, kept, s);
}

#else

bool polar_pairs_in_vectors() { return false; }

int64_t keep_polar_pairs_in_vectors(double* pairs, int64_t count, double* s) {
  return keep_polar_pairs_one_at_a_time(pairs, count, s);
}

#endif

int64_t keep_polar_pairs(double* pairs, int64_t count, double* s) {
  return polar_pairs_in_vectors() ? keep_polar_pairs_in_vectors(pairs, count, s)
                                  : keep_polar_pairs_one_at_a_time(pairs, count, s);
}
