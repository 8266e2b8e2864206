// The two ways the fit sweeps the bordered information matrix of a
// derivative block (see derivative_block.h), pivot by pivot through the
// host's one-pivot sweep.
//
// Status characters: in an eligibility string '0' and '1' mark a parameter
// of the current model and '2' one left out; a sweep writes p + 1
// characters, '1' for a swept pivot and '0' for every other.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Both sweeps refuse a pivot whose diagonal or border element is not a
// finite number (a sum that overflowed).
//
// Sweeps, in index order, every pivot j < p with eligibility[j] below '2',
// refusing it when its diagonal is at or below its singularity scale times
// `tolerance` (the absolute tolerance 1e-50 when that product would be
// smaller; 1.491668147e-154 for every pivot when the tolerance itself is not
// above that). Returns the number swept. Used on the start block: which
// parameters can be estimated, and the global score statistic in the corner.
int32_t sweep_eligible_pivots(double* matrix, int32_t p, const char* eligibility, char* swept, double* work,
                              double tolerance);

// Overwrites the singularity scales with the diagonal (1e-12 where it is not
// positive), then sweeps the pivots j with start[j] = '1' from the largest
// current |diagonal| down, each refused when its current diagonal is at or
// below its scale times `tolerance`. A refused pivot is left out of the
// later choices, so it never keeps a smaller estimable pivot from being
// swept. Returns the number swept. Used in every Newton-Raphson iteration.
int32_t sweep_largest_pivot_first(double* matrix, int32_t p, const char* start, char* swept, double* work,
                                  double tolerance);

// Sets row and column j of the packed matrix of order p to 0 for every
// parameter whose status is not '1' (not swept by the fit's covariance
// sweep: outside the model, or aliased).
void clear_unswept_parameters(double* matrix, int32_t p, const char* status);

// Why sweep_eligible_pivots refuses (or would refuse) pivot j of an unswept
// matrix: its diagonal or border is not finite; its scale is so small that
// the absolute tolerance applies, and its diagonal and border both lie at
// or below it without both being 0, so that the size of the parameter's
// values (or of the weights), not its dependence on the others, keeps it
// out; otherwise it depends on the pivots swept before it (a column of
// zeros among them).
enum PivotRefusal : int32_t { kPivotDependent, kPivotNotFinite, kPivotTooSmall };
PivotRefusal start_pivot_refusal(const double* matrix, int32_t p, int32_t j, double tolerance);
// The absolute tolerance of that test: 1e-50, or 1.491668147e-154 when
// `tolerance` itself is not above that.
double start_pivot_absolute_tolerance(double tolerance);
