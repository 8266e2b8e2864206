// EVENTCODE= fits through tolma on two public data sets with two competing
// causes (tests/data/pbc_cr.csv, mgus2_cr.csv; tools/competing_risks_data.R):
//   - the estimates and the log likelihood against an independent fit of
//     the same censoring-weighted model (fine_gray_reference.h), on the
//     data as they are, ties of events and censorings included;
//   - the estimates and robust standard errors against cmprsk's crr
//     (tools/competing_risks_reference.R), on the data with the censored
//     times moved half a unit later: crr and the procedure then weigh
//     every risk set alike. Where an event ties a censoring they differ
//     by design: the procedure's G at the event's time includes that
//     time's censorings, so the data are untied for this comparison;
//   - without competing events (every other code censored), Breslow's Cox
//     fit with its robust sandwich variance (R's coxph).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tolma_program.h"
#include "tests/extmodels/fine_gray_reference.h"

namespace {

constexpr double kRelative = 1e-6;

class CompetingRisksFitTest : public ::testing::Test {
 protected:
  CompetingRisksFitTest() {
    for (const char* name : {"pbc_cr.csv", "mgus2_cr.csv"}) std::filesystem::copy_file(test_data(name), folder_.file(name));
  }

  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }

  // The data set `name` with each censored time (status 0) moved by 0.5.
  void write_untied(const std::string& name, const std::string& time, const std::string& status) {
    const Table table = read_table(test_data(name + ".csv"));
    std::string csv;
    for (size_t j = 0; j < table.columns.size(); ++j) csv += (j > 0 ? "," : "") + table.columns[j];
    csv += "\n";
    for (size_t r = 0; r < table.rows.size(); ++r) {
      for (size_t j = 0; j < table.columns.size(); ++j) {
        std::string cell = table.rows[r][j];
        if (table.columns[j] == time && table.text(r, status) == "0") cell = std::to_string(std::stod(cell) + 0.5);
        csv += (j > 0 ? "," : "") + cell;
      }
      csv += "\n";
    }
    folder_.write(name + "_untied.csv", csv);
  }

  // pbc_cr as (start, stop] records: a subject followed beyond day 1000
  // gets a censored record (0, 1000] and one (1000, time] with its status.
  void write_split_pbc() {
    const Table table = read_table(test_data("pbc_cr.csv"));
    std::string csv = "id,start,stop,status,age,bili,albumin\n";
    for (size_t r = 0; r < table.rows.size(); ++r) {
      const std::string tail = "," + table.text(r, "age") + "," + table.text(r, "bili") + "," +
                               table.text(r, "albumin") + "\n";
      const std::string id = table.text(r, "id");
      const double time = table.number(r, "time");
      if (time > 1000) {
        csv += id + ",0,1000,0" + tail;
        csv += id + ",1000," + table.text(r, "time") + "," + table.text(r, "status") + tail;
      } else {
        csv += id + ",0," + table.text(r, "time") + "," + table.text(r, "status") + tail;
      }
    }
    folder_.write("pbc_split.csv", csv);
  }

  static void expect_relative(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, kRelative * std::fabs(expected)) << what;
  }

  static void expect_estimates(const TolmaRun& r, const std::vector<double>& estimates,
                               const std::vector<double>& errors) {
    ASSERT_EQ(r.status, 0) << r.log;
    const Table table = r.table("ParameterEstimates");
    ASSERT_EQ(table.rows.size(), estimates.size());
    for (size_t j = 0; j < estimates.size(); ++j) {
      expect_relative(table.number(j, "Estimate"), estimates[j], "estimate " + std::to_string(j));
      if (!errors.empty()) expect_relative(table.number(j, "StdErr"), errors[j], "standard error " + std::to_string(j));
    }
  }

  ScratchFolder folder_;
};

struct IndependentCase {
  const char* program;
  const char* file;
  const char* time;
  const char* status;
  double event;
  std::vector<std::string> covariates;
};

