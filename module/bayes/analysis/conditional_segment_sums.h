// The per-segment sums of a prepared coordinate's full conditional
// (coordinate_conditionals.h), formed chunk by chunk on the fit's threads:
// with the update, the scaled risks a_i (and the second risks) and the
// standing abscissae's sums; at another abscissa, its exponentials and
// sums. Every element and every segment's sum is formed by the same
// arithmetic whichever thread takes its chunk, so the results are the same
// on any number of threads.
#pragma once

#include "bayes/analysis/coordinate_conditionals.h"
#include "dataprep/group_arrays.h"

// The segments and their chunks (the records copied and the Cox model's
// tied groups known): false when their arrays cannot be had.
bool divide_segments(CoordinateConditional* conditional, GroupArrays& arrays);
// a_i = w_i exp(c_i - c_max) and the second risks over every segment's
// records, and with `standing` the standing abscissae's sums (their
// exponentials formed first).
void sum_update_segments(CoordinateConditional* conditional, bool standing);
// The sums at abscissa b into `sums` and `second_sums`, its exponentials
// formed in `work`.
void sum_abscissa_segments(CoordinateConditional* conditional, double b);
