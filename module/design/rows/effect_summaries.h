// A vector over the design columns condensed per model effect: the scaled
// sum of each effect's entries (optionally divided by a per-effect
// divisor), and for effects with SPLINE, POLYNOMIAL or COLLECTION members a
// column-summary vector in which columns that belong together (one basis
// column across CLASS levels, one polynomial term, one collection member)
// share one value.
#pragma once

struct DesignContext;

// Nothing happens without an input or an output. `divisors` may be null;
// a missing or zero divisor leaves the scaled sum.
void summarize_vector_by_effect(DesignContext* context, const double* input, double* output, const double* divisors,
                                double scale);