TEST_F(CompetingRisksFitTest, EstimatesEqualAnIndependentCensoringWeightedFit) {
  const IndependentCase cases[] = {
      {"proc tolma data=pbc_cr; model time*status(0) = age bili albumin / eventcode=2 gconv=1e-16; run;",
       "pbc_cr.csv", "time", "status", 2, {"age", "bili", "albumin"}},
      {"proc tolma data=pbc_cr; model time*status(0) = age bili / eventcode(fg)=1 gconv=1e-16; run;", "pbc_cr.csv",
       "time", "status", 1, {"age", "bili"}},
      {"proc tolma data=mgus2_cr; model etime*event(0) = age hgb / eventcode=1 gconv=1e-16; run;", "mgus2_cr.csv",
       "etime", "event", 1, {"age", "hgb"}},
  };
  for (const IndependentCase& c : cases) {
    SCOPED_TRACE(c.program);
    const std::vector<CompetingSubject> subjects =
        read_competing_subjects(test_data(c.file), c.time, c.status, c.event, {0}, c.covariates);
    const FineGrayFit fit = fit_fine_gray(subjects);
    const TolmaRun r = run(c.program);
    expect_estimates(r, fit.beta, {});
    const Table statistics = r.table("FitStatistics");
    expect_relative(statistics.number(0, "WithCovariates"), -2 * fit.log_likelihood, "-2 log L");
  }
}

TEST_F(CompetingRisksFitTest, EstimatesAndRobustErrorsEqualCrrWhereNoEventTiesACensoring) {
  write_untied("pbc_cr", "time", "status");
  expect_estimates(run("proc tolma data=pbc_cr_untied; model time*status(0) = age bili albumin / eventcode=2 "
                       "gconv=1e-16; run;"),
                   {0.0426385820617625, 0.134101158727412, -1.36596757079635},
                   {0.0101222151744589, 0.0151562438988235, 0.203913243148392});
  write_untied("mgus2_cr", "etime", "event");
  expect_estimates(
      run("proc tolma data=mgus2_cr_untied; model etime*event(0) = age hgb / eventcode=1 gconv=1e-16; run;"),
      {-0.0172877716762133, -0.0243914160173576}, {0.00580564083651591, 0.0435064106648666});
}

TEST_F(CompetingRisksFitTest, WithoutCompetingEventsTheFitIsBreslowsWithTheRobustSandwich) {
  expect_estimates(run("proc tolma data=pbc_cr; model time*status(0 1) = age bili albumin / eventcode=2 "
                       "gconv=1e-16; run;"),
                   {0.0373081207843688, 0.135190147769882, -1.44382100914332},
                   {0.0100684681941631, 0.0153483560935663, 0.206436308616218});
}

// The same subjects as (start, stop] records, under COVS(AGGREGATE): each
// subject is censored only by its last record and its residual is the sum
// over its records, so the fit is that of the unsplit data, with the same
// robust standard errors; so is a fit whose covariate the programming
// statements compute from the time (the same value at every time).
TEST_F(CompetingRisksFitTest, SplitRecordsAndCovariatesComputedAtEachTimeGiveTheUnsplitFit) {
  const TolmaRun plain =
      run("proc tolma data=pbc_cr; model time*status(0) = age bili albumin / eventcode=2 gconv=1e-16; run;");
  ASSERT_EQ(plain.status, 0) << plain.log;
  const Table expected = plain.table("ParameterEstimates");
  std::vector<double> estimates, errors;
  for (size_t j = 0; j < expected.rows.size(); ++j) {
    estimates.push_back(expected.number(j, "Estimate"));
    errors.push_back(expected.number(j, "StdErr"));
  }
  write_split_pbc();
  expect_estimates(run("proc tolma data=pbc_split covs(aggregate); id id; "
                       "model (start, stop)*status(0) = age bili albumin / eventcode=2 gconv=1e-16; run;"),
                   estimates, errors);
  expect_estimates(run("proc tolma data=pbc_cr; model time*status(0) = age bili alb / eventcode=2 gconv=1e-16; "
                       "alb = albumin + 0 * time; run;"),
                   estimates, errors);
}

}  // namespace
