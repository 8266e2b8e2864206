// The values of the B-splines of degree d that are nonzero at a point, by de
// Boor's recursion.
#pragma once

#include <cstdint>

// The knot interval a walk over increasing points has reached; the callers
// set it to the degree before each point.
struct BsplineCursor {
  int32_t interval;
};

// x: the point; d: the degree; m: the number of knots t[0..m-1]
// (nondecreasing); cursor: at least d on entry, moved forward (never back)
// while it is below m - max(d, 1) and x >= t[cursor]. Writes the d + 1
// values of the B-splines whose first knots run from cursor - d to cursor
// into out; wr and wl are d doubles of scratch. Returns 0 for a point
// inside the range, 1 above it (evaluated at t[cursor]), -1 below t[d - 1]
// (evaluated there).
int32_t bspline_basis(double x, int32_t d, int32_t m, BsplineCursor* cursor, const double* t, double* out,
                      double* wr, double* wl);
