// Loops over the values of one observation record, run once per record by
// the passes over the observations. A value is missing when its exponent
// bits are all ones; a missing value takes no part.
#pragma once

#include <cstdint>

// minimum[i] and maximum[i] take in x[i].
void widen_ranges(const double* x, int32_t n, double* minimum, double* maximum);

// When none of x[0..n) is missing, to_minimum[i] and to_maximum[i] are
// from_minimum[i] and from_maximum[i] with x[i] taken in, and the result is
// true; otherwise it is false and what was written to to_minimum and
// to_maximum is not to be used. The values are tested and taken in in one
// scan; from_minimum and from_maximum are never written, so a caller keeps
// its ranges in two pairs of arrays and takes the written pair when the
// result is true. No two of the arrays overlap.
bool widen_ranges_when_present(const double* x, int32_t n, const double* from_minimum, const double* from_maximum,
                               double* to_minimum, double* to_maximum);

// The column statistics of one record with weight w: sums[i] += w x[i],
// squares[i] += w x[i] x[i], and largest[i], smallest[i] and
// largest_absolute[i] (the largest |x[i]|) take in x[i]. The arrays written
// overlap neither each other nor x.
void add_column_statistics(const double* x, int32_t n, double w, double* sums, double* squares, double* largest,
                           double* smallest, double* largest_absolute);

// add_column_statistics over `count` records one after another: record r's
// values start at x + r * stride, its weight is w[r]. The sums take the
// records in that order, as `count` calls would, each column's statistics
// held in registers over the records.
void add_records_column_statistics(const double* x, int64_t stride, const double* w, int32_t count, int32_t n,
                                   double* sums, double* squares, double* largest, double* smallest,
                                   double* largest_absolute);

// out[i] = x[i] - means[i], a missing x[i] kept as it is; out may be x.
void centre_values(const double* x, const double* means, int32_t n, double* out);
