// Special functions against values computed once in 40-digit arithmetic,
// with a relative tolerance of 1e-13, and their edge values.
#include "special_functions.h"

#include <bit>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "shared_numeric/reference_points.h"

namespace {

constexpr double kRelative = 1e-13;

TEST(SpecialFunctionTest, LogGammaAcrossItsReductionsAndStirlingSwitch) {
  // Close to 1 the result crosses zero, so 1.0000001 is allowed an error of only about 6e-21. Near
  // zero the function is close to -ln x, giving 690.78 for 1e-300. The points 14.999, 15 and
  // 15.001 would reveal a jump between two methods there.
  const Point points[] = {
      {1e-300, 690.77552789821370518},   {1e-8, 18.420680738180208884},
      {0.1, 2.252712651734205902},       {0.5, 0.57236494292470008707},
      {0.9, 0.066376239734742954426},    {0.9878282957068918, 0.0071482757227621170224},
      {0.9999999, 5.7721574684441928263e-8}, {1.0000001, -5.772155829918507097e-8},
      {1.2, -0.085374090003315836884},   {1.5, -0.12078223763524522235},
      {1.7, -0.095807697407065873788},   {1.9999, -4.2275208772153458011e-5},
      {2.5, 0.28468287047291915963},     {3.3, 0.98709857789473440406},
      {7.7, 7.9265413562690047789},      {14.999, 25.188546870546927907},
      {15, 25.1912211827386815},         {15.001, 25.193895563868662996},
      {100, 359.13420536957539878},      {1e6, 1.281550456914761166e+7},
      {1e300, 6.8977552789821374147e+302},
  };
  for (const Point& p : points) expect_relative(log_gamma(p.x), p.expected, kRelative, "log_gamma", p.x);
  EXPECT_EQ(log_gamma(1.0), 0.0);
  EXPECT_EQ(log_gamma(2.0), 0.0);
  // The marker -99 cannot be mistaken for a result, since log gamma of a positive number does not
  // fall below about -0.1215. The subnormal 1e-310 is refused although it is positive, while
  // 1e-300 in the table is still computed.
  EXPECT_EQ(log_gamma(0.0), -99.0);
  EXPECT_EQ(log_gamma(-3.0), -99.0);
  EXPECT_EQ(log_gamma(1e-310), -99.0);
}

TEST(SpecialFunctionTest, DigammaWithReflectionAndPoles) {
  // The negative arguments lie between poles and exercise the reflection. The pair 19.99 and 20 is
  // close enough together to show a loss of accuracy on one side of 20.
  const Point points[] = {
      {1e-3, -1000.5755719318102797}, {1, -0.57721566490153286061},  {2.5, 0.70315664064524318723},
      {7.3, 1.9178203356379860723},   {19.99, 2.9700111525617638606}, {20, 2.9705239922421490509},
      {50, 3.901989673427892197},     {1e10, 23.02585092989045684},   {-2.5, 1.1031566406452431872},
      {-0.3, 2.1133097796353988734},  {-10.7, 0.13374481244706443407},
  };
  for (const Point& p : points) {
    double value = 0;
    EXPECT_EQ(digamma(p.x, &value), 0) << p.x;
    expect_relative(value, p.expected, kRelative, "digamma", p.x);
  }
  // An argument merely close to a pole counts as one: -2.0000000000001 is 1e-13 away and is
  // refused. The value -3e9 lies below the range of a 32-bit integer, so finding poles must not
  // depend on such a conversion.
  for (double pole : {0.0, -1.0, -2.0000000000001, -3e9}) {
    double value = 0;
    EXPECT_EQ(digamma(pole, &value), 1) << pole;
    EXPECT_EQ(std::bit_cast<uint64_t>(value), 0xFFFFD10000000000ull) << pole;
  }
}

TEST(SpecialFunctionTest, TrigammaWithReflectionAndPoles) {
  const Point points[] = {
      {1e-3, 1.0000016425331958273e+6}, {0.5, 4.9348022005446793094},   {1, 1.6449340668482264365},
      {5.2, 0.21197559832777266869},    {6, 0.18132295573711532536},    {24.9, 0.040977873395220603385},
      {25.1, 0.040644811988205811851},  {1e5, 1.0000050000166666667e-5}, {-2.5, 9.5392466449891237539},
      {-0.3, 13.945160267805722489},
  };
  for (const Point& p : points) {
    // trigamma returns its value and reports through the pointer, the reverse of digamma. The flag
    // starts at 7 so that success must be written as zero and not just left alone.
    int32_t flag = 7;
    expect_relative(trigamma(p.x, &flag), p.expected, kRelative, "trigamma", p.x);
    EXPECT_EQ(flag, 0);
  }
  int32_t flag = 0;
  // The true function is a sum of squares and therefore positive, so a negative value marks a pole
  // unmistakably. The flag goes from 0 to 1 with it.
  EXPECT_EQ(trigamma(-3.0, &flag), -1e35);
  EXPECT_EQ(flag, 1);
}

TEST(SpecialFunctionTest, Expm1AndLog1pOnBothSidesOfTheirSwitchPoints) {
  struct Case {
    double x, expm1, log1p;
  };
  // The points sit in close pairs around 0.01 and 1/32, with both signs. At 1e-10 a plain exp(x) -
  // 1 would keep a relative error of up to about 1e-6, because the rounding near one is about
  // 1e-16, so it would fail by a wide margin.
  const Case cases[] = {
      {1e-10, 1.0000000000500000364e-10, 9.9999999995000003644e-11},
      {-1e-10, -9.9999999995000003643e-11, -1.0000000000500000364e-10},
      {0.0099, 0.0099491671175421394925, 0.0098513160503741835333},
      {-0.0101, -0.010049166284122698273, -0.010151351056375357573},
      {0.0312, 0.031691821618385479316, 0.030723172642840578404},
      {-0.0313, -0.030815225973858385755, -0.031800312549797830956},
      {0.5, 0.64872127070012814685, 0.40546510810816438198},
      {-0.5, -0.3934693402873665764, -0.69314718055994530942},
      {5, 147.41315910257660342, 1.7917594692280550008},
  };
  for (const Case& c : cases) {
    expect_relative(expm1_safe(c.x), c.expm1, kRelative, "expm1", c.x);
    expect_relative(log1p_safe(c.x), c.log1p, kRelative, "log1p", c.x);
  }
  EXPECT_EQ(expm1_safe(0.0), 0.0);
  EXPECT_EQ(log1p_safe(0.0), 0.0);
}

TEST(SpecialFunctionTest, LogBetaInBothFormsAndItsInvalidValue) {
  struct Case {
    double a, b, expected;
  };
  // Two rows can be checked by hand: B(0.5, 0.5) is pi, whose log is 1.1447, and B(2, 3) is 1/12,
  // whose log is -2.4849.
  const Case cases[] = {
      {0.5, 0.5, 1.1447298858494001741},  {2, 3, -2.4849066497880003102},
      {20, 0.5, -0.91925184440660398648}, {100, 200, -192.13419227497895189},
      {1e5, 3.5, -39.094309274611231626}, {0.001, 1000, 6.900271629687954933},
      {14, 14.5, -19.804247138736521549},
  };
  for (const Case& c : cases) expect_relative(log_beta(c.a, c.b), c.expected, kRelative, "log_beta", c.a);
  EXPECT_EQ(log_beta(1, 1), 0.0);
  // The invalid marker is +99 here but -99 in log_gamma, so one test for both functions would miss
  // one of them.
  EXPECT_EQ(log_beta(0, 2), 99.0);
}

TEST(SpecialFunctionTest, IncompleteBetaAndDensityInBothTails) {
  struct Case {
    double x, p, q, probability, density;
  };
  // In this table p and q are the two shapes and not probabilities. For x = 0.1 with shapes 2 and
  // 3 the probability is 6x^2 - 8x^3 + 3x^4 = 0.06 - 0.008 + 0.0003 = 0.0523, and the density is
  // 12x(1 - x)^2 = 0.972.
  const Case cases[] = {
      {0.5, 10, 12, 0.6681880950927734375, 3.36376190185546875},
      {0.1, 2, 3, 0.052300000000000005396, 0.97200000000000004197},
      {0.9, 0.5, 0.5, 0.79516723530086657191, 1.0610329539459690098},
      {1e-5, 0.5, 20, 0.015857272684664296988, 792.7632093253605329},
      {0.3, 50, 60, 0.00034341151876628865457, 0.02972503226352446383},
      {0.999, 3, 0.2, 0.66854148390108463065, 66.181240502070953358},
      {0.2, 0.01, 5, 0.99781803807703533394, 0.020575827484280541252},
      {0.6, 1000, 700, 0.83781978620784704434, 20.688996481491766619},
      {0.01, 30, 2, 3.0700000000000019166e-59, 9.2070000000000055562e-56},
      {0.45, 200, 250, 0.59497568966739200644, 16.510998533125704036},
      // Large shapes (reference: R's pbeta and dbeta).
      {0.9998, 1e6, 200, 0.48947149381355803, 28200.43563577987152},
      {0.99979, 1e6, 200, 0.23512582345339642, 21042.40478593067382},
      {0.5, 20000, 20050, 0.59864698185272858, 154.76883362559778},
  };
  for (const Case& c : cases) {
    double probability = 0, density = 0;
    EXPECT_EQ(incbeta(c.x, c.p, c.q, &probability, &density), 0) << c.x;
    expect_relative(probability, c.probability, kRelative, "incbeta", c.x);
    expect_relative(density, c.density, kRelative, "beta density", c.x);
  }
  // Both outputs start at 5, a value no probability can have, so the zeros and the one below prove
  // that the call stored them at the ends of the interval.
  double probability = 5, density = 5;
  EXPECT_EQ(incbeta(0, 2, 3, &probability, &density), 0);
  EXPECT_EQ(probability, 0.0);
  EXPECT_EQ(density, 0.0);
  EXPECT_EQ(incbeta(1, 2, 3, &probability, &density), 0);
  EXPECT_EQ(probability, 1.0);
  probability = density = 5;
  // The two failures treat the output differently. A shape of 3e9 gives status 1 and leaves the
  // probability untouched, so a caller that ignores the status reads its old value; an x outside
  // the interval gives status -1 and stores -1 and 0.
  EXPECT_EQ(incbeta(0.5, 3e9, 2, &probability, &density), 1);
  EXPECT_EQ(probability, 5.0);
  EXPECT_EQ(incbeta(1.5, 2, 3, &probability, &density), -1);
  EXPECT_EQ(probability, -1.0);
  EXPECT_EQ(density, 0.0);
}

TEST(SpecialFunctionTest, IncompleteGammaBothTailsAndDensity) {
  struct Case {
    double x, a, lower, upper, density;
  };
  // With shape 1 the distribution is exponential, so x = 1 gives 1/e for both the upper tail and
  // the density. With shape 3 the density is x^2 exp(-x) / 2, which at 10 is 50 times 4.54e-5, or
  // 0.00227.
  const Case cases[] = {
      {2, 0.5, 0.9544997361036415856, 0.045500263896358414401, 0.053990966513188051951},
      {1, 1, 0.6321205588285576784, 0.3678794411714423216, 0.3678794411714423216},
      {0.1, 3, 0.00015465307026467167862, 0.99984534692973532832, 0.004524187090179798343},
      {10, 3, 0.99723060428448842406, 0.0027693957155115759437, 0.0022699964881242425768},
      {50, 10, 0.99999999999874039154, 1.2596084591660907506e-12, 1.0381088918663268629e-12},
      {100, 120, 0.028230393964865692742, 0.97176960603513430726, 0.0066732778638156012571},
      {1e-3, 1e-3, 0.9936876467088602901, 0.0063123532911397099038, 0.99269544719615030865},
      {3, 0.2, 0.99629682815870931626, 0.0037031718412906837381, 0.0045032602102092880822},
      {30, 25, 0.84275797276160839646, 0.15724202723839160354, 0.042596114524117767959},
      {0.5, 40, 6.8443959182881176159e-61, 1.0, 5.408761745710567677e-59},
      {200, 100, 0.99999999999999815611, 1.8438936497115741514e-15, 9.3987378274505070554e-16},
  };
  for (const Case& c : cases) {
    double lower = 0, upper = 0, density = 0;
    EXPECT_EQ(incgamma(c.x, c.a, &lower, &upper, &density), 0) << c.x;
    // The lower tail is computed for x <= max(1, shape) (shape + 1 below 1)
    // and carries the relative accuracy; the other tail is one minus it.
    const double shape = c.a < 1 ? c.a + 1 : c.a;
    // For x = 2 and shape 0.5 the limit is 1.5, so the upper tail gets the relative check. For x =
    // 30 and shape 40 or more the lower one would.
    if (c.x <= shape || c.x <= 1) {
      expect_relative(lower, c.lower, kRelative, "P", c.x);
      // A tail formed by subtraction from one carries an error near 1e-16 whatever its size, so it
      // is held to an absolute bound; a relative one would fail for small remainders.
      EXPECT_NEAR(upper, c.upper, 1e-15) << c.x;
    } else {
      expect_relative(upper, c.upper, kRelative, "Q", c.x);
      EXPECT_NEAR(lower, c.lower, 1e-15) << c.x;
    }
    expect_relative(density, c.density, kRelative, "gamma density", c.x);
  }
  double lower, upper, density;
  // At x = 0 and shape 1 the density is exp(0) = 1, although the lower tail is still zero.
  EXPECT_EQ(incgamma(0, 1, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, 0.0);
  EXPECT_EQ(density, 1.0);
  // Shape zero is not an error: the status is 0 and the whole probability counts as reached, so
  // the lower tail is 1.
  EXPECT_EQ(incgamma(2, 0, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, 1.0);
  EXPECT_EQ(incgamma(-1, 2, &lower, &upper, &density), 1);
  // Invalid input stores -2 in both tails, where incbeta stores -1 for an x outside its interval.
  EXPECT_EQ(lower, -2.0);
  EXPECT_EQ(upper, -2.0);
  EXPECT_EQ(density, 0.0);
}

}  // namespace

namespace {

TEST(SpecialFunctionTest, IncompleteGammaOfHugeShapesUsesTheNormalApproximation) {
  // Shapes of 1e9 and more near the centre: the Wilson-Hilferty normal
  // approximation with its first correction (reference: R's pgamma).
  struct Case {
    double x, a, lower, density;
  };
  // The standard deviation is the square root of the shape, about 31623 for 1e9. The first x is
  // therefore 3.16 deviations above the centre and the second 1.58 below it, while the third, with
  // a deviation of 44721, lies almost on the centre.
  const Case cases[] = {
      {1e9 + 1e5, 1e9, 0.999217043838041663, 8.5023500820697707e-08},
      {1e9 - 5e4, 1e9, 0.056921341719160544, 3.6144779724570996e-06},
      {2e9 + 1e3, 2e9, 0.508922848561598196, 8.9183862455433056e-06},
  };
  for (const Case& c : cases) {
    double lower = 0, upper = 0, density = 0;
    EXPECT_EQ(incgamma(c.x, c.a, &lower, &upper, &density), 0);
    // The approximated probability is held to an absolute 1e-9 only. The density below keeps the
    // 1e-13 bound, taken on a quotient because its values are as small as 8.5e-8.
    EXPECT_NEAR(lower, c.lower, 1e-9) << c.x;
    EXPECT_NEAR(density / c.density, 1.0, 1e-13) << c.x;
  }
}

}  // namespace
