// The smooth curves of the residual plots against R 4 on 40 points with
// tied x values (set.seed(7); x = round(runif(40, 0, 10), 1),
// y = round(sin(x) + rnorm(40, sd = 0.3), 3)), at points of the even grid
// of 101 over the range of x:
//   - LOESS: loess(y ~ x, span = 0.75, degree = 2, surface = "direct",
//     statistics = "exact") gives the fit and, as se.fit over
//     residual.scale, ||l(x0)||; the band is the fit +- z s ||l(x0)|| with
//     s Rice's difference estimator, computed here;
//   - SPLINE: predict(lm(y ~ ns(x, df = 4)), se.fit = TRUE) gives the fit
//     and, times qnorm(0.975), the band's half width.
// Then the cases the points cannot carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distributions.h"
#include "output/scatter_smoothers.h"

namespace {

const std::vector<double> kX = {9.9, 4,   1.2, 0.7, 2.4, 7.9, 3.4, 9.7, 1.7, 4.6, 1.7, 2.3, 7.7, 1,
                                4.5, 0.8, 5.6, 0.1, 9.9, 3.2, 6.4, 3,   10,  9.1, 9.9, 0.7, 6.3, 4.9,
                                9.7, 3.6, 6.8, 2.6, 1.9, 1.9, 3.8, 8.5, 5,   7.9, 8.4, 4.6};
const std::vector<double> kY = {-0.206, -0.545, 1.324,  0.228,  1.057,  1.054,  -0.03,  -0.094, 0.697,  -1.077,
                                0.73,   0.961,  1.021,  0.818,  -1.104, 0.549,  -0.332, -0.232, -0.5,   0.036,
                                0.482,  -0.069, -0.63,  -0.074, -0.575, 0.524,  0.422,  -0.805, -0.242, -0.163,
                                0.415,  0.513,  1.056,  1.458,  -0.395, 0.943,  -1.429, 1.094,  0.904,  -1.264};
constexpr int kGrid = 101;
const std::vector<size_t> kChecked = {0, 17, 50, 83, 100};
constexpr double kTolerance = 1e-9;

TEST(ScatterSmoothers, LoessIsRsLocalQuadraticFitWithRicesScale) {
  const std::vector<double> fit = {0.58076115124409733, 0.54849502138601225, -0.73745340211759303,
                                   0.56086007850016906, -0.44244831545699592};
  const std::vector<double> norm = {0.57500109426460966, 0.24812054407287371, 0.31573461092008354,
                                    0.29905043735591008, 0.42387850189055565};
  // Rice's estimator over the points in x order (ties in input order).
  std::vector<size_t> order(kX.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [](size_t a, size_t b) { return kX[a] < kX[b]; });
  double squares = 0;
  for (size_t k = 1; k < order.size(); ++k) squares += std::pow(kY[order[k]] - kY[order[k - 1]], 2);
  const double s = std::sqrt(squares / (2.0 * (kX.size() - 1)));
  EXPECT_NEAR(s, 0.29043261277635912, 1e-15);
  const double z = normal_quantile(0.975);

  std::string why;
  const auto curve = rt::smooth_scatter(rt::ScatterSmoother::kLoess, kX, kY, 0.05, kGrid, &why);
  ASSERT_TRUE(curve) << why;
  ASSERT_EQ(curve->x.size(), static_cast<size_t>(kGrid));
  EXPECT_EQ(curve->x.front(), 0.1);
  EXPECT_EQ(curve->x.back(), 10.0);
  for (size_t k = 0; k < kChecked.size(); ++k) {
    const size_t at = kChecked[k];
    EXPECT_NEAR(curve->x[at], 0.1 + 9.9 * static_cast<double>(at) / (kGrid - 1), 1e-12);
    EXPECT_NEAR(curve->fit[at], fit[k], kTolerance) << at;
    EXPECT_NEAR(curve->upper[at] - curve->fit[at], z * s * norm[k], kTolerance) << at;
    EXPECT_NEAR(curve->fit[at] - curve->lower[at], z * s * norm[k], kTolerance) << at;
  }
}

TEST(ScatterSmoothers, SplineIsRsNaturalSplineOnFourDegreesOfFreedom) {
  const std::vector<double> fit = {-0.077370765835201222, 1.015148853398875506, -0.943861567442978111,
                                   1.033005390294290171, -0.632623703064515541};
  const std::vector<double> half = {0.31159150302753957, 0.14947154542357449, 0.16750185103121834,
                                    0.17617326667439290, 0.21070997588197424};
  std::string why;
  const auto curve = rt::smooth_scatter(rt::ScatterSmoother::kSpline, kX, kY, 0.05, kGrid, &why);
  ASSERT_TRUE(curve) << why;
  for (size_t k = 0; k < kChecked.size(); ++k) {
    const size_t at = kChecked[k];
    EXPECT_NEAR(curve->fit[at], fit[k], kTolerance) << at;
    EXPECT_NEAR(curve->upper[at] - curve->fit[at], half[k], kTolerance) << at;
    EXPECT_NEAR(curve->fit[at] - curve->lower[at], half[k], kTolerance) << at;
  }
  // The band widens with a smaller ALPHA=.
  const auto wider = rt::smooth_scatter(rt::ScatterSmoother::kSpline, kX, kY, 0.01, kGrid, &why);
  ASSERT_TRUE(wider) << why;
  EXPECT_NEAR(wider->upper[50] - wider->fit[50], half[2] * normal_quantile(0.995) / normal_quantile(0.975),
              kTolerance);
}

// Points that cannot carry a smoother give no curve and say why; a spline
// over fewer distinct times than five takes a knot at each (three points
// on a line are fitted exactly, with no residual variance left for a band
// only when there is no point to spare).
TEST(ScatterSmoothers, TooFewPointsGiveNoCurve) {
  struct Case {
    rt::ScatterSmoother kind;
    std::vector<double> x, y;
    bool drawn;
  };
  const Case cases[] = {
      {rt::ScatterSmoother::kSpline, {2, 2, 2, 2}, {1, 2, 3, 4}, false},
      {rt::ScatterSmoother::kLoess, {2, 2, 2, 2}, {1, 2, 3, 4}, false},
      {rt::ScatterSmoother::kSpline, {1, 2, 3}, {1, 2, 3}, false},
      {rt::ScatterSmoother::kSpline, {1, 2, 3, 3}, {1, 2, 3, 3}, true},
      {rt::ScatterSmoother::kLoess, {1, 2, 3}, {1, 2, 3}, false},
      {rt::ScatterSmoother::kLoess, {1, 1, 2, 2, 2, 2}, {1, 2, 3, 4, 5, 6}, false},
      {rt::ScatterSmoother::kLoess, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto curve = rt::smooth_scatter(c.kind, c.x, c.y, 0.05, kGrid, &why);
    EXPECT_EQ(curve.has_value(), c.drawn) << c.x.size() << " points";
    EXPECT_EQ(why.empty(), c.drawn) << why;
    if (!curve) continue;
    // Points on the line y = x: both smoothers reproduce it.
    for (size_t k = 0; k < curve->x.size(); ++k) EXPECT_NEAR(curve->fit[k], curve->x[k], 1e-9);
  }
}

}  // namespace
