// TEST, CONTRAST and OUTEST= through whole steps of tolma on the veteran
// data (137 patients, CLASS celltype with four levels).
//
// The Wald forms are recomputed here from the estimates and covariance
// that OUTEST= writes (checked equal to the printed tables), and compared
// with reference values computed once with R's survival package
// (coxph, ties="breslow", eps=1e-14):
//   model trt karno celltype, celltype's reference squamous:
//     L = b_trt - b_karno:          estimate 0.288424937219676, chi-square 2.06122480409811
//     L = b_adeno - b_large:        estimate 0.754714037079126, chi-square 6.39307011512746
//     L = (b_adeno; b_large - b_smallcell): chi-square 17.0687483612335 on 2 DF
//   under EFFECT coding the same differences give the same values, and the
//   rows (b_adeno; b_large - b_smallcell) of its columns 11.1378650444836;
//   the model refitted under b_adeno = b_large (its adeno and large columns
//   summed into one): log L -478.827913515895 against -475.676002128641,
//   LR 6.3038227745094; the full model's score statistic at that fit
//   6.60068215847356.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/outest_fit.h"
#include "support/tolma_program.h"

namespace {

// The standard normal quantile of 0.975.
constexpr double kZ975 = 1.959963984540054;

double relative(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

class InferenceProgramTest : public ::testing::Test {
 protected:
  InferenceProgramTest() { std::filesystem::copy_file(test_data("veteran.csv"), folder_.file("veteran.csv")); }

  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }
  Table outest() const { return read_table(folder_.file("EST.csv")); }

  ScratchFolder folder_;
};

std::string program(const char* coding, const std::string& statements) {
  return std::string("proc tolma data=veteran outest=est covout; class celltype / param=") + coding +
         "; model time*status(0) = trt karno celltype / type3(none) ties=breslow gconv=1e-16 covb; " + statements +
         " run;";
}

TEST_F(InferenceProgramTest, WaldFormsAreTheFitsLBetaAndLVL) {
  struct Coding {
    const char* name;
    double two_rows;  // the reference chi-square of the two-row contrast in this coding
  };
  const std::vector<std::pair<std::string, double>> adeno_large = {{"celltypeadeno", 1}, {"celltypelarge", -1}};
  for (const Coding& coding : {Coding{"ref", 17.0687483612335}, Coding{"effect", 11.1378650444836}}) {
    const TolmaRun r = run(program(coding.name,
                                   "contrast 'adeno vs large' celltype 1 -1 0 / estimate=both; "
                                   "contrast 'two rows' celltype 1 0 0, celltype 0 1 -1; "
                                   "test trt = karno;"));
    ASSERT_EQ(r.status, 0) << r.log;
    const OutestFit fit = read_fit(outest(), 0);
    const Table tests = r.table("ContrastTest"), estimates = r.table("ContrastEstimate"), test = r.table("TestStmts");

    // adeno against large: one row.
    const double e = fit.estimates({adeno_large})[0];
    const double v = fit.covariance(adeno_large, adeno_large);
    const size_t parm = 0, exp_row = 1;
    EXPECT_EQ(estimates.text(parm, "Type"), "PARM");
    EXPECT_NEAR(estimates.number(parm, "Estimate"), e, 1e-12);
    EXPECT_NEAR(estimates.number(parm, "StdErr"), std::sqrt(v), 1e-12);
    EXPECT_NEAR(estimates.number(parm, "LowerLimit"), e - kZ975 * std::sqrt(v), 1e-12);
    EXPECT_NEAR(estimates.number(parm, "UpperLimit"), e + kZ975 * std::sqrt(v), 1e-12);
    EXPECT_NEAR(estimates.number(exp_row, "Estimate"), std::exp(e), 1e-12);
    EXPECT_NEAR(estimates.number(exp_row, "StdErr"), std::sqrt(v) * std::exp(e), 1e-12);
    EXPECT_NEAR(estimates.number(exp_row, "LowerLimit"), std::exp(e - kZ975 * std::sqrt(v)), 1e-12);
    const size_t first = tests.row_of("adeno vs large");
    EXPECT_NEAR(tests.number(first, "WaldChiSq"), e * e / v, 1e-10);
    EXPECT_EQ(tests.number(first, "DF"), 1);
    EXPECT_LT(relative(tests.number(first, "WaldChiSq"), 6.39307011512746), 1e-6);
    EXPECT_LT(relative(e, 0.754714037079126), 1e-6);

    // Two rows: (L beta)' (L V L')^-1 (L beta).
    const std::vector<std::pair<std::string, double>> r1 = {{"celltypeadeno", 1}},
                                                      r2 = {{"celltypelarge", 1}, {"celltypesmallcell", -1}};
    const std::vector<double> l = fit.estimates({r1, r2});
    const double a = fit.covariance(r1, r1), b = fit.covariance(r1, r2), d = fit.covariance(r2, r2);
    const double chi = (d * l[0] * l[0] - 2 * b * l[0] * l[1] + a * l[1] * l[1]) / (a * d - b * b);
    const size_t second = tests.row_of("two rows");
    EXPECT_NEAR(tests.number(second, "WaldChiSq"), chi, 1e-9);
    EXPECT_EQ(tests.number(second, "DF"), 2);
    EXPECT_LT(relative(chi, coding.two_rows), 1e-6);

    // TEST trt = karno.
    const std::vector<std::pair<std::string, double>> equal = {{"trt", 1}, {"karno", -1}};
    const double t = fit.estimates({equal})[0];
    EXPECT_NEAR(test.number(0, "WaldChiSq"), t * t / fit.covariance(equal, equal), 1e-10);
    EXPECT_LT(relative(test.number(0, "WaldChiSq"), 2.06122480409811), 1e-6);
    EXPECT_EQ(test.number(0, "DF"), 1);
  }
}


TEST_F(InferenceProgramTest, LessThanFullRankContrastsAreTestedOnlyWhenEstimable) {
  const TolmaRun r = run(
      "proc tolma data=veteran; class celltype / param=glm; "
      "model time*status(0) = trt karno celltype / type3(none) ties=breslow gconv=1e-16; "
      "contrast 'adeno vs large' celltype 1 -1 0 0; contrast 'adeno alone' celltype 1 0 0 0 / estimate=parm; run;");
  ASSERT_EQ(r.status, 1) << r.log;  // the refused contrast is a warning
  EXPECT_NE(r.log.find("Contrast adeno alone is not estimable"), std::string::npos) << r.log;
  EXPECT_NE(r.listing.find("Contrast adeno alone is not estimable"), std::string::npos);
  const Table tests = r.table("ContrastTest");
  EXPECT_LT(relative(tests.number(tests.row_of("adeno vs large"), "WaldChiSq"), 6.39307011512746), 1e-6);
  const size_t refused = tests.row_of("adeno alone");
  EXPECT_EQ(tests.number(refused, "DF"), 0);
  EXPECT_EQ(tests.text(refused, "WaldChiSq"), ".");
  EXPECT_EQ(r.table("ContrastEstimate").text(0, "Estimate"), ".A");
}

TEST_F(InferenceProgramTest, DependentAndDegenerateRowsReportWhatWasTested) {
  const TolmaRun r = run(program("ref",
                                 "contrast 'twice' celltype 1 0 0, celltype 2 0 0; "
                                 "contrast 'nothing' trt 0; "
                                 "contrast 'tiny' trt 1e-7 / estimate=parm; "
                                 "test trt = karno, trt = karno; "
                                 "test trt = trt;"));
  ASSERT_EQ(r.status, 1) << r.log;
  const OutestFit fit = read_fit(outest(), 0);
  const Table tests = r.table("ContrastTest");
  // Two proportional rows: the test of one, on 1 DF, with a warning.
  const size_t twice = tests.row_of("twice");
  const double b = fit.beta[fit.index("celltypeadeno")], v = fit.cov[fit.index("celltypeadeno")][fit.index("celltypeadeno")];
  EXPECT_EQ(tests.number(twice, "DF"), 1);
  EXPECT_NEAR(tests.number(twice, "WaldChiSq"), b * b / v, 1e-9);
  EXPECT_NE(r.log.find("The rows of contrast twice are linearly dependent"), std::string::npos);
  // A zero row tests nothing: no statistic rather than a chi-square of 0.
  EXPECT_EQ(tests.number(tests.row_of("nothing"), "DF"), 0);
  EXPECT_EQ(tests.text(tests.row_of("nothing"), "WaldChiSq"), ".");
  // A tiny variance: the standard error is its square root, with no test.
  const Table estimates = r.table("ContrastEstimate");
  const double se = std::sqrt(fit.cov[fit.index("trt")][fit.index("trt")]);
  EXPECT_NEAR(estimates.number(0, "StdErr"), 1e-7 * se, 1e-7 * se * 1e-9);
  EXPECT_EQ(estimates.text(0, "WaldChiSq"), ".");
  EXPECT_EQ(estimates.text(0, "LowerLimit"), ".");
  // TEST with the same equation twice reports the rank it used; x = x has
  // none.
  const Table test = r.table("TestStmts");
  EXPECT_EQ(test.text(0, "Status"), "*");
  EXPECT_EQ(test.number(0, "DF"), 1);
  EXPECT_LT(relative(test.number(0, "WaldChiSq"), 2.06122480409811), 1e-6);
  EXPECT_EQ(test.text(1, "Status"), "*");
  EXPECT_EQ(test.number(1, "DF"), 0);
  EXPECT_EQ(test.text(1, "WaldChiSq"), ".");
}

TEST_F(InferenceProgramTest, TestEquationsConstantsAndAverages) {
  const TolmaRun r = run(program("ref",
                                 "test 2*trt = 1; "
                                 "both: test trt, karno / average e;"));
  ASSERT_EQ(r.status, 0) << r.log;
  const OutestFit fit = read_fit(outest(), 0);
  const size_t trt = fit.index("trt"), karno = fit.index("karno");
  const double b1 = fit.beta[trt], b2 = fit.beta[karno];
  const double v11 = fit.cov[trt][trt], v12 = fit.cov[trt][karno], v22 = fit.cov[karno][karno];
  // 2 b1 - 1 = 0: (2 b1 - 1)^2 / (4 v11).
  // Each statement has a table of its own once one of them shows details.
  const Table first = r.table("OneTestStmt");
  EXPECT_NEAR(first.number(0, "WaldChiSq"), (2 * b1 - 1) * (2 * b1 - 1) / (4 * v11), 1e-9);
  // b1 = b2 = 0 jointly: b' V^-1 b.
  const Table second = r.table("OneTestStmt_2");
  const double det = v11 * v22 - v12 * v12;
  EXPECT_NEAR(second.number(0, "WaldChiSq"), (v22 * b1 * b1 - 2 * v12 * b1 * b2 + v11 * b2 * b2) / det, 1e-9);
  EXPECT_EQ(second.number(0, "DF"), 2);
  // The minimum-variance average of b1 and b2: weights V^-1 1 / (1'V^-1 1).
  const double w1 = (v22 - v12) / (v11 + v22 - 2 * v12), w2 = 1 - w1;
  const Table average = r.table("TestAverage");
  EXPECT_NEAR(average.number(0, "Estimate"), w1 * b1 + w2 * b2, 1e-12);
  EXPECT_NEAR(average.number(0, "StdErr"), std::sqrt(w1 * w1 * v11 + 2 * w1 * w2 * v12 + w2 * w2 * v22), 1e-12);
  const Table coefficients = r.table("TestCoeff");
  EXPECT_NEAR(coefficients.number(0, "Average"), w1, 1e-12);
  EXPECT_EQ(coefficients.text(0, "Parameter"), "trt");
  EXPECT_EQ(coefficients.text(5, "Parameter"), "CONSTANT");

  // A name that is no parameter ends the step, naming the statement's
  // label when it has one.
  const struct {
    const char* statement;
    const char* message;
  } unknown[] = {{"test trt = nothere;", "nothere in a TEST statement is not a parameter of the model"},
                 {"mine: test nothere = 1;", "nothere in the TEST statement mine is not a parameter of the model"}};
  for (const auto& c : unknown) {
    const TolmaRun bad = run(program("ref", c.statement));
    EXPECT_EQ(bad.status, 2) << c.statement;
    EXPECT_NE(bad.log.find(c.message), std::string::npos) << bad.log;
  }
}

// Chained equals signs: a = b = c is the rows a - b and b - c, and every
// link of a longer chain adds a row, the terms between two equals signs
// counting on both of its rows with their own signs. The rows (E) are
// checked one by one; the statistics against R (tools/
// test_chained_equations_reference.R: the Wald form of the same rows from
// coxph's coefficients and variance), to 1e-6 relative.
TEST_F(InferenceProgramTest, ChainedEquationsAreTestedJointly) {
  const TolmaRun r = run(program("ref",
                                 "test trt = karno = celltypeadeno / e; "
                                 "test trt - karno = -celltypeadeno = 0.5 = 2*celltypelarge, celltypesmallcell / e;"));
  ASSERT_EQ(r.status, 0) << r.log;
  const struct {
    const char* table;
    const char* test;
    std::vector<std::vector<double>> rows;  // per row: trt, karno, adeno, large, smallcell, the constant
    double chi_square;
  } cases[] = {
      {"TestCoeff", "OneTestStmt", {{1, -1, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 0}}, 18.039316561808},
      {"TestCoeff_2",
       "OneTestStmt_2",
       {{1, -1, 1, 0, 0, 0}, {0, 0, -1, 0, 0, -0.5}, {0, 0, 0, -2, 0, 0.5}, {0, 0, 0, 0, 1, 0}},
       38.6499126860229},
  };
  const char* parameters[] = {"trt", "karno", "celltypeadeno", "celltypelarge", "celltypesmallcell", "CONSTANT"};
  for (const auto& c : cases) {
    const Table coefficients = r.table(c.table);
    for (size_t row = 0; row < c.rows.size(); ++row)
      for (size_t j = 0; j < 6; ++j)
        EXPECT_EQ(coefficients.number(coefficients.row_of(parameters[j]), "Row" + std::to_string(row + 1)),
                  c.rows[row][j])
            << c.table << " row " << row + 1 << " " << parameters[j];
    const Table test = r.table(c.test);
    EXPECT_EQ(test.number(0, "DF"), static_cast<double>(c.rows.size())) << c.test;
    EXPECT_LT(relative(test.number(0, "WaldChiSq"), c.chi_square), 1e-6) << c.test;
  }
}

// OUTEST= with COVOUT holds, per BY group, the printed estimates and the
// printed covariance matrix exactly; a parameter a group lacks is missing.
TEST_F(InferenceProgramTest, OutestRowsAreThePrintedTablesOfEachGroup) {
  const TolmaRun r = run(
      "proc tolma data=veteran outest=est covout; by trt; class celltype; "
      "model time*status(0) = karno celltype / type3(none) ties=breslow covb; "
      "contrast 'c' celltype 1 -1 0, celltype 0 0 1 / e; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  // The second group's contrast has the first group's rows.
  const Table rows1 = r.table("ContrastCoeff"), rows2 = r.table("ContrastCoeff_2");
  EXPECT_EQ(rows1.rows, rows2.rows);
  EXPECT_EQ(rows1.number(rows1.row_of("celltypelarge"), "Row1"), -1);
  const Table est = outest();
  ASSERT_EQ(est.rows.size(), 10U);
  for (size_t group = 0; group < 2; ++group) {
    const std::string suffix = group == 0 ? "" : "_2";
    const Table estimates = r.table("ParameterEstimates" + suffix), covb = r.table("CovB" + suffix);
    const size_t first = 5 * group;
    EXPECT_EQ(est.text(first, "trt"), group == 0 ? "1" : "2");
    EXPECT_EQ(est.text(first, "_TYPE_"), "PARMS");
    EXPECT_EQ(est.text(first, "_NAME_"), "time");
    EXPECT_EQ(est.text(first, "_STATUS_"), "0 Converged");
    const OutestFit fit = read_fit(est, first);
    for (size_t k = 0; k < fit.names.size(); ++k) {
      EXPECT_EQ(est.text(first + 1 + k, "_TYPE_"), "COV");
      EXPECT_EQ(fit.beta[k], estimates.number(k, "Estimate")) << fit.names[k];
      for (size_t l = 0; l < fit.names.size(); ++l)
        EXPECT_EQ(fit.cov[k][l], covb.number(covb.row_of(fit.names[k]), fit.names[l]));
    }
  }

  // Both covariance kinds: the model-based rows (COVM), then the sandwich
  // rows (COVS), each equal to its printed matrix.
  const TolmaRun both = run(
      "proc tolma data=veteran outest=est covout covm covs; class celltype; "
      "model time*status(0) = karno celltype / type3(none) ties=breslow covb; run;");
  ASSERT_EQ(both.status, 0) << both.log;
  const Table kinds = outest();
  ASSERT_EQ(kinds.rows.size(), 9U);
  for (size_t kind = 0; kind < 2; ++kind) {
    const Table covb = both.table(kind == 0 ? "CovB" : "CovB_2");
    for (size_t k = 0; k < 4; ++k) {
      const size_t row = 1 + 4 * kind + k;
      EXPECT_EQ(kinds.text(row, "_TYPE_"), kind == 0 ? "COVM" : "COVS");
      const std::string& name = kinds.text(row, "_NAME_");
      for (const char* other : {"karno", "celltypeadeno", "celltypelarge", "celltypesmallcell"})
        EXPECT_EQ(kinds.number(row, other), covb.number(covb.row_of(name), other)) << name << " " << other;
    }
  }

  // Group 2 has no level c: its parameter is missing in every row.
  folder_.write("levels.csv",
                "g,c,x,t,d\n"
                "1,a,0.5,5,1\n1,b,1.2,8,1\n1,c,-0.3,3,1\n1,a,2.0,9,0\n1,b,-1.1,2,1\n1,c,0.7,7,1\n1,a,1.5,4,1\n1,b,0.1,6,1\n"
                "1,c,-0.8,10,0\n1,a,0.3,1,1\n"
                "2,a,0.9,6,1\n2,b,-0.4,3,1\n2,a,1.7,9,1\n2,b,0.2,2,0\n2,a,-1.3,5,1\n2,b,0.6,8,1\n2,a,0.0,4,1\n"
                "2,b,1.1,7,1\n");
  const TolmaRun levels = run(
      "proc tolma data=levels outest=est covout; by g; class c; model t*d(0) = x c / type3(none); run;");
  ASSERT_EQ(levels.status, 0) << levels.log;
  const Table by_level = outest();
  ASSERT_EQ(by_level.rows.size(), 4U + 3U);
  EXPECT_EQ(by_level.columns, (std::vector<std::string>{"g", "_TIES_", "_TYPE_", "_STATUS_", "_NAME_", "x", "ca",
                                                        "cb", "_LNLIKE_"}));
  for (size_t row = 4; row < 7; ++row) EXPECT_EQ(by_level.text(row, "cb"), ".") << row;
  EXPECT_NE(by_level.text(4, "ca"), ".");
}


TEST_F(InferenceProgramTest, LikelihoodRatioAndScoreFormsAreThoseOfTheRestrictedFit) {
  for (const char* coding : {"ref", "effect"}) {
    const TolmaRun r = run(program(coding,
                                   "contrast 'adeno vs large' celltype 1 -1 0 / test(all); "
                                   "contrast 'twice' celltype 1 -1 0, celltype 2 -2 0 / test(lr score);"));
    ASSERT_EQ(r.status, 1) << r.log;  // the dependent rows of the second
    const Table tests = r.table("NewContrastTest");
    for (const char* label : {"adeno vs large", "twice"}) {
      const size_t row = tests.row_of(label);
      EXPECT_LT(relative(tests.number(row, "LRChiSq"), 6.3038227745094), 1e-6) << coding << " " << label;
      EXPECT_LT(relative(tests.number(row, "ScoreChiSq"), 6.60068215847356), 1e-6) << coding << " " << label;
      EXPECT_EQ(tests.number(row, "LRDF"), 1);
      EXPECT_EQ(tests.number(row, "ScoreDF"), 1);
      EXPECT_LT(relative(tests.number(row, "WaldChiSq"), 6.39307011512746), 1e-6);
    }
  }
  // A refit that cannot be made gives no number, and says so.
  const TolmaRun failed = run(program("ref", "contrast 'adeno vs large' celltype 1 -1 0 / test(lr); nloptions maxiter=1;"));
  ASSERT_EQ(failed.status, 1) << failed.log;
  const Table tests = failed.table("NewContrastTest");
  EXPECT_EQ(tests.text(0, "LRChiSq"), ".");
  EXPECT_EQ(tests.text(0, "ProbLRChiSq"), ".");
  EXPECT_NE(failed.log.find("statistics of contrast adeno vs large are missing"), std::string::npos) << failed.log;
}

}  // namespace
