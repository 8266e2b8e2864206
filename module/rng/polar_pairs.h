// The polar method's judging of a run of pairs of uniforms in place
// (polar_normals.h): each pair u, w becomes d1 = 2u - 1, d2 = 2w - 1 and
// s = d1^2 + d2^2; the kept pairs' d1 and d2 are moved to the front of the
// run in pair order and their s written to `s`, the count of them
// returned. A kept pair is written where the next kept one goes, never
// past a pair not read yet, so the run needs no second array.
//
// keep_polar_pairs judges four pairs at a time in 512-bit registers where
// the processor has them (the kept ones compressed to the front of a
// register, then stored) and one pair at a time elsewhere. Both make the
// same operations on each pair and give the same bits.
#pragma once

#include <cstdint>

// `pairs` holds 2 x count uniforms; `s` has room for count values.
int64_t keep_polar_pairs(double* pairs, int64_t count, double* s);

// The two ways keep_polar_pairs chooses between, for tests that hold one
// against the other; the vector one only where polar_pairs_in_vectors().
int64_t keep_polar_pairs_one_at_a_time(double* pairs, int64_t count, double* s);
int64_t keep_polar_pairs_in_vectors(double* pairs, int64_t count, double* s);
bool polar_pairs_in_vectors();
