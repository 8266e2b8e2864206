// Distribution functions and quantiles against values computed once in
// 40-digit arithmetic (quantiles: R's qchisq, qf and qbeta), with stated
// relative tolerances; the quantiles also invert their distribution
// functions.
#include "distributions.h"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "shared_numeric/reference_points.h"
#include "special_functions.h"

namespace {

// The bound is scaled by the expected value, so it stays strict for tiny results: for 2.75e-89 it
// allows an error of about 2.8e-102. A lower tail formed as one minus the upper tail would fail
// it.
constexpr double kRelative = 1e-13;

TEST(DistributionTest, NormalCdfFromTheCentreToTheFarTails) {
  // Points of both signs are listed because each sign asks for the opposite tail: 3 gives a value
  // close to one, while -3 gives the small remainder 0.00135, which must keep its own leading
  // digits.
  const Point points[] = {
      {0.3, 0.61791142218895263307},  {-0.3, 0.38208857781104736693},   {0.6, 0.72574688224992641231},
      {-0.6, 0.27425311775007358769}, {1.96, 0.97500210485177956379},   {-1.96, 0.024997895148220436213},
      {3, 0.99865010196836990547},    {-3, 0.0013498980316300945267},   {5.5, 0.99999998101043753411},
      {-5.5, 1.8989562465887719384e-8}, {-10, 7.619853024160526066e-24}, {-20, 2.7536241186062336951e-89},
      {-37, 5.7255712225245768227e-300}, {8, 0.9999999999999993779},
  };
  for (const Point& p : points) expect_relative(normal_cdf(p.x), p.expected, kRelative, "normal_cdf", p.x);
  EXPECT_EQ(normal_cdf(0.0), 0.5);
  // The true value at -40 is near 1e-350, below the smallest subnormal double, so exactly zero is
  // expected. At 40 the distance from one is far below half a unit in the last place, so the
  // result rounds to exactly 1.0.
  EXPECT_EQ(normal_cdf(-40.0), 0.0);
  EXPECT_EQ(normal_cdf(40.0), 1.0);
}

TEST(DistributionTest, NormalQuantileInEachBranchAndAtItsEnds) {
  const Point points[] = {
      {0.975, 1.9599639845400538556},  {0.3, -0.52440051270804081597}, {0.7, 0.52440051270804065631},
      {0.4999, -0.00025066283008800749239}, {0.01, -2.3263478740408410931}, {0.0099, -2.3301163974772810277},
      {1e-5, -4.2648907939228246102},  {1e-15, -7.9413453261709967713}, {1e-16, -8.2220822161304356152},
      {0.99999999, 5.6120012433055049826}, {1e-20, -9.2623400897984075796}, {1e-300, -37.047096299361199237},
  };
  for (const Point& p : points) {
    expect_relative(normal_quantile(p.x), p.expected, kRelative, "normal_quantile", p.x);
    // The round trip needs the looser 1e-12 because far in the tail the distribution function
    // magnifies a relative error of its argument by about the argument squared. For p = 1e-300 the
    // quantile is -37.05, so a rounding of 1e-16 there grows to about 1.4e-13, already past
    // kRelative.
    if (p.x < 0.5) {
      expect_relative(normal_cdf(normal_quantile(p.x)), p.x, 1e-12, "Phi(q(p))", p.x);
    }
  }
  EXPECT_EQ(std::fabs(normal_quantile(0.5)), 0.0);
  // The ends give finite numbers instead of infinities, and they are not mirror images. For p = 1
  // the result is the size the table lists for p = 1e-15, while p = 0 reaches much further out.
  EXPECT_EQ(normal_quantile(0.0), -37.64030867301702);
  EXPECT_EQ(normal_quantile(1.0), 7.941345326170997);
  // A probability outside the range gives a NaN with a fixed payload. NaN compares unequal even to
  // itself, so the bits are compared; the pattern is the one make_missing_value(0xD1) yields.
  EXPECT_EQ(std::bit_cast<uint64_t>(normal_quantile(-0.1)), 0xFFFFD10000000000ull);
}

TEST(DistributionTest, LogTailsAndMillsRatio) {
  struct Case {
    double x, log_lower, log_upper;
  };
  // Changing the sign of x exchanges the two logs, as the rows for 6 and -6 show. At 30 the log of
  // the lower tail is -4.9e-198, which a plain log of the rounded probability would turn into
  // zero.
  const Case cases[] = {
      {0, -0.69314718055994530942, -0.69314718055994530942},
      {3, -0.0013508099647481937988, -6.6077262215103495433},
      {6, -9.8658764552437573169e-10, -20.736768949974705655},
      {-6, -20.736768949974705655, -9.8658764552437573169e-10},
      {30, -4.9067139271481870595e-198, -454.32124395634319711},
      {-4.9, -14.551182689355312642, -4.7918339139866194488e-7},
  };
  for (const Case& c : cases) {
    // The three results start without a value, so log_normal_tails has to write each of them
    // before the checks read it.
    double lower, upper, density;
    EXPECT_EQ(log_normal_tails(c.x, &lower, &upper, &density), 0);
    expect_relative(lower, c.log_lower, kRelative, "log lower", c.x);
    expect_relative(upper, c.log_upper, kRelative, "log upper", c.x);
    // This output is the log of the normal density, with 0.9189385332046728 being half the log of
    // 2 pi; x = 3 gives -4.5 - 0.9189 = -5.4189. The comparison is exact, so even a regrouping of
    // the arithmetic that changes the last bit fails here.
    EXPECT_EQ(density, -c.x * c.x / 2 - 0.9189385332046728);
  }
  // The ratio is the upper tail divided by the density: at zero, 0.5 / 0.39894 = 1.2533. For large
  // x it approaches 1 / x, as 0.0333 against 0.033296 at 30 shows.
  const Point ratios[] = {{0, 1.2533141373155002512},
                          {3, 0.30459029871010329573},
                          {6, 0.16237766089686746182},
                          {30, 0.033296419072497213382}};
  for (const Point& p : ratios) {
    double ratio = 0;
    EXPECT_EQ(normal_tail_ratio(p.x, &ratio), 0);
    expect_relative(ratio, p.expected, kRelative, "Mills ratio", p.x);
  }
}

TEST(DistributionTest, ChiSquareAndFUpperTails) {
  struct Case {
    double x, df, expected;
  };
  // With two degrees of freedom the tail is exp(-x / 2), so x = 1e-4 gives 0.99995000125, a value
  // that can be checked by hand.
  const Case chi2[] = {
      {3.841458820694124, 1, 0.050000000000000057435}, {10, 3, 0.018566135463043233303},
      {100, 50, 3.4549313829848639421e-5},              {1e-4, 2, 0.99995000124997916692},
      {500, 10, 4.4147360999137312769e-101},            {7.5, 2.5, 0.038169088215206796642},
  };
  for (const Case& c : chi2) {
    expect_relative(chi2_upper_tail_real(c.x, c.df), c.expected, kRelative, "chi-square tail", c.x);
    // A fractional count such as 2.5 cannot be passed to the integer form and is skipped. For
    // whole counts the two forms must agree exactly, not just within the tolerance.
    if (c.df == std::floor(c.df)) {
      EXPECT_EQ(chi2_upper_tail(c.x, static_cast<int32_t>(c.df)), chi2_upper_tail_real(c.x, c.df));
    }
  }
  EXPECT_EQ(chi2_upper_tail(0, 5), 1.0);
  EXPECT_EQ(std::bit_cast<uint64_t>(chi2_upper_tail(-1, 5)), 0xFFFFD10000000000ull);

  struct FCase {
    double x, df1, df2, expected;
  };
  const FCase f[] = {
      {2.5, 3, 7, 0.14350945627893922172},
      {0.5, 10, 20, 0.8701603741696},
      {10, 1, 1000, 0.0016125523948250527017},
      {1e-3, 4, 4, 0.99999700798502396505},
  };
  for (const FCase& c : f) expect_relative(f_upper_tail(c.x, c.df1, c.df2), c.expected, kRelative, "F tail", c.x);
  EXPECT_EQ(f_upper_tail(0, 3, 7), 1.0);
  // The F tail signals a negative x or zero degrees of freedom with -1, unlike the chi-square
  // tail, which returns the missing pattern. A caller must test for the convention of the function
  // it uses.
  EXPECT_EQ(f_upper_tail(-1, 3, 7), -1.0);
  EXPECT_EQ(f_upper_tail(1, 0, 7), -1.0);
}

// Below two degrees of freedom the shape of the gamma tail is under 1, and
// far in the upper tail the tail is a small remainder of larger terms: the
// values are R's pchisq(x, df, lower.tail = FALSE), to 1e-12 relative.
TEST(DistributionTest, ChiSquareUpperTailBelowTwoDegreesOfFreedom) {
  // Here df comes before x, the reverse of the previous test's table, so rows cannot be copied
  // between the two without swapping their first two numbers.
  struct Case {
    double df, x, expected;
  };
  // The first three x are df + 2.1. Halved to the gamma's scale, 2.6 becomes 1.3, just above shape
  // plus one, 0.25 + 1 = 1.25. With one degree of freedom the tail is erfc(sqrt(x / 2)), so x = 2
  // gives erfc(1) = 0.1573.
  const Case cases[] = {
      // Just past the switch from the lower to the upper tail's method.
      {0.5, 2.6, 4.40340333434628348e-02}, {1, 3.1, 7.82922941464102018e-02}, {1.5, 3.6, 1.05894429719163158e-01},
      {0.5, 0.001, 8.35040249231587262e-01}, {0.5, 0.5, 2.56322055268538962e-01}, {0.5, 2, 6.79211320101094918e-02},
      {0.5, 10, 4.92025124446339945e-04}, {0.5, 50, 3.32983472764993727e-13}, {0.5, 100, 2.78819484815825608e-24},
      {0.5, 200, 3.22075103885441549e-46}, {0.5, 300, 4.59437331568156391e-68}, {0.5, 400, 7.15043548528921415e-90},
      {0.5, 500, 1.16747516094450210e-111}, {0.5, 600, 1.96495500081695286e-133}, {0.5, 700, 3.37732008564615514e-155},
      {1, 0.001, 9.74772879369960377e-01}, {1, 0.5, 4.79500122186953481e-01}, {1, 2, 1.57299207050284467e-01},
      {1, 10, 1.56540225800255186e-03}, {1, 50, 1.53745979442803433e-12}, {1, 100, 1.52397060483210538e-23},
      {1, 200, 2.08848758376254488e-45}, {1, 300, 3.29436238331404098e-67}, {1, 400, 5.50724823721246887e-89},
      {1, 500, 9.50539776655409272e-111}, {1, 600, 1.67416798469178821e-132}, {1, 700, 2.99022697512462034e-154},
      {1.5, 0.001, 9.96362614040145589e-01}, {1.5, 0.5, 6.53439802840810491e-01}, {1.5, 2, 2.60019969469739820e-01},
      {1.5, 10, 3.52609578734718087e-03}, {1.5, 50, 5.02002761559960429e-12}, {1.5, 100, 5.89013077932302025e-23},
      {1.5, 200, 9.57622248444807092e-45}, {1.5, 300, 1.67033133885580242e-66}, {1.5, 400, 2.99931774404758148e-88},
      {1.5, 500, 5.47240673967109893e-110}, {1.5, 600, 1.00862738390491848e-131}, {1.5, 700, 1.87206665491408979e-153},
  };
  for (const Case& c : cases)
    expect_relative(chi2_upper_tail_real(c.x, c.df), c.expected, 1e-12, "chi-square tail, df < 2", c.x);
}

TEST(DistributionTest, ChiSquareQuantileInvertsItsTail) {
  struct Case {
    double p, df, expected;
  };
  // The probability is that of the lower tail: 0.95 with one degree of freedom gives 3.84, whose
  // upper tail is 0.05. With two degrees of freedom the quantile is -2 ln(1 - p), so 0.999 gives
  // 13.8155.
  const Case cases[] = {
      {0.95, 1, 3.8414588206941240},  {0.05, 10, 3.9402991361190605},     {0.5, 3, 2.3659738843753377},
      {0.999, 2, 13.815510557964272}, {1e-6, 0.5, 1.3499395786223463e-24}, {0.9999, 200, 283.06025382424224},
  };
  for (const Case& c : cases) {
    double q = 0;
    // A failed status ends the test at once, because q would then hold no quantile worth
    // comparing.
    ASSERT_EQ(chi2_quantile(c.p, c.df, &q), 0) << c.p;
    expect_relative(q, c.expected, 1e-10, "chi2_quantile", c.p);
  }
  // Starting from 7 shows that the zero below was really written by the call.
  double q = 7;
  EXPECT_EQ(chi2_quantile(0, 3, &q), 0);
  EXPECT_EQ(q, 0.0);
  // A probability within 5e-14 of one is refused with status 1, as are a negative probability and
  // zero degrees of freedom.
  EXPECT_EQ(chi2_quantile(0.99999999999995, 3, &q), 1);
  EXPECT_EQ(chi2_quantile(-0.1, 3, &q), 1);
  EXPECT_EQ(chi2_quantile(0.5, 0, &q), 1);
}

TEST(DistributionTest, FAndBetaQuantilesInvertTheirDistributions) {
  struct FCase {
    double p, df1, df2, expected;
  };
  const FCase f[] = {
      {0.975, 4, 100, 2.91658201358639957},
      {0.5, 3, 7, 0.87094425318728519},
      {0.05, 10, 20, 0.36048813576055849},
  };
  for (const FCase& c : f) {
    double q = 0;
    ASSERT_EQ(f_quantile(c.p, c.df1, c.df2, &q), 0) << c.p;
    expect_relative(q, c.expected, 1e-10, "f_quantile", c.p);
    // f_quantile takes a lower-tail probability and f_upper_tail returns the upper one, so p =
    // 0.975 must come back as 0.025.
    expect_relative(f_upper_tail(q, c.df1, c.df2), 1 - c.p, 1e-10, "F tail of quantile", c.p);
  }
  EXPECT_EQ(f_upper_quantile(0, 3, 7), -1.0);

  struct BetaCase {
    double p, a, b, expected;
  };
  // With both shapes 0.5 the quantile is sin squared of p pi / 2, which for p = 0.9 is 0.97553.
  // The row with shape 0.3 puts the answer near 4e-8, where an absolute tolerance would say
  // little.
  const BetaCase beta[] = {
      {0.5, 2, 2, 0.5},
      {0.1, 2, 5, 9.2595258913128753e-02},
      {0.9, 0.5, 0.5, 9.7552825814757682e-01},
      {0.01, 0.3, 4, 4.1041237593986919e-08},
      {0.999, 50, 30, 7.7921048142690486e-01},
  };
  for (const BetaCase& c : beta) {
    double x = 0;
    ASSERT_EQ(beta_quantile(c.p, c.a, c.b, &x), 0) << c.p;
    expect_relative(x, c.expected, 1e-10, "beta_quantile", c.p);
    double probability, density;
    incbeta(x, c.a, c.b, &probability, &density);
    expect_relative(probability, c.p, 1e-10, "I of quantile", c.p);
  }
  double x = 0;
  // Probability one is accepted here and gives the end of the interval with status 0. A negative
  // shape gives status 1 and overwrites x with -1, so the caller's earlier value is lost.
  EXPECT_EQ(beta_quantile(1, 2, 3, &x), 0);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(beta_quantile(0.5, -1, 3, &x), 1);
  EXPECT_EQ(x, -1.0);
}

}  // namespace
