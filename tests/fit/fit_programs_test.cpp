// Whole PROC TOLMA steps run by `tolma` on the bundled CSV data: the
// reference fits of tests/data/reference_fits.csv read back from the
// --tables CSV files, the lung example's listing, and the tables of the
// fit's options (ITPRINT, RISKLIMITS, TYPE1, COVB, CORRB, NOFIT) and of fits
// that do not converge or cannot estimate every parameter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

class FitProgramTest : public ::testing::Test {
 protected:
  // The WORK folder holds the bundled data sets and those a test writes.
  FitProgramTest() {
    for (const char* name : {"lung.csv", "veteran.csv", "ovarian.csv", "heart.csv", "heart_one_row.csv"})
      std::filesystem::copy_file(test_data(name), folder_.file(name));
  }

  // Runs the program text.
  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }

  ScratchFolder folder_;
};

struct ReferenceCase {
  const char* name;
  const char* program;  // %s: the MODEL statement's criterion
};

const ReferenceCase kCases[] = {
    {"lung_efron", "proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron%s; run;"},
    {"lung_breslow", "proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=breslow%s; run;"},
    {"lung_strata_efron", "proc tolma data=lung; model time*status(1) = age ph_ecog / ties=efron%s; strata sex; run;"},
    {"veteran_breslow", "proc tolma data=veteran; model time*status(0) = trt karno age / ties=breslow%s; run;"},
    {"ovarian_efron", "proc tolma data=ovarian; model futime*fustat(0) = age ecog_ps rx / ties=efron%s; run;"},
    // The (start, stop] records, read as per-event risk sets written out
    // by the preparation, and re-read per event time under MULTIPASS.
    {"heart_cp_efron",
     "proc tolma data=heart; model (start, stop)*event(0) = age year surgery transplant / ties=efron%s; run;"},
    {"heart_cp_efron",
     "proc tolma data=heart multipass; model (start, stop)*event(0) = age year surgery transplant / ties=efron%s; "
     "run;"},
    {"heart_cp_breslow",
     "proc tolma data=heart; model (start, stop)*event(0) = age year surgery transplant / ties=breslow%s; run;"},
    {"heart_cp_breslow",
     "proc tolma data=heart multipass; model (start, stop)*event(0) = age year surgery transplant / "
     "ties=breslow%s; run;"},
    // Entry and exit records, read by the sorted evaluators.
    {"heart_cp_efron",
     "proc tolma data=heart fast; model (start, stop)*event(0) = age year surgery transplant / ties=efron%s; run;"},
    {"heart_cp_breslow",
     "proc tolma data=heart fast; model (start, stop)*event(0) = age year surgery transplant / ties=breslow%s; "
     "run;"},
    // The same records with the start as an entry time.
    {"heart_cp_efron",
     "proc tolma data=heart; model stop*event(0) = age year surgery transplant / ties=efron entrytime=start%s; run;"},
    {"heart_cp_breslow",
     "proc tolma data=heart fast; model stop*event(0) = age year surgery transplant / ties=breslow "
     "entrytime=start%s; run;"},
    // One row per patient (tools/heart_one_row.py), the transplant computed
    // by the statements from the waiting time at every event time: 0 up to
    // and including the day of the transplant, as in the (start, stop]
    // records, whose first interval (0, w] ends on that day.
    {"heart_cp_efron",
     "proc tolma data=heart_one_row; model futime*fustat(0) = age year surgery transplant / ties=efron%s; "
     "if waittime = . or futime <= waittime then transplant = 0; else transplant = 1; run;"},
    {"heart_cp_breslow",
     "proc tolma data=heart_one_row multipass; model futime*fustat(0) = age year surgery transplant / "
     "ties=breslow%s; if waittime = . or futime <= waittime then transplant = 0; else transplant = 1; run;"},
};

std::string with_criterion(const char* program, const char* criterion) {
  std::string text = program;
  text.replace(text.find("%s"), 2, criterion);
  return text;
}

