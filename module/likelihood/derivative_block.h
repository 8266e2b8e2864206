// The bordered derivative block that every Newton evaluator writes and the
// Newton-Raphson loops sweep, for p parameters:
//
//   information   p(p+1)/2   I = minus the Hessian of log L, packed lower
//                            triangle by rows, (i, j) with i >= j at
//                            j + i(i+1)/2
//   score row     p          g_j = d log L / d beta_j
//   corner        1          0, so that sweeping the information pivots
//                            leaves -g'I^-1 g in it
//   scales        p          a reference magnitude of I_jj for the
//                            singularity test of the start sweep
//   scratch       p(p+1)/2   free for the evaluator
//
// The first three regions are the bordered matrix of order p + 1; "the
// block" below means the bordered matrix followed by the scales, the amount
// a copy of the block moves.
#pragma once

#include <cstdint>

#include "packed_index.h"

inline int64_t score_row_offset(int32_t p) { return packed_triangle_count(p); }
inline int64_t corner_offset(int32_t p) { return packed_triangle_count(p) + p; }
inline int64_t singularity_scales_offset(int32_t p) { return packed_triangle_count(p + 1); }
inline int64_t evaluator_scratch_offset(int32_t p) { return packed_triangle_count(p + 1) + p; }
// Doubles a copy of the block moves: the bordered matrix and the scales.
inline int64_t bordered_block_length(int32_t p) { return packed_triangle_count(p + 1) + p; }
// Doubles of the whole derivative block.
inline int64_t derivative_block_length(int32_t p) { return 2 * packed_triangle_count(p) + 2 * int64_t{p} + 1; }
