// The post-fitting statements through whole steps of tolma on the veteran
// data (137 patients; CLASS celltype with four levels, reference squamous,
// and trt with two, reference 2; continuous karno).
//
// ESTIMATE and LSMESTIMATE rows and the least-squares means are recomputed
// here from the estimates and covariance that OUTEST= writes with COVOUT,
// and from the design: a balanced mean of a celltype level is the
// coefficient of that level plus half the trt coefficient (each trt level
// weighs the same) plus the mean karno times its coefficient; an observed
// mean weighs trt 1 by its share of the patients. The adjusted p-values of
// the differences were computed once with R's survival and emmeans
// packages (tools/postfit_lsmeans_reference.R, on coxph with Breslow ties:
// Tukey's by the studentized range of the 4 means, Bonferroni's by 6
// comparisons, both with the normal distribution; Sidak's, Scheffe's and
// the simultaneous ones that SIMULATE and DUNNETT estimate). SLICE's tests
// are the joint Wald tests of the CONTRAST statements of the same simple
// effects.
// STORE's file reads back (through the runtime's reader) to the fit that
// OUTEST= writes, with the design's crossproducts summed here; CODE's
// statements, run by the runtime's interpreter on each patient, give
// OUTPUT's XBETA under both codings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bridges/fit_store_file.h"
#include "support/outest_fit.h"
#include "support/tolma_program.h"
#include "tests/bridges/veteran_scoring_code.h"