double relative(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

TEST_F(FitProgramTest, TightCriterionReproducesEveryReferenceFit) {
  const Table reference = read_table(test_data("reference_fits.csv"));
  for (const ReferenceCase& c : kCases) {
    const TolmaRun r = run(with_criterion(c.program, " gconv=1e-16"));
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.log;
    const Table estimates = r.table("ParameterEstimates");
    const Table statistics = r.table("FitStatistics");
    const Table tests = r.table("GlobalTests");
    size_t k = 0;
    for (size_t i = 0; i < reference.rows.size(); ++i) {
      if (reference.rows[i][0] != c.name) continue;
      const std::string& term = reference.rows[i][1];
      const size_t row = estimates.row_of(term);
      EXPECT_LT(relative(estimates.number(row, "Estimate"), reference.number(i, "estimate")), 1e-6) << term;
      EXPECT_LT(relative(estimates.number(row, "StdErr"), reference.number(i, "stderr")), 1e-6) << term;
      EXPECT_NEAR(estimates.number(row, "HazardRatio"), std::exp(estimates.number(row, "Estimate")), 1e-12);
      if (k++ > 0) continue;
      const size_t loglik = statistics.row_of("-2 LOG L");
      EXPECT_LT(relative(statistics.number(loglik, "WithoutCovariates"), -2 * reference.number(i, "loglik_null")),
                1e-8);
      EXPECT_LT(relative(statistics.number(loglik, "WithCovariates"), -2 * reference.number(i, "loglik")), 1e-8);
      EXPECT_LT(relative(tests.number(tests.row_of("Likelihood Ratio"), "ChiSq"), reference.number(i, "lr")), 1e-6);
      EXPECT_LT(relative(tests.number(tests.row_of("Score"), "ChiSq"), reference.number(i, "score")), 1e-6);
      EXPECT_LT(relative(tests.number(tests.row_of("Wald"), "ChiSq"), reference.number(i, "wald")), 1e-6);
    }
    EXPECT_EQ(k, estimates.rows.size()) << c.name;
  }
}

TEST_F(FitProgramTest, DefaultCriterionLandsWithinOneHundredthOfAStandardError) {
  const Table reference = read_table(test_data("reference_fits.csv"));
  for (const ReferenceCase& c : kCases) {
    const TolmaRun r = run(with_criterion(c.program, ""));
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.log;
    const Table estimates = r.table("ParameterEstimates");
    for (size_t i = 0; i < reference.rows.size(); ++i) {
      if (reference.rows[i][0] != c.name) continue;
      const size_t row = estimates.row_of(reference.rows[i][1]);
      EXPECT_LT(std::fabs(estimates.number(row, "Estimate") - reference.number(i, "estimate")),
                0.01 * reference.number(i, "stderr"))
          << c.name << " " << reference.rows[i][1];
    }
  }
}

// The lines of the listing's table titled `title`, from its header to the
// blank line after it.
std::vector<std::string> listing_table(const std::string& listing, const std::string& title) {
  std::istringstream in(listing);
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.find(title) != std::string::npos) {
      inside = true;
      std::getline(in, line);  // the blank line under the title
      continue;
    }
    if (!inside) continue;
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(FitProgramTest, TheLungExampleReadsAsAFitReport) {
  std::ifstream example(std::string(TOLMA_SOURCE_DIR) + "/examples/lung.tolma");
  const TolmaRun r = run(std::string(std::istreambuf_iterator<char>(example), std::istreambuf_iterator<char>()));
  ASSERT_EQ(r.status, 0) << r.log;
  for (const char* title : {"Convergence Status", "Model Fit Statistics", "Tests of the Global Null Hypothesis",
                            "Analysis of Maximum Likelihood Estimates"})
    EXPECT_FALSE(listing_table(r.listing, title).empty()) << title;
  // The estimates: aligned columns (every numeric cell ends where its
  // header ends), p-values as "<.0001" or four decimals, the hazard ratio
  // beside the estimate.
  const std::vector<std::string> lines = listing_table(r.listing, "Analysis of Maximum Likelihood Estimates");
  ASSERT_GE(lines.size(), 5u);
  const std::string& header = lines[0];
  EXPECT_NE(header.find("Hazard"), std::string::npos) << header;
  EXPECT_NE(r.listing.find("<.0001"), std::string::npos);
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), header.size()) << lines[i];
  // --tables carries the same numbers at full precision.
  const Table estimates = r.table("ParameterEstimates");
  for (size_t i = 2; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string name, df, shown;
    row >> name >> df >> shown;
    // The listing rounds to its last printed decimal.
    const size_t point = shown.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
    EXPECT_NEAR(std::stod(shown), estimates.number(estimates.row_of(name), "Estimate"), 0.5 * std::pow(10.0, -decimals))
        << name;
  }
}

