// De Boor's recursion: starting from the one degree-0 B-spline that is 1 on
// [t_(c-1), t_c), each round j raises the degree by one with
//   B_(i,j+1)(x) = (x - t_i) / (t_(i+j+1) - t_i) B_(i,j)(x)
//                + (t_(i+j+2) - x) / (t_(i+j+2) - t_(i+1)) B_(i+1,j)(x),
// kept as the right distances wr (t_(c+j) - x) and left distances wl
// (x - t_(c-1-j)). A zero denominator (coincident knots) contributes 0.
#include "numeric/bspline_basis.h"

#include <algorithm>

int32_t bspline_basis(double x, int32_t d, int32_t m, BsplineCursor* cursor, const double* t, double* out,
                      double* wr, double* wl) {
  int32_t c = cursor->interval;
  const int32_t last = m - std::max(d, 1);
  while (c < last && x >= t[c]) ++c;
  cursor->interval = c;

  int32_t result = 0;
  double point = x;
  if (x > t[c]) {
    result = 1;
    point = t[c];
  } else if (d > 0 && x < t[d - 1]) {
    result = -1;
    point = t[d - 1];
  }

  out[0] = 1.0;
  for (int32_t j = 0; j < d; ++j) {
    wr[j] = t[c + j] - point;
    wl[j] = point - t[c - 1 - j];
    double s = 0.0;
    for (int32_t r = 0; r <= j; ++r) {
      const double denominator = wr[r] + wl[j - r];
      const double u = denominator == 0.0 ? 0.0 : out[r] / denominator;
      out[r] = s + wr[r] * u;
      s = wl[j - r] * u;
    }
    out[j + 1] = s;
  }
  return result;
}
