// The smooth curves that a scatter graph may ask for (the residual plots
// of the test of proportional hazards), each evaluated at an even grid of
// points over the range of x, with a pointwise confidence band of
// fit +- z(1 - alpha/2) x its standard error:
//   - LOESS: local quadratic regression on the nearest 75% of the points,
//     weighted by the tricube of their distance over the largest distance
//     among them (R's loess with its defaults, evaluated directly); the
//     fit at x0 is l(x0)'y, its standard error s ||l(x0)||, s estimated by
//     the differences of successive points in x order (Rice's estimator,
//     sum (y(i) - y(i-1))^2 / (2(n - 1))), which asks for one pass over
//     the points instead of a fit at each;
//   - SPLINE: least squares on a natural cubic spline with knots at the
//     smallest and largest x and at the quartiles of x (R's lm on
//     ns(x, df = 4), with an intercept), its standard error from the
//     residual variance on n - 5 degrees of freedom. Knots that coincide
//     count once, and with fewer distinct x values than five the spline
//     has as many knots as there are values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt {

enum class ScatterSmoother { kLoess, kSpline };

struct SmoothCurve {
  std::vector<double> x;
  std::vector<double> fit;
  std::vector<double> lower;
  std::vector<double> upper;
};

// The curve through the points (x[i], y[i]) (no missing values) at
// `grid_points` even points from the smallest to the largest x, its band
// at 1 - alpha; nullopt when the points cannot carry the smoother, with
// the reason in `why`.
std::optional<SmoothCurve> smooth_scatter(ScatterSmoother kind, const std::vector<double>& x,
                                          const std::vector<double>& y, double alpha, int grid_points,
                                          std::string* why);

}  // namespace rt