TEST_F(FitProgramTest, OptionsAddTheirTables) {
  const TolmaRun r = run(
      "proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron itprint risklimits type1 covb corrb;"
      " run;");
  ASSERT_EQ(r.status, 0) << r.log;
  for (const char* table : {"IterHistory", "Matrix", "CovB", "CorrB", "Type1"})
    EXPECT_TRUE(r.has_table(table)) << table;
  const Table history = r.table("IterHistory");
  EXPECT_EQ(history.columns[1], "Ridge");
  EXPECT_EQ(history.number(0, "Iteration"), 0.0);
  // The limits of each hazard ratio at the default 95%.
  const Table estimates = r.table("ParameterEstimates");
  for (size_t i = 0; i < estimates.rows.size(); ++i) {
    const double x = estimates.number(i, "Estimate"), s = estimates.number(i, "StdErr");
    EXPECT_NEAR(estimates.number(i, "HRLowerCL"), std::exp(x - 1.959963984540054 * s), 1e-9);
    EXPECT_NEAR(estimates.number(i, "HRUpperCL"), std::exp(x + 1.959963984540054 * s), 1e-9);
  }
  // CovB is the square of the standard errors on its diagonal; CorrB has 1.
  const Table covb = r.table("CovB"), corrb = r.table("CorrB");
  for (size_t i = 0; i < estimates.rows.size(); ++i) {
    const double se = estimates.number(i, "StdErr");
    EXPECT_NEAR(std::stod(covb.rows[i][i + 1]), se * se, 1e-12);
    EXPECT_NEAR(std::stod(corrb.rows[i][i + 1]), 1.0, 1e-12);
  }
  // Type 1: the last row's -2 log L is the fit's.
  const Table type1 = r.table("Type1");
  const Table statistics = r.table("FitStatistics");
  EXPECT_NEAR(type1.number(type1.rows.size() - 1, "Neg2LogLike"),
              statistics.number(statistics.row_of("-2 LOG L"), "WithCovariates"), 1e-9);
}

TEST_F(FitProgramTest, NofitPrintsOnlyTheGlobalScoreTest) {
  const TolmaRun r = run("proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron nofit; run;");
  EXPECT_LE(r.status, 1) << r.log;
  EXPECT_TRUE(r.has_table("GlobalScore"));
  EXPECT_FALSE(r.has_table("ParameterEstimates"));
  const Table reference = read_table(test_data("reference_fits.csv"));
  EXPECT_LT(relative(r.table("GlobalScore").number(0, "ChiSq"), reference.number(0, "score")), 1e-9);
}

