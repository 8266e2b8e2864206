#include "output/scatter_smoothers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "distributions.h"

namespace rt {
namespace {

// The share of the points in each local fit of LOESS.
constexpr double kLoessSpan = 0.75;
// The quantiles of x at which the spline's knots stand.
constexpr std::array<double, 5> kKnotQuantiles = {0, 0.25, 0.5, 0.75, 1};
// A pivot this much smaller than the largest of its matrix makes the
// matrix singular.
constexpr double kSingularPivot = 1e-10;

struct Points {
  std::vector<double> x;  // ascending
  std::vector<double> y;
};

Points sorted_points(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<size_t> order(x.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  Points p;
  for (size_t i : order) {
    p.x.push_back(x[i]);
    p.y.push_back(y[i]);
  }
  return p;
}

size_t distinct_count(const std::vector<double>& sorted) {
  size_t count = sorted.empty() ? 0 : 1;
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] != sorted[i - 1]) ++count;
  return count;
}

std::vector<double> even_grid(double low, double high, int points) {
  std::vector<double> grid(static_cast<size_t>(points));
  for (int k = 0; k < points; ++k) grid[static_cast<size_t>(k)] = low + (high - low) * k / (points - 1);
  grid.back() = high;
  return grid;
}

// ---- The natural cubic regression spline

// The quantile of sorted values as R's type 7 takes it.
double quantile(const std::vector<double>& sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const size_t below = static_cast<size_t>(std::floor(h));
  const size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (h - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

// The natural cubic spline basis of the knots k(0) < ... < k(K-1) at t:
// 1, t, and for j < K - 2, d(j) - d(K-2) with
// d(j) = ((t - k(j))+^3 - (t - k(K-1))+^3) / (k(K-1) - k(j)): a basis of
// the cubic splines with these knots that are linear beyond the outer ones.
std::vector<double> spline_basis(const std::vector<double>& knots, double t) {
  const size_t count = knots.size();
  const double last = knots.back();
  const auto cube = [](double v) { return v > 0 ? v * v * v : 0.0; };
  const auto d = [&](size_t j) { return (cube(t - knots[j]) - cube(t - last)) / (last - knots[j]); };
  std::vector<double> row = {1.0, t};
  for (size_t j = 0; j + 2 < count; ++j) row.push_back(d(j) - d(count - 2));
  return row;
}

// Least squares of y on the rows by Householder reflections: the
// triangular factor R (m x m, row-major) and the coefficients.
struct LeastSquares {
  size_t m = 0;
  std::vector<double> r;
  std::vector<double> coefficients;
  double residual_sum = 0;
};

std::optional<LeastSquares> least_squares(std::vector<std::vector<double>> columns, std::vector<double> y) {
  const size_t n = y.size(), m = columns.size();
  LeastSquares fit;
  fit.m = m;
  fit.r.assign(m * m, 0.0);
  double largest = 0;
  for (size_t j = 0; j < m; ++j) {
    std::vector<double>& a = columns[j];
    double norm = 0;
    for (size_t i = j; i < n; ++i) norm += a[i] * a[i];
    norm = std::sqrt(norm);
    const double alpha = a[j] > 0 ? -norm : norm;
    // The reflection I - 2vv'/v'v with v = a(j..) - alpha e(j).
    std::vector<double> v(a.begin() + static_cast<std::ptrdiff_t>(j), a.end());
    v[0] -= alpha;
    double vv = 0;
    for (double e : v) vv += e * e;
    const auto reflect = [&](std::vector<double>& c) {
      if (vv == 0) return;
      double dot = 0;
      for (size_t i = 0; i < v.size(); ++i) dot += v[i] * c[j + i];
      const double f = 2 * dot / vv;
      for (size_t i = 0; i < v.size(); ++i) c[j + i] -= f * v[i];
    };
    for (size_t k = j; k < m; ++k) reflect(columns[k]);
    reflect(y);
    for (size_t k = j; k < m; ++k) fit.r[j * m + k] = columns[k][j];
    largest = std::max(largest, std::fabs(fit.r[j * m + j]));
  }
  for (size_t j = 0; j < m; ++j)
    if (!(std::fabs(fit.r[j * m + j]) > kSingularPivot * largest)) return std::nullopt;
  fit.coefficients.assign(m, 0.0);
  for (size_t j = m; j-- > 0;) {
    double v = y[j];
    for (size_t k = j + 1; k < m; ++k) v -= fit.r[j * m + k] * fit.coefficients[k];
    fit.coefficients[j] = v / fit.r[j * m + j];
  }
  for (size_t i = m; i < n; ++i) fit.residual_sum += y[i] * y[i];
  return fit;
}

// ||R'^-1 b||: the standard error of b'coefficients over the residual
// standard deviation.
double unit_standard_error(const LeastSquares& fit, const std::vector<double>& b) {
  std::vector<double> v(fit.m);
  double sum = 0;
  for (size_t j = 0; j < fit.m; ++j) {
    double e = b[j];
    for (size_t k = 0; k < j; ++k) e -= fit.r[k * fit.m + j] * v[k];
    v[j] = e / fit.r[j * fit.m + j];
    sum += v[j] * v[j];
  }
  return std::sqrt(sum);
}

std::optional<SmoothCurve> spline_smooth(const Points& p, double z, int grid_points, std::string* why) {
  const double low = p.x.front(), high = p.x.back();
  // On t = (x - low) / (high - low), which keeps the cubes near 1; the
  // spline space is the same.
  const auto scaled = [&](double x) { return (x - low) / (high - low); };
  std::vector<double> knots;
  const size_t wanted = std::min(kKnotQuantiles.size(), distinct_count(p.x));
  for (size_t j = 0; j < wanted; ++j) {
    const double q = wanted == kKnotQuantiles.size() ? kKnotQuantiles[j] : static_cast<double>(j) / (wanted - 1);
    const double knot = scaled(quantile(p.x, q));
    if (knots.empty() || knot > knots.back()) knots.push_back(knot);
  }
  const size_t n = p.x.size(), m = knots.size();
  if (n <= m) {
    *why = "there are no more residuals than the spline has parameters";
    return std::nullopt;
  }
  std::vector<std::vector<double>> columns(m, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    const std::vector<double> row = spline_basis(knots, scaled(p.x[i]));
    for (size_t j = 0; j < m; ++j) columns[j][i] = row[j];
  }
  const std::optional<LeastSquares> fit = least_squares(std::move(columns), p.y);
  if (!fit) {
    *why = "the spline cannot be fitted to the residuals' times";
    return std::nullopt;
  }
  const double s = std::sqrt(fit->residual_sum / static_cast<double>(n - m));
  SmoothCurve curve;
  curve.x = even_grid(low, high, grid_points);
  for (double x : curve.x) {
    const std::vector<double> b = spline_basis(knots, scaled(x));
    const double value = std::inner_product(b.begin(), b.end(), fit->coefficients.begin(), 0.0);
    const double half = z * s * unit_standard_error(*fit, b);
    curve.fit.push_back(value);
    curve.lower.push_back(value - half);
    curve.upper.push_back(value + half);
  }
  return curve;
}

// ---- LOESS

// The local fit at x0 of the given degree (2, 1 or 0) from the weighted
// moments: its value l'y and ||l||; false when its matrix is singular.
struct LocalMoments {
  std::array<double, 5> m{};   // sum w u^k, k = 0 .. 4
  std::array<double, 5> s{};   // sum w^2 u^k
  std::array<double, 3> c{};   // sum w u^k y, k = 0 .. 2
};

bool local_fit(const LocalMoments& moments, int degree, double* value, double* norm) {
  const int d = degree + 1;
  double a[3][3], e[3] = {1, 0, 0};
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) a[i][j] = moments.m[static_cast<size_t>(i + j)];
  // Cholesky factor in place; then solve A x = e(0).
  const double scale = a[0][0];
  for (int j = 0; j < d; ++j) {
    double pivot = a[j][j];
    for (int k = 0; k < j; ++k) pivot -= a[j][k] * a[j][k];
    if (!(pivot > kSingularPivot * scale)) return false;
    a[j][j] = std::sqrt(pivot);
    for (int i = j + 1; i < d; ++i) {
      double v = a[i][j];
      for (int k = 0; k < j; ++k) v -= a[i][k] * a[j][k];
      a[i][j] = v / a[j][j];
    }
  }
  double x[3];
  for (int i = 0; i < d; ++i) {
    double v = e[i];
    for (int k = 0; k < i; ++k) v -= a[i][k] * x[k];
    x[i] = v / a[i][i];
  }
  for (int i = d; i-- > 0;) {
    double v = x[i];
    for (int k = i + 1; k < d; ++k) v -= a[k][i] * x[k];
    x[i] = v / a[i][i];
  }
  double fit = 0, square = 0;
  for (int i = 0; i < d; ++i) {
    fit += x[i] * moments.c[static_cast<size_t>(i)];
    for (int j = 0; j < d; ++j) square += x[i] * x[j] * moments.s[static_cast<size_t>(i + j)];
  }
  *value = fit;
  *norm = std::sqrt(std::max(square, 0.0));
  return true;
}

std::optional<SmoothCurve> loess_smooth(const Points& p, double z, int grid_points, std::string* why) {
  const size_t n = p.x.size();
  const size_t q = static_cast<size_t>(std::floor(static_cast<double>(n) * kLoessSpan));
  if (q < 3 || distinct_count(p.x) < 3) {
    *why = "fewer than four residuals, or fewer than three distinct times, cannot carry a local quadratic fit";
    return std::nullopt;
  }
  double differences = 0;
  for (size_t i = 1; i < n; ++i) differences += (p.y[i] - p.y[i - 1]) * (p.y[i] - p.y[i - 1]);
  const double s = std::sqrt(differences / (2.0 * static_cast<double>(n - 1)));
  SmoothCurve curve;
  curve.x = even_grid(p.x.front(), p.x.back(), grid_points);
  std::vector<double> distance(n);
  for (double x0 : curve.x) {
    for (size_t i = 0; i < n; ++i) distance[i] = std::fabs(p.x[i] - x0);
    std::vector<double> nearest = distance;
    std::nth_element(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(q - 1), nearest.end());
    const double h = nearest[q - 1];
    LocalMoments moments;
    for (size_t i = 0; i < n; ++i) {
      // The q nearest points at one distance 0 share the weight 1.
      const double r = h > 0 ? distance[i] / h : (distance[i] == 0 ? 0.0 : 1.0);
      if (r >= 1) continue;
      const double w = std::pow(1 - r * r * r, 3);
      const double u = h > 0 ? (p.x[i] - x0) / h : 0.0;
      double power = 1;
      for (size_t k = 0; k < 5; ++k) {
        moments.m[k] += w * power;
        moments.s[k] += w * w * power;
        if (k < 3) moments.c[k] += w * power * p.y[i];
        power *= u;
      }
    }
    double value = 0, norm = 0;
    for (int degree = 2; degree >= 0 && !local_fit(moments, degree, &value, &norm); --degree) {
    }
    curve.fit.push_back(value);
    curve.lower.push_back(value - z * s * norm);
    curve.upper.push_back(value + z * s * norm);
  }
  return curve;
}

}  // namespace

std::optional<SmoothCurve> smooth_scatter(ScatterSmoother kind, const std::vector<double>& x,
                                          const std::vector<double>& y, double alpha, int grid_points,
                                          std::string* why) {
  const Points p = sorted_points(x, y);
  if (distinct_count(p.x) < 2) {
    *why = "the residuals do not span two distinct times";
    return std::nullopt;
  }
  const double z = normal_quantile(1 - alpha / 2);
  return kind == ScatterSmoother::kLoess ? loess_smooth(p, z, grid_points, why)
                                         : spline_smooth(p, z, grid_points, why);
}

}  // namespace rt