namespace {

constexpr double kZ975 = 1.959963984540054;
// Values recomputed from OUTEST= agree to this (relative, or absolute near 0).
constexpr double kSameNumbers = 1e-10;
// The fit stops at GCONV=1e-16, coxph at eps=1e-14: the two fits agree to
// about 1e-8 and the statistics derived from them to 1e-6.
constexpr double kReferenceAgreement = 1e-6;

using Terms = std::vector<std::pair<std::string, double>>;

double upper_normal(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

void expect_close(double value, double reference, double tolerance, const std::string& what) {
  EXPECT_NEAR(value, reference, tolerance * std::max(1.0, std::fabs(reference))) << what;
}

class PostfitProgramTest : public ::testing::Test {
 protected:
  PostfitProgramTest() { std::filesystem::copy_file(test_data("veteran.csv"), folder_.file("veteran.csv")); }

  TolmaRun run(const char* coding, const std::string& model, const std::string& statements) {
    return run_tolma_program(folder_, std::string("proc tolma data=veteran outest=est covout; class celltype trt / param=") +
                                          coding + "; model time*status(0) = " + model +
                                          " / ties=breslow gconv=1e-16; " + statements + " run;");
  }
  OutestFit fit() const { return read_fit(read_table(folder_.file("EST.csv")), 0); }

  // The mean karno and the share of trt 1 among the patients.
  static std::pair<double, double> karno_mean_and_trt1_share() {
    const Table data = read_table(test_data("veteran.csv"));
    double karno = 0, trt1 = 0;
    for (size_t i = 0; i < data.rows.size(); ++i) {
      karno += data.number(i, "karno");
      trt1 += data.number(i, "trt") == 1;
    }
    const auto n = static_cast<double>(data.rows.size());
    return {karno / n, trt1 / n};
  }

  ScratchFolder folder_;
};

// One printed row against L'b and sqrt(L'VL) recomputed from OUTEST=, with
// its z test of `tested` (two-sided, or the upper tail) and its limits.
void expect_row(const Table& t, size_t row, const OutestFit& fit, const Terms& l, double divisor, double tested,
                bool upper_tail) {
  const double e = fit.estimates({l})[0] / divisor;
  const double s = std::sqrt(fit.covariance(l, l)) / divisor;
  const double z = (e - tested) / s;
  const std::string what = "row " + std::to_string(row);
  expect_close(t.number(row, "Estimate"), e, kSameNumbers, what);
  expect_close(t.number(row, "StdErr"), s, kSameNumbers, what);
  expect_close(t.number(row, "zValue"), z, kSameNumbers, what);
  expect_close(t.number(row, "Probz"), upper_tail ? upper_normal(z) : 2 * upper_normal(std::fabs(z)), kSameNumbers,
               what);
}

TEST_F(PostfitProgramTest, EstimateRowsAreLBetaWithLimitsExponentialsAndTheirJointTest) {
  const TolmaRun r = run("ref", "celltype trt karno",
                         "estimate 'adeno vs large' celltype 1 -1 0, 'trt and karno' trt 1 karno 10 / exp cl joint; "
                         "estimate 'halved' celltype 1 -1 0 / divisor=2 testvalue=0.1 upper e; "
                         "lsmestimate celltype 'adeno - others' 3 -1 -1 -1, 'large - smallcell' 0 1 -1, "
                         "'by name' SmallCell -1 large 1 / divisor=3 1;");
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit f = fit();
  const Terms a = {{"celltypeadeno", 1}, {"celltypelarge", -1}}, b = {{"trt1", 1}, {"karno", 10}};

  const Table est = r.table("Estimates");
  ASSERT_EQ(est.rows.size(), 2u);
  EXPECT_EQ(est.text(0, "Label"), "adeno vs large");
  for (size_t row = 0; row < 2; ++row) {
    const Terms& l = row == 0 ? a : b;
    expect_row(est, row, f, l, 1, 0, false);
    const double e = f.estimates({l})[0], s = std::sqrt(f.covariance(l, l));
    expect_close(est.number(row, "Lower"), e - kZ975 * s, kSameNumbers, "lower");
    expect_close(est.number(row, "Upper"), e + kZ975 * s, kSameNumbers, "upper");
    expect_close(est.number(row, "ExpEstimate"), std::exp(e), kSameNumbers, "exp");
    expect_close(est.number(row, "LowerExp"), std::exp(e - kZ975 * s), kSameNumbers, "exp lower");
    expect_close(est.number(row, "UpperExp"), std::exp(e + kZ975 * s), kSameNumbers, "exp upper");
  }
  // JOINT: (Lb)' (L V L')^-1 (Lb) over the two rows.
  const std::vector<double> lb = f.estimates({a, b});
  const double va = f.covariance(a, a), vab = f.covariance(a, b), vb = f.covariance(b, b);
  const double chi = (vb * lb[0] * lb[0] - 2 * vab * lb[0] * lb[1] + va * lb[1] * lb[1]) / (va * vb - vab * vab);
  const Table joint = r.table("JointTest");
  expect_close(joint.number(0, "ChiSq"), chi, kSameNumbers, "joint chi-square");
  EXPECT_EQ(joint.number(0, "NumDF"), 2);
  expect_close(joint.number(0, "ProbChiSq"), std::exp(-chi / 2), kSameNumbers, "joint p (2 df)");

  // DIVISOR= divides the row; TESTVALUE= is the tested value; UPPER tests
  // the upper tail; E shows the divided coefficients.
  expect_row(r.table("Estimates_2"), 0, f, a, 2, 0.1, true);
  const Table coef = r.table("Coef");
  ASSERT_EQ(coef.rows.size(), f.names.size());
  for (size_t j = 0; j < coef.rows.size(); ++j) {
    const std::string& name = coef.text(j, "Parameter");
    EXPECT_EQ(coef.number(j, "Row1"), name == "celltypeadeno" ? 0.5 : name == "celltypelarge" ? -0.5 : 0) << name;
  }

  // LSMESTIMATE by position over the means adeno, large, smallcell,
  // squamous, or by name: the parts common to every mean cancel in a contrast, and
  // squamous, the reference, has no coefficient.
  const Table lsme = r.table("LSMEstimates");
  expect_row(lsme, 0, f, {{"celltypeadeno", 3}, {"celltypelarge", -1}, {"celltypesmallcell", -1}}, 3, 0, false);
  expect_row(lsme, 1, f, {{"celltypelarge", 1}, {"celltypesmallcell", -1}}, 1, 0, false);
  // Coefficients after the levels they name (in any case, in any order).
  expect_row(lsme, 2, f, {{"celltypelarge", 1}, {"celltypesmallcell", -1}}, 1, 0, false);
}

// One-sided tests adjusted as a family: Bonferroni's p is m times the
// one-sided p and its simultaneous bound z(1 - alpha/m) standard errors
// below the estimate (UPPER; z(0.975) for two rows); Scheffe's bound over the two rows' span is
// sqrt(chi-square(2, 0.95)) standard errors above it (LOWER), its p
// P(chi-square(2) > z^2) = exp(-z^2 / 2) for a statistic in the tested
// direction and 1 against it. The other side has no bound.
TEST_F(PostfitProgramTest, OneSidedAdjustmentsBoundTheTestedSideOnly) {
  const TolmaRun r = run("ref", "celltype trt karno",
                         "estimate 'a' celltype 1 -1 0, 'b' trt 1 / upper adjust=bon cl; "
                         "estimate 'a' celltype 1 -1 0, 'b' trt 1 / lower adjust=scheffe cl;");
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit f = fit();
  const Terms rows[] = {{{"celltypeadeno", 1}, {"celltypelarge", -1}}, {{"trt1", 1}}};
  const double scheffe = std::sqrt(-2 * std::log(0.05));  // sqrt of chi-square(2)'s 0.95 quantile
  const Table bon = r.table("Estimates"), sch = r.table("Estimates_2");
  for (size_t i = 0; i < 2; ++i) {
    const double e = f.estimates({rows[i]})[0], s = std::sqrt(f.covariance(rows[i], rows[i]));
    const double z = e / s;
    const std::string what = "row " + std::to_string(i);
    expect_close(bon.number(i, "Adjp"), std::min(1.0, 2 * upper_normal(z)), kSameNumbers, what);
    expect_close(bon.number(i, "AdjLower"), e - kZ975 * s, 1e-9, what);
    EXPECT_EQ(bon.text(i, "AdjUpper"), ".");
    expect_close(sch.number(i, "Adjp"), -z > 0 ? std::exp(-z * z / 2) : 1.0, kSameNumbers, what);
    expect_close(sch.number(i, "AdjUpper"), e + scheffe * s, 1e-9, what);
    EXPECT_EQ(sch.text(i, "AdjLower"), ".");
  }
}

// LOWER's p-value is the lower tail itself, not 1 less the upper one: far
// in the tail (karno's z is about -5.8 on these data, p about 3e-9) it
// keeps every digit of Phi(z), here from the C library's erfc.
TEST_F(PostfitProgramTest, ALowerTailPValueKeepsItsDigitsFarInTheTail) {
  const TolmaRun r = run("ref", "celltype trt karno", "estimate 'karno' karno 1 / lower;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table est = r.table("Estimates");
  const double z = est.number(0, "zValue");
  ASSERT_LT(z, -5);
  const double lower_tail = 0.5 * std::erfc(-z / std::sqrt(2.0));
  EXPECT_NEAR(est.number(0, "Probz") / lower_tail, 1.0, 1e-14);
}

TEST_F(PostfitProgramTest, RowThatIsNotEstimableUnderGlmCodingIsReportedNotComputed) {
  const TolmaRun r = run("glm", "celltype karno",
                         "estimate 'adeno alone' celltype 1 0 0 0, 'adeno vs large' celltype 1 -1 0 0;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("ESTIMATE: adeno alone is not estimable and is not computed."), std::string::npos) << r.log;
  const Table est = r.table("Estimates");
  ASSERT_EQ(est.rows.size(), 2u);
  EXPECT_EQ(est.text(0, "Estimate"), ".");
  // The estimable row is the difference of the two levels' estimates.
  const Table pe = r.table("ParameterEstimates");
  const auto level = [&](const char* name) {
    for (size_t i = 0; i < pe.rows.size(); ++i)
      if (pe.text(i, "ClassVal1") == name) return pe.number(i, "Estimate");
    ADD_FAILURE() << name;
    return 0.0;
  };
  expect_close(est.number(1, "Estimate"), level("adeno") - level("large"), kSameNumbers, "adeno vs large");
}

TEST_F(PostfitProgramTest, LeastSquaresMeansAreTheDesignsMarginsAndTheirDifferencesAreAdjusted) {
  const TolmaRun r = run("ref", "celltype trt karno",
                         "lsmeans celltype / diff=all cl adjust=tukey; lsmeans celltype / diff adjust=bon obsmargins;");
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit f = fit();
  const auto [karno, trt1] = karno_mean_and_trt1_share();
  const std::vector<std::string> levels = {"adeno", "large", "smallcell", "squamous"};
  for (const auto& [table, share] : {std::pair{"LSMeans", 0.5}, std::pair{"LSMeans_2", trt1}}) {
    const Table means = r.table(table);
    ASSERT_EQ(means.rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(means.text(i, "celltype"), levels[i]);
      Terms l = {{"trt1", share}, {"karno", karno}};
      if (levels[i] != "squamous") l.push_back({"celltype" + levels[i], 1});
      expect_row(means, i, f, l, 1, 0, false);
    }
  }
  // Pairs in level order: (adeno, large), (adeno, smallcell), (adeno,
  // squamous), (large, smallcell), (large, squamous), (smallcell, squamous).
  struct Pair {
    double estimate, tukey_p, tukey_lower, tukey_upper, bonferroni_p;
  };
  const Pair reference[] = {
      {0.754714037079125, 0.0556351495334486, -0.0121125640651508, 1.5215406382234, 0.068740027400798},
      {0.328059034362016, 0.613660550452522, -0.36237576597733, 1.01849383470136, 1},
      {1.14767336657978, 0.000577217605820413, 0.389984954298175, 1.90536177886138, 0.00059819787946444},
      {-0.426655002717109, 0.365554974903987, -1.10200482638689, 0.24869482095267, 0.627541184491932},
      {0.392959329500651, 0.504134066313105, -0.332105470356591, 1.11802412935789, 0.982946137045837},
      {0.819614332217759, 0.0122963011987166, 0.129036232820551, 1.51019243161497, 0.0137734377467904},
  };
  const Table tukey = r.table("Diffs"), bon = r.table("Diffs_2");
  ASSERT_EQ(tukey.rows.size(), 6u);
  ASSERT_EQ(bon.rows.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const std::string what = tukey.text(i, "celltype") + " - " + tukey.text(i, "_celltype");
    expect_close(tukey.number(i, "Estimate"), reference[i].estimate, kReferenceAgreement, what);
    expect_close(tukey.number(i, "Adjp"), reference[i].tukey_p, kReferenceAgreement, what);
    expect_close(tukey.number(i, "AdjLower"), reference[i].tukey_lower, kReferenceAgreement, what);
    expect_close(tukey.number(i, "AdjUpper"), reference[i].tukey_upper, kReferenceAgreement, what);
    expect_close(bon.number(i, "Adjp"), reference[i].bonferroni_p, kReferenceAgreement, what);
    // A difference of observed means is the difference of the balanced ones:
    // the margins cancel.
    expect_close(bon.number(i, "Estimate"), tukey.number(i, "Estimate"), kSameNumbers, what);
  }
  // Under less-than-full-rank coding the differences do not depend on the
  // coding.
  const TolmaRun glm = run("glm", "celltype trt karno", "lsmeans celltype / diff adjust=tukey;");
  ASSERT_EQ(glm.status, 0) << glm.log;
  const Table glm_diffs = glm.table("Diffs");
  ASSERT_EQ(glm_diffs.rows.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    expect_close(glm_diffs.number(i, "Estimate"), reference[i].estimate, kReferenceAgreement, "GLM coding");
    expect_close(glm_diffs.number(i, "Adjp"), reference[i].tukey_p, kReferenceAgreement, "GLM coding");
  }
}

// A Cox model has no intercept: a least-squares mean on its own is fixed by
// the coding. The means are the linear predictor at each level, trt's two
// levels weighing the same and karno at its mean, with the reference level's
// coefficient 0; under less-than-full-rank coding they are checked as a
// linear model with an intercept checks them (the intercept column is the
// border of the crossproducts the fit is stored with), and the aliased
// level, squamous, the last, takes the place of the reference: both codings
// give the means that emmeans gives on coxph with squamous as the reference
// (tools/postfit_lsmeans_reference.R; emmeans keeps the intercept column
// out of the linear predictor, as here, and does not centre it). So do
// LSMESTIMATE's combinations of means that are no contrasts.
TEST_F(PostfitProgramTest, LeastSquaresMeansAreTheSameUnderEitherCodingAsEmmeansGivesThem) {
  struct Mean {
    const char* level;
    double estimate, std_error;
  };
  const Mean emmeans[] = {{"adeno", -0.803184232419587, 0.443511957682042},
                          {"large", -1.55789826949871, 0.39650570572558},
                          {"smallcell", -1.1312432667816, 0.427438426617899},
                          {"squamous", -1.95085759899936, 0.322469096927725}};
  for (const char* coding : {"ref", "glm"}) {
    const TolmaRun r = run(coding, "celltype trt karno",
                           "lsmeans celltype; lsmestimate celltype 'adeno' 1, 'adeno and large' 1 1;");
    ASSERT_EQ(r.status, 0) << coding << "\n" << r.log;
    const Table means = r.table("LSMeans");
    ASSERT_EQ(means.rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const std::string what = std::string(coding) + " " + emmeans[i].level;
      EXPECT_EQ(means.text(i, "celltype"), emmeans[i].level);
      expect_close(means.number(i, "Estimate"), emmeans[i].estimate, kReferenceAgreement, what);
      expect_close(means.number(i, "StdErr"), emmeans[i].std_error, kReferenceAgreement, what);
    }
    const Table lsme = r.table("LSMEstimates");
    expect_close(lsme.number(0, "Estimate"), emmeans[0].estimate, kReferenceAgreement, coding);
    expect_close(lsme.number(1, "Estimate"), emmeans[0].estimate + emmeans[1].estimate, kReferenceAgreement, coding);
  }
}

// The other adjustments of the same differences against emmeans (the same
// script): Sidak's and Scheffe's exactly (Scheffe's limits too); the
// simulated ones (ADJUST=SIMULATE over all pairs, DUNNETT over each level
// against adeno, the first, and against squamous as CONTROL('Squamous')
// names it, in any case) against the multivariate normal integration of
// emmeans' "mvt", within four standard errors of a share of 20,000 draws.
TEST_F(PostfitProgramTest, SidakScheffeSimulatedAndDunnettAdjustmentsAgreeWithEmmeans) {
  const TolmaRun r = run("ref", "celltype trt karno",
                         "lsmeans celltype / diff adjust=sidak; lsmeans celltype / diff cl adjust=scheffe;"
                         "lsmeans celltype / diff adjust=simulate seed=7; "
                         "lsmeans celltype / diff=control adjust=dunnett seed=7; "
                         "lsmeans celltype / diff=control('Squamous') adjust=dunnett seed=7;");
  ASSERT_EQ(r.status, 0) << r.log;
  // In the pair order of the Diffs tables (see the test above).
  const double sidak[] = {0.0668010154071462, 0.778602498155858, 0.000598048798990392,
                          0.484615839211267,  0.658189751955014, 0.0136946344401246};
  struct Limits {
    double p, lower, upper;
  };
  const Limits scheffe[] = {{0.093976298670951, -0.0797058080155706, 1.58913388217382},
                            {0.684571244895215, -0.42323532382464, 1.07935339254867},
                            {0.0016989269298047, 0.323197211654228, 1.97214952150532},
                            {0.451539770808893, -1.1615346931326, 0.30822468769838},
                            {0.585255021443761, -0.396017548815372, 1.18193620781667},
                            {0.0255945413146722, 0.0681640436323849, 1.57106462080313}};
  const double all_pairs[] = {0.0555028626760812, 0.612650097128132, 0.000587843330162263,
                              0.364427416624228,  0.503035166036311, 0.0122345635635398};
  const double against_adeno[] = {0.0304653345488481, 0.458020502251979, 0.00030264461519236};
  const double against_squamous[] = {0.000254523674170559, 0.360711471823979, 0.00630186978198943};
  const auto simulated = [](double p) { return 4 * std::sqrt(p * (1 - p) / 20000) + 1e-4; };
  const Table t_sidak = r.table("Diffs"), t_scheffe = r.table("Diffs_2"), t_all = r.table("Diffs_3");
  const Table t_control = r.table("Diffs_4"), t_squamous = r.table("Diffs_5");
  ASSERT_EQ(t_control.rows.size(), 3u);
  ASSERT_EQ(t_squamous.rows.size(), 3u);
  for (size_t i = 0; i < 6; ++i) {
    const std::string what = t_sidak.text(i, "celltype") + " - " + t_sidak.text(i, "_celltype");
    expect_close(t_sidak.number(i, "Adjp"), sidak[i], kReferenceAgreement, what);
    expect_close(t_scheffe.number(i, "Adjp"), scheffe[i].p, kReferenceAgreement, what);
    expect_close(t_scheffe.number(i, "AdjLower"), scheffe[i].lower, kReferenceAgreement, what);
    expect_close(t_scheffe.number(i, "AdjUpper"), scheffe[i].upper, kReferenceAgreement, what);
    EXPECT_NEAR(t_all.number(i, "Adjp"), all_pairs[i], simulated(all_pairs[i])) << what;
    if (i < 3) {
      EXPECT_NEAR(t_control.number(i, "Adjp"), against_adeno[i], simulated(against_adeno[i])) << what;
      // The control named goes first in each pair (squamous - adeno ...).
      EXPECT_EQ(t_squamous.text(i, "celltype"), "squamous");
      EXPECT_NEAR(t_squamous.number(i, "Adjp"), against_squamous[i], simulated(against_squamous[i])) << what;
    }
  }
}

// AT holds karno at the value given in place of its mean, in both margins
// and in both of its forms; OM is OBSMARGINS.
TEST_F(PostfitProgramTest, AtHoldsTheCovariateAtItsValueInPlaceOfItsMean) {
  const TolmaRun r = run("ref", "celltype trt karno",
                         "lsmeans celltype / at karno=60; lsmeans celltype / at (karno)=(45.5) om;");
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit f = fit();
  const double trt1 = karno_mean_and_trt1_share().second;
  const std::vector<std::string> levels = {"adeno", "large", "smallcell", "squamous"};
  for (const auto& [table, share, karno] : {std::tuple{"LSMeans", 0.5, 60.0}, std::tuple{"LSMeans_2", trt1, 45.5}}) {
    const Table means = r.table(table);
    ASSERT_EQ(means.rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      Terms l = {{"trt1", share}, {"karno", karno}};
      if (levels[i] != "squamous") l.push_back({"celltype" + levels[i], 1});
      expect_row(means, i, f, l, 1, 0, false);
    }
  }
  EXPECT_NE(r.listing.find("celltype Least Squares Means at karno=60"), std::string::npos) << r.listing;
}

// PLOTS= with graphs on: the means plot shows each mean with its limits;
// the diffogram draws each difference as a segment at (mean a, mean b) at
// -45 degrees, a quarter of its simultaneous interval's width to each
// side, so that it crosses the diagonal exactly when the interval holds 0,
// and files it as significant when the interval does not. Under either
// coding: the means exist under less-than-full-rank coding too.
TEST_F(PostfitProgramTest, PlotsDrawTheMeansAndTheDiffogramOfTheirAdjustedDifferences) {
  for (const std::string coding : {"ref", "glm"}) {
    const TolmaRun r = run_tolma_program(
        folder_, "proc tolma data=veteran; class celltype trt / param=" + coding +
                 "; model time*status(0) = celltype trt karno;"
                 "lsmeans celltype / diff cl adjust=tukey plots=(diffogram meanplot(cl join));",
        "--graphs " + folder_.file("graphs_" + coding));
    ASSERT_EQ(r.status, 0) << coding << "\n" << r.log;
    const Table means = r.table("LSMeans"), diffs = r.table("Diffs");
    const Table plot = r.table("LSMeanPlot"), diffogram = r.table("DiffPlot");
    ASSERT_EQ(plot.rows.size(), 4u);
    std::map<std::string, double> mean_of;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(plot.text(i, "Level"), means.text(i, "celltype"));
      for (const char* column : {"Estimate", "Lower", "Upper"})
        EXPECT_EQ(plot.number(i, column), means.number(i, column)) << column;
      mean_of[means.text(i, "celltype")] = means.number(i, "Estimate");
    }
    ASSERT_EQ(diffogram.rows.size(), 4u + 2 * diffs.rows.size());
    for (size_t k = 0; k < diffs.rows.size(); ++k) {
      const std::string a = diffs.text(k, "celltype"), b = diffs.text(k, "_celltype");
      const size_t first = 4 + 2 * k;
      EXPECT_EQ(diffogram.text(first, "Level"), a + " - " + b);
      const double lower = diffs.number(k, "AdjLower"), upper = diffs.number(k, "AdjUpper");
      const double quarter = (upper - lower) / 4;
      for (size_t end = 0; end < 2; ++end) {
        const double t = end == 0 ? -quarter : quarter;
        expect_close(diffogram.number(first + end, "X"), mean_of[a] + t, kSameNumbers, a + " - " + b);
        expect_close(diffogram.number(first + end, "Y"), mean_of[b] - t, kSameNumbers, a + " - " + b);
      }
      EXPECT_EQ(diffogram.text(first, "Kind"), lower > 0 || upper < 0 ? "Significant" : "Not significant");
    }
    for (const char* graph : {"Graphics.LSMeanPlot.svg", "Graphics.DiffPlot.svg"}) {
      const std::string svg = folder_.read("graphs_" + coding + "/" + std::string(graph));
      for (const auto& [level, mean] : mean_of) EXPECT_NE(svg.find(">" + level + "</text>"), std::string::npos) << graph;
    }
  }
}

TEST_F(PostfitProgramTest, SliceTestsAreTheJointTestsOfTheSimpleEffectContrasts) {
  // Under reference coding the simple effect of celltype at trt 2 is its own
  // three columns, and at trt 1 those plus the interaction's.
  const TolmaRun r = run("ref", "celltype trt celltype*trt karno",
                         "slice celltype*trt / sliceby=trt; "
                         "contrast 'at trt 1' celltype 1 0 0 celltype*trt 1 0 0, celltype 0 1 0 celltype*trt 0 1 0, "
                         "celltype 0 0 1 celltype*trt 0 0 1; "
                         "contrast 'at trt 2' celltype 1 0 0, celltype 0 1 0, celltype 0 0 1;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table slices = r.table("SliceTests"), contrasts = r.table("ContrastTest");
  ASSERT_EQ(slices.rows.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(slices.text(i, "Slice"), "trt " + std::to_string(i + 1));
    const size_t c = contrasts.row_of("at trt " + std::to_string(i + 1));
    expect_close(slices.number(i, "ChiSq"), contrasts.number(c, "WaldChiSq"), 1e-9, slices.text(i, "Slice"));
    EXPECT_EQ(slices.number(i, "NumDF"), contrasts.number(c, "DF"));
    expect_close(slices.number(i, "ProbChiSq"), contrasts.number(c, "ProbChiSq"), 1e-9, slices.text(i, "Slice"));
  }
}

// The scoring code's statements, run by the runtime's interpreter on each
// patient, give the XBETA that OUTPUT wrote for the patient.
void expect_code_gives_xbeta(const ScratchFolder& folder, const std::string& code, const std::string& output,
                             const Table& data) {
  const std::vector<double> xbeta = scored_xbeta(folder, code, data);
  const Table stats = read_table(folder.file(output));
  ASSERT_EQ(stats.rows.size(), data.rows.size());
  ASSERT_EQ(xbeta.size(), data.rows.size());
  for (size_t i = 0; i < data.rows.size(); ++i)
    expect_close(xbeta[i], stats.number(i, "xb"), 1e-13, code + ", patient " + std::to_string(i + 1));
}

TEST_F(PostfitProgramTest, StoreReadsBackAsTheFitAndCodeReproducesXbeta) {
  const TolmaRun r = run("ref", "celltype trt karno celltype*karno",
                         "store work.vfit / label='veteran fit'; code file='score.txt'; output out=stats xbeta=xb;");
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit f = fit();

  rt::FitStoreContents store;
  ASSERT_EQ(rt::read_fit_store(folder_.file("vfit.tolmafit"), &store), "");
  EXPECT_EQ(store.label, "veteran fit");
  ASSERT_EQ(store.groups.size(), 1u);
  const rt::StoredGroup& g = store.groups[0];
  ASSERT_EQ(g.parameters, f.names);
  const size_t p = f.names.size();
  ASSERT_EQ(g.covariance.size(), p * (p + 1) / 2);
  for (size_t i = 0; i < p; ++i) {
    expect_close(g.estimates[i], f.beta[i], 1e-15, f.names[i]);
    for (size_t j = 0; j <= i; ++j) expect_close(g.covariance[i * (i + 1) / 2 + j], f.cov[i][j], 1e-15, f.names[i]);
  }
  // The bordered crossproduct sum of (1, x)(1, x)' over the patients, x the
  // reference-coded design row, and the mean of each numeric variable.
  const Table data = read_table(test_data("veteran.csv"));
  const std::vector<std::string> cells = {"adeno", "large", "smallcell"};
  std::vector<double> sums((p + 1) * (p + 2) / 2, 0.0);
  double karno_sum = 0;
  for (size_t r = 0; r < data.rows.size(); ++r) {
    const double karno = data.number(r, "karno");
    std::vector<double> x = {1};
    for (const std::string& c : cells) x.push_back(data.text(r, "celltype") == c);
    x.push_back(data.number(r, "trt") == 1);
    x.push_back(karno);
    for (const std::string& c : cells) x.push_back((data.text(r, "celltype") == c) * karno);
    for (size_t i = 0; i <= p; ++i)
      for (size_t j = 0; j <= i; ++j) sums[i * (i + 1) / 2 + j] += x[i] * x[j];
    karno_sum += karno;
  }
  ASSERT_EQ(g.crossproducts.size(), sums.size());
  for (size_t k = 0; k < sums.size(); ++k) EXPECT_EQ(g.crossproducts[k], sums[k]) << "crossproduct " << k;
  // Under reference coding no column leans on another.
  for (size_t i = 0; i < p; ++i)
    for (size_t j = 0; j < p; ++j) EXPECT_EQ(g.dependencies[i * p + j], i == j ? 1 : 0);
  ASSERT_EQ(g.variables, (std::vector<std::string>{"karno"}));
  expect_close(g.means[0], karno_sum / static_cast<double>(data.rows.size()), kSameNumbers, "karno mean");
  EXPECT_EQ(g.weighted_means[0], g.means[0]);

  expect_code_gives_xbeta(folder_, "score.txt", "STATS.csv", data);
  // Under less-than-full-rank coding, with a CLASS effect crossed with a
  // covariate, the code gives the same linear predictor as OUTPUT.
  const TolmaRun glm = run("glm", "celltype trt celltype*karno", "code file='glm.txt'; output out=glmstats xbeta=xb;");
  ASSERT_EQ(glm.status, 0) << glm.log;
  expect_code_gives_xbeta(folder_, "glm.txt", "GLMSTATS.csv", data);
}

// Under VALIDVARNAME=ANY a name need not be a plain name, and names are
// text the code must hold safely: a name with a blank, one that would close
// the comment above its term and leave a statement of its own, one with a
// quote, and a CLASS level with a quote. The code reads back through tolma's
// own reader and compiler and gives OUTPUT's XBETA for every row.
TEST_F(PostfitProgramTest, CodeWritesAnyNameSoThatItReadsBackAndScoresTheSame) {
  const char* const kNames[] = {"my var", "a*/ XBETA = 99; /*b", "o'cell"};
  std::string data = std::string("time,status,") + kNames[0] + "," + kNames[1] + "," + kNames[2] + "\n";
  const char* const kLevels[] = {"a", "b", "c'x"};
  for (int i = 0; i < 60; ++i)
    data += std::to_string(1 + (i * 37) % 53) + "," + std::to_string(i % 5 == 0 ? 0 : 1) + "," +
            std::to_string(((i * 7) % 11) / 10.0 - 0.5) + "," + std::to_string(((i * 5) % 13) / 6.0 - 1.0) + "," +
            kLevels[(i * 3 + i / 7) % 3] + "\n";
  folder_.write("names.csv", data);
  const TolmaRun r = run_tolma_program(folder_,
                                       "options validvarname=any;\n"
                                       "proc tolma data=names;\n"
                                       "  class 'o''cell'n;\n"
                                       "  model time*status(0) = 'my var'n 'a*/ XBETA = 99; /*b'n 'o''cell'n;\n"
                                       "  code file='names.txt';\n"
                                       "  output out=namestats xbeta=xb;\n"
                                       "run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  const std::string code = folder_.read("names.txt");
  EXPECT_NE(code.find("* 'my var'n;"), std::string::npos) << code;
  EXPECT_NE(code.find("if 'o''cell'n = 'c''x' then"), std::string::npos) << code;
  const Table rows = read_table(folder_.file("names.csv"));
  const std::vector<double> xbeta = scored_xbeta(
      code, rows, {{kNames[0], 3, false, 8}, {kNames[1], 4, false, 8}, {kNames[2], 5, true, 3}});
  const Table stats = read_table(folder_.file("NAMESTATS.csv"));
  ASSERT_EQ(xbeta.size(), rows.rows.size());
  ASSERT_EQ(stats.rows.size(), rows.rows.size());
  for (size_t i = 0; i < rows.rows.size(); ++i)
    expect_close(xbeta[i], stats.number(i, "xb"), 1e-13, "row " + std::to_string(i + 1));
}

// With both covariance kinds (COVS COVM) the statements use the robust
// one, and the store keeps it with the model-based one beside it: each
// gives back the standard errors of its own table of estimates.
TEST_F(PostfitProgramTest, BothCovarianceKindsAreStoredAndTheRobustOneIsUsed) {
  const TolmaRun r = run_tolma_program(folder_, "proc tolma data=veteran covs covm; model time*status(0) = karno age;"
                                                "estimate 'karno' karno 1; store both;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("not in the runtime's catalogue"), std::string::npos) << r.log;
  rt::FitStoreContents store;
  ASSERT_EQ(rt::read_fit_store(folder_.file("both.tolmafit"), &store), "");
  const rt::StoredGroup& g = store.groups.at(0);
  const Table model_based = r.table("ParmEst1"), robust = r.table("ParmEst2");
  for (size_t i = 0; i < 2; ++i) {
    const size_t d = i * (i + 1) / 2 + i;
    expect_close(std::sqrt(g.covariance.at(d)), robust.number(i, "StdErr"), kSameNumbers, g.parameters[i]);
    expect_close(std::sqrt(g.model_based.at(d)), model_based.number(i, "StdErr"), kSameNumbers, g.parameters[i]);
  }
  expect_close(r.table("Estimates").number(0, "StdErr"), robust.number(0, "StdErr"), kSameNumbers, "karno");
}

// Under selection the store holds each BY group's final model only: its
// parameters are those of the group's printed estimates, the columns of the
// dropped effects left out. Under less-than-full-rank coding a Cox model's
// linear predictor does not fix the level of the CLASS columns: the
// general form of the estimable functions makes each of the first three
// cell types' rows lean on the last (their coefficients sum to 0 in any
// estimable function), whose own row takes no part.
TEST_F(PostfitProgramTest, StoreHoldsEachGroupsFinalModelAndItsEstimableFunctions) {
  const TolmaRun r = run_tolma_program(
      folder_, "proc tolma data=veteran; by trt; class celltype / param=glm;"
               "model time*status(0) = celltype karno age diagtime / selection=backward ties=breslow;"
               "store bytrt / label='by trt';");
  ASSERT_EQ(r.status, 0) << r.log;
  rt::FitStoreContents store;
  ASSERT_EQ(rt::read_fit_store(folder_.file("bytrt.tolmafit"), &store), "");
  ASSERT_EQ(store.groups.size(), 2u);
  const std::vector<std::string> kept = {"celltypeadeno", "celltypelarge", "celltypesmallcell", "celltypesquamous",
                                         "karno"};
  for (size_t g = 0; g < 2; ++g) {
    const rt::StoredGroup& group = store.groups[g];
    EXPECT_EQ(group.by_line, "trt=" + std::to_string(g + 1));
    ASSERT_EQ(group.parameters, kept);
    const Table pe = r.table(g == 0 ? "ParameterEstimates" : "ParameterEstimates_2");
    for (size_t i = 0; i < pe.rows.size(); ++i) {
      const std::string name = pe.text(i, "Parameter") + (pe.text(i, "ClassVal1") == "" ? "" : pe.text(i, "ClassVal1"));
      const size_t k = static_cast<size_t>(std::find(kept.begin(), kept.end(), name) - kept.begin());
      ASSERT_LT(k, kept.size()) << name;
      if (pe.text(i, "Estimate") != ".") expect_close(group.estimates[k], pe.number(i, "Estimate"), kSameNumbers, name);
    }
    const std::vector<double> general = {1, 0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(group.dependencies.size(), general.size());
    for (size_t k = 0; k < general.size(); ++k) EXPECT_NEAR(group.dependencies[k], general[k], 1e-12) << k;
  }
}

// The reader refuses what is not a whole store of its version.
TEST_F(PostfitProgramTest, TheStoreReaderRefusesFilesThatAreNotWholeStores) {
  const std::string head = "TOLMA FIT STORE 3\nlabel x\ngroup\nby \nstatistics 0\nparameters 1\nparameter a\n";
  const std::string body = "covariance 2\ncrossproducts 3 1 1\ndependencies 1\nvariables 0\nend group\n";
  // A Bayesian group: its draws in place of the estimates and covariance.
  const std::string sample = "crossproducts 3 1 1\ndependencies 1\nvariables 0\ndraws 2\ndraw 0.5\n";
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {head + "estimates 0.5\n" + body + "end store\n", ""},
      {head + sample + "draw 0.25\nend group\nend store\n", ""},
      {"TOLMA FIT STORE 2\n", "not a fit store of version 3"},
      {head + sample + "draw 0.25 1\nend group\nend store\n", "draws do not match"},
      {head + sample + "end group\nend store\n", "other counts of lines"},
      {head + "estimates 0.5\n" + body, "ends before"},
      {head + "estimates 0.5 1\n" + body + "end store\n", "estimates do not match"},
      {head + "estimates x\n" + body + "end store\n", "a number cannot be read"},
      {head + "estimates 0.5\nparameter b\n" + body + "end store\n", "other counts of lines"},
  };
  for (const Case& c : cases) {
    std::ofstream(folder_.file("case.tolmafit")) << c.text;
    rt::FitStoreContents store;
    const std::string why = rt::read_fit_store(folder_.file("case.tolmafit"), &store);
    if (*c.reason == 0)
      EXPECT_EQ(why, "") << c.text;
    else
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// A file name that would leave its folder is refused; a file that cannot be
// written (a folder stands at its path) is an error naming it. Either way
// the step ends with an error and nothing lands outside the folder.
TEST_F(PostfitProgramTest, FilesThatCannotBeWrittenWhereTheyBelongEndTheStepWithAnError) {
  std::filesystem::create_directory(folder_.file("taken.tolmafit"));
  std::filesystem::create_directory(folder_.file("taken.txt"));
  struct Case {
    const char* statement;
    const char* message;
  };
  for (const Case& c : {Case{"code file='../escape.txt';", "CODE: ../escape.txt cannot name its file"},
                        Case{"code file='sub/escape.txt';", "CODE: sub/escape.txt cannot name its file"},
                        Case{"store taken;", "The fit store"},
                        Case{"code file='taken.txt';", "The scoring code file"}}) {
    const TolmaRun r = run("ref", "celltype karno", c.statement);
    EXPECT_EQ(r.status, 2) << c.statement;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.file("../escape.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.file("taken.tolmafit")));
}

}  // namespace

// What cannot be computed follows one rule in ESTIMATE, LSMEANS AT=,
// CONTRAST and HAZARDRATIO UNITS= alike: a statistic beyond the largest
// double is missing, with everything derived from it, and a note names the
// row. With karno's coefficient b near -0.03 and its variance near 3e-5,
// 1e308 b is a number but 1e616 Var(b) is not: the estimate (and its
// exponential, which underflows to 0) stays, the standard error, the test
// and the limits go. A test value of 1e308 loses the z test and its p-value
// but not the limits; 1e10 b / 1e-300 loses the estimate itself, and with
// it everything, and so does a sum of two means each weighted by 1e308 (a
// mean held at 1e308 is itself a number, its trt levels' rows averaged
// share by share). A joint test over a row that cannot be computed is not
// made. None of them is an error of the step.
TEST_F(PostfitProgramTest, StatisticsBeyondTheLargestDoubleAreMissingWithWhatDerivesFromThemAndNoted) {
  struct Case {
    const char* statement;
    const char* table;
    size_t row;
    std::vector<const char*> present, missing;
    const char* note;
  };
  const std::vector<const char*> every = {"Estimate", "StdErr", "zValue", "Probz", "Lower", "Upper",
                                          "ExpEstimate", "LowerExp", "UpperExp"};
  const Case cases[] = {
      {"estimate 'huge' karno 1e308 / cl exp;", "Estimates", 0, {"Estimate", "ExpEstimate"},
       {"StdErr", "zValue", "Probz", "Lower", "Upper", "LowerExp", "UpperExp"}, "ESTIMATE: huge: "},
      {"estimate 'tested' karno 1 / testvalue=1e308 cl;", "Estimates", 0, {"Estimate", "StdErr", "Lower", "Upper"},
       {"zValue", "Probz"}, "ESTIMATE: tested: "},
      {"estimate 'divided' karno 1e10 / divisor=1e-300 cl exp;", "Estimates", 0, {}, every, "ESTIMATE: divided: "},
      {"estimate 'huge' karno 1e300, 'plain' karno 1 / joint;", "JointTest", 0, {"NumDF"}, {"ChiSq", "ProbChiSq"},
       "ESTIMATE: the joint test: "},
      {"estimate 'huge' karno 1e300, 'plain' karno 1 / joint;", "Estimates", 1, {"Estimate", "StdErr", "zValue", "Probz"},
       {}, "ESTIMATE: huge: "},
      {"lsmeans celltype / at karno=1e308 cl;", "LSMeans", 0, {"Estimate"},
       {"StdErr", "zValue", "Probz", "Lower", "Upper"}, "LSMEANS: adeno: "},
      {"lsmestimate celltype 'sum' 1e308 1e308;", "LSMEstimates", 0, {}, {"Estimate", "StdErr", "zValue", "Probz"},
       "LSMESTIMATE: sum: "},
      {"contrast 'huge' karno 1e308 / estimate=both;", "ContrastTest", 0, {}, {"WaldChiSq", "ProbChiSq"},
       "CONTRAST: huge: "},
      {"contrast 'huge' karno 1e308 / estimate=both;", "ContrastEstimate", 0, {"Estimate"},
       {"StdErr", "LowerLimit", "UpperLimit", "WaldChiSq", "ProbChiSq"}, "CONTRAST: huge: "},
      {"contrast 'huge' karno 1e308 / estimate=both;", "ContrastEstimate", 1, {"Estimate"},
       {"StdErr", "LowerLimit", "UpperLimit"}, "CONTRAST: huge: "},
      {"hazardratio 'huge' karno / units=1e308;", "HazardRatios", 0, {"HazardRatio"}, {"WaldLower", "WaldUpper"},
       "HAZARDRATIO: karno Unit=1e+308: "},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_.file("tables"));
    const TolmaRun r = run("ref", "celltype karno", c.statement);
    const std::string what = std::string(c.statement) + " " + c.table + " row " + std::to_string(c.row);
    ASSERT_EQ(r.status, 0) << what << "\n" << r.log;
    EXPECT_NE(r.log.find(std::string("NOTE: ") + c.note + "a statistic is beyond the largest number"),
              std::string::npos)
        << what << "\n" << r.log;
    EXPECT_EQ(r.log.find("linearly dependent"), std::string::npos) << what << "\n" << r.log;
    const Table t = r.table(c.table);
    for (const char* column : c.present) EXPECT_NE(t.text(c.row, column), ".") << what << " " << column;
    for (const char* column : c.missing) EXPECT_EQ(t.text(c.row, column), ".") << what << " " << column;
  }
}

// DIVISOR=0 divides no row: the statement is refused, and the step ends
// with it before a group is fitted.
TEST_F(PostfitProgramTest, DivisorZeroIsRefused) {
  for (const char* statement : {"estimate 'a' karno 1, 'b' karno 2 / divisor=1 0;",
                                "lsmestimate celltype 'a' 1 -1 0 0, 'b' 0 1 -1 0 / divisor=0;"}) {
    std::filesystem::remove_all(folder_.file("tables"));
    const TolmaRun r = run("ref", "celltype karno", statement);
    EXPECT_EQ(r.status, 2) << statement;
    const std::string refused = std::string("ERROR: ") + (statement[0] == 'e' ? "ESTIMATE: b" : "LSMESTIMATE: a") +
                                ": DIVISOR=0 cannot divide the row; the statement is refused.";
    EXPECT_NE(r.log.find(refused), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("ParameterEstimates")) << statement;
  }
}