TEST_F(FitProgramTest, SeparationIsAConvergedFitWithEveryTable) {
  folder_.write("separated.csv", "time,status,x\n1,1,1\n2,1,1\n3,1,1\n4,1,0\n5,1,0\n6,0,0\n7,1,0\n");
  const TolmaRun r = run("proc tolma data=separated; model time*status(0) = x; run;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("infinite"), std::string::npos) << r.log;
  EXPECT_EQ(r.table("ConvergenceStatus").number(0, "Status"), 0.0);
  EXPECT_GT(r.table("ParameterEstimates").number(0, "Estimate"), 10.0);
  EXPECT_TRUE(r.has_table("GlobalTests"));
}

TEST_F(FitProgramTest, EveryTestCountsTheParametersEstimatedWhenTheEstimatesLoseRank) {
  // The powers of age up to 15 are estimable at beta = 0 but not all at the
  // estimates: the model is fitted again without those, with a warning,
  // and every test counts the parameters the estimates table shows.
  const TolmaRun r = run(
      "proc tolma data=lung; effect p = polynomial(age / degree=15); model time*status(1) = p; run;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("WARNING: The information matrix was singular at the estimates"), std::string::npos) << r.log;
  const Table estimates = r.table("ParameterEstimates"), tests = r.table("GlobalTests");
  double estimated = 0;
  for (size_t i = 0; i < estimates.rows.size(); ++i) {
    estimated += estimates.number(i, "DF");
    if (estimates.number(i, "DF") == 0) {
      EXPECT_EQ(estimates.number(i, "Estimate"), 0.0) << estimates.rows[i][0];
    }
  }
  EXPECT_GT(estimated, 0);
  for (size_t i = 0; i < tests.rows.size(); ++i) {
    EXPECT_EQ(tests.number(i, "DF"), estimated) << tests.rows[i][0];
    EXPECT_NE(tests.text(i, "ChiSq"), ".") << tests.rows[i][0];
  }
  const Table statistics = r.table("FitStatistics");
  EXPECT_NEAR(statistics.number(statistics.row_of("AIC"), "WithCovariates") -
                  statistics.number(statistics.row_of("-2 LOG L"), "WithCovariates"),
              2 * estimated, 1e-9);
}

TEST_F(FitProgramTest, EachType1RowCountsTheParametersItsModelEstimates) {
  // Powers of age on the first 60 rows of lung: the models made of the
  // leading effects lose parameters at their estimates as the full model
  // does, and are fitted again without them. Each Type 1 row is then the
  // model of its leading effects fitted alone (its -2 log L and its global
  // tests' DF, summed over the rows up to it): no DF counts a parameter a
  // model did not estimate, none is negative.
  std::ifstream lung(test_data("lung.csv"));
  std::ostringstream first_rows;
  std::string line;
  for (int k = 0; k <= 60 && std::getline(lung, line); ++k) first_rows << line << '\n';
  folder_.write("lung60.csv", first_rows.str());
  const std::string powers =
      "array a{19} a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18 a19 a20; "
      "do k = 1 to 19; a{k} = age**(k+1); end;";
  const std::vector<std::string> effects = {"age", "a2",  "a3",  "a4",  "a5",  "a6",  "a7",  "a8",  "a9",  "a10",
                                           "a11", "a12", "a13", "a14", "a15", "a16", "a17", "a18", "a19", "a20"};
  std::ostringstream program, model;
  for (const std::string& effect : effects) {
    model << ' ' << effect;
    program << "proc tolma data=lung60; model time*status(1) =" << model.str() << "; " << powers << " run;\n";
  }
  program << "proc tolma data=lung60; model time*status(1) =" << model.str() << " / type1; " << powers << " run;\n";
  const TolmaRun r = run(program.str());
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("WARNING: The information matrix of the Type 1 model that ends with"), std::string::npos)
      << r.log;
  const Table type1 = r.table("Type1");
  ASSERT_EQ(type1.rows.size(), effects.size() + 1);
  double degrees = 0;
  for (size_t k = 0; k < effects.size(); ++k) {
    // The k-th step's tables: FitStatistics, FitStatistics_2, ...
    std::ostringstream suffix;
    if (k > 0) suffix << '_' << k + 1;
    const Table statistics = r.table("FitStatistics" + suffix.str()), tests = r.table("GlobalTests" + suffix.str());
    const size_t row = type1.row_of(effects[k]);
    EXPECT_NEAR(type1.number(row, "Neg2LogLike"), statistics.number(statistics.row_of("-2 LOG L"), "WithCovariates"),
                1e-9)
        << effects[k];
    EXPECT_GE(type1.number(row, "DF"), 0) << effects[k];
    degrees += type1.number(row, "DF");
    EXPECT_EQ(degrees, tests.number(tests.row_of("Likelihood Ratio"), "DF")) << effects[k];
  }
}

TEST_F(FitProgramTest, DataWithoutEventsFitNothing) {
  folder_.write("censored.csv", "time,status,x\n1,0,1\n2,0,0\n3,0,1\n4,0,0\n");
  const TolmaRun r = run(
      "proc tolma data=censored; model time*status(0) = x; assess ph / resample; output out=o xbeta=xb; run;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("WARNING: There are no events: no model is fitted."), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("no effects"), std::string::npos) << r.log;
  EXPECT_TRUE(r.has_table("CensoredSummary"));
  for (const char* fitted : {"ConvergenceStatus", "FitStatistics", "GlobalTests", "ParameterEstimates"})
    EXPECT_FALSE(r.has_table(fitted)) << fitted;
  const Table out = read_table(folder_.file("O.csv"));
  ASSERT_EQ(out.rows.size(), 4u);
  for (size_t i = 0; i < out.rows.size(); ++i) EXPECT_EQ(out.text(i, "xb"), ".");
}

TEST_F(FitProgramTest, ACopiedCovariateShowsNoEstimateAndTheOthersAreFitted) {
  std::ifstream in(test_data("lung.csv"));
  std::string line, csv;
  std::getline(in, line);
  csv = line + ",\"age2\"\n";
  while (std::getline(in, line)) csv += line + "," + split_csv_line(line)[3] + "\n";
  folder_.write("lung2.csv", csv);
  const TolmaRun r = run("proc tolma data=lung2; model time*status(1) = age sex ph_ecog age2 / ties=efron; run;");
  ASSERT_LE(r.status, 1) << r.log;
  const Table estimates = r.table("ParameterEstimates");
  const size_t copy = estimates.row_of("age2");
  EXPECT_EQ(estimates.number(copy, "DF"), 0.0);
  EXPECT_EQ(estimates.text(copy, "StdErr"), ".");
  EXPECT_EQ(estimates.number(estimates.row_of("age"), "DF"), 1.0);
}

TEST_F(FitProgramTest, OffsetAndWeightEnterTheFitAsTheyShould) {
  // An OFFSET= of b*x for a covariate x in the model moves x's estimate by
  // -b and adds its own row; a WEIGHT of 2 on every row gives the BRESLOW
  // estimates of each row counted twice. GCONV=1e-16 leaves the estimates
  // within about 1e-8 of the maximum.
  std::ifstream in(test_data("lung.csv"));
  std::string line, csv;
  std::getline(in, line);
  csv = line + ",\"off\",\"w\"\n";
  while (std::getline(in, line)) csv += line + "," + std::to_string(0.25 * std::stod(split_csv_line(line)[4])) + ",2\n";
  folder_.write("lung3.csv", csv);
  const std::string model = "model time*status(1) = age sex ph_ecog / ties=breslow gconv=1e-16";
  const Table plain = run("proc tolma data=lung3; " + model + "; run;").table("ParameterEstimates");
  const TolmaRun offset_run = run("proc tolma data=lung3; " + model + " offset=off; run;");
  ASSERT_EQ(offset_run.status, 0) << offset_run.log;
  const Table offset = offset_run.table("ParameterEstimates");
  EXPECT_NEAR(offset.number(offset.row_of("sex"), "Estimate"), plain.number(plain.row_of("sex"), "Estimate") - 0.25,
              1e-7);
  const size_t row = offset.row_of("off");
  EXPECT_EQ(offset.number(row, "DF"), 0.0);
  EXPECT_EQ(offset.number(row, "Estimate"), 1.0);
  EXPECT_EQ(offset.text(row, "HazardRatio"), ".");
  const Table weighted = run("proc tolma data=lung3; " + model + "; weight w; run;").table("ParameterEstimates");
  for (const char* term : {"age", "sex", "ph_ecog"}) {
    EXPECT_NEAR(weighted.number(weighted.row_of(term), "Estimate"), plain.number(plain.row_of(term), "Estimate"), 1e-7);
    // Twice the weight halves the variance.
    EXPECT_NEAR(weighted.number(weighted.row_of(term), "StdErr"),
                plain.number(plain.row_of(term), "StdErr") / std::sqrt(2.0), 1e-7);
  }
}

}  // namespace
