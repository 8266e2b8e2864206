// The fit of fit_and_select on the bundled data sets against the reference
// fits computed independently with an open-source survival package
// (tests/data/reference_fits.csv): under GCONV=1e-16 the estimates and
// standard errors agree to a relative 1e-6, the log likelihoods to 1e-8
// and the global tests to 1e-6; under the default criterion the estimates
// lie within 0.01 standard errors of the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "step/by_group_run.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "numeric/packed_kernels.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "support/text_file.h"

namespace {

// One row of the reference file. The estimate and its standard error belong to the term, while the
// log likelihoods and the global tests describe the whole fit, so the checks read those from the
// first term of a case alone.
struct ReferenceTerm {
  std::string term;
  double estimate, stderr_, loglik_null, loglik, lr, score, wald;
};

// Groups the rows by case name and keeps the file's order within a case. That order carries
// meaning: the tests pair the j-th row with the j-th coefficient by position and use the term name
// only in failure messages.
std::map<std::string, std::vector<ReferenceTerm>> read_reference() {
  // A file that cannot be opened yields an empty map, and the lookup with at() in the tests then
  // throws instead of passing without a comparison.
  std::ifstream in(test_data_path("reference_fits.csv"));
  std::string line;
  // The heading line is dropped, since std::stod would throw on its text.
  std::getline(in, line);
  std::map<std::string, std::vector<ReferenceTerm>> cases;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string field[11];
    for (std::string& f : field) std::getline(row, f, ',');
    cases[field[0]].push_back({field[1], std::stod(field[2]), std::stod(field[3]), std::stod(field[4]),
                               std::stod(field[5]), std::stod(field[6]), std::stod(field[7]), std::stod(field[8])});
  }
  return cases;
}

// A "%s" in the model marks where the convergence criterion goes; without one it is appended at
// the end. The stratified case needs the mark because its text ends in a STRATA statement, and the
// criterion must stay among the options of the MODEL statement.
struct Case {
  const char* name;
  const char* data;
  const char* model;  // the MODEL statement and what follows it
};

const Case kCases[] = {
    {"lung_efron", "lung", "model time*status(1) = age sex ph_ecog / ties=efron"},
    {"lung_breslow", "lung", "model time*status(1) = age sex ph_ecog / ties=breslow"},
    // DISCRETE in logarithms and in direct arithmetic.
    {"lung_discrete", "lung", "model time*status(1) = age sex ph_ecog / ties=discrete"},
    {"lung_discrete", "lung", "model time*status(1) = age sex ph_ecog / ties=discrete nologscale"},
    {"lung_strata_efron", "lung", "model time*status(1) = age ph_ecog / ties=efron%s; strata sex"},
    {"veteran_breslow", "veteran", "model time*status(0) = trt karno age / ties=breslow"},
    {"ovarian_efron", "ovarian", "model futime*fustat(0) = age ecog_ps rx / ties=efron"},
};

class ReferenceFitTest : public RiskSetFixture {
 protected:
  // Fits the case and hands the converged state to `check`.
  void fit_case(const Case& c, const std::string& criterion, const std::function<void(ProcedureState&)>& check) {
    write_data(c.data, read_text_file(test_data_path(std::string(c.data) + ".csv")));
    std::string model = c.model;
    const size_t mark = model.find("%s");
    if (mark != std::string::npos)
      model.replace(mark, 2, criterion);
    else
      model += criterion;
    prepare("tolma data=" + std::string(c.data) + " noprint; " + model + ";", [&](ProcedureState& state,
                                                                                  int32_t result) {
      // A failed ASSERT leaves only this lambda: the check of this case is skipped and the loop
      // over the cases goes on.
      ASSERT_EQ(result, 0);
      ASSERT_EQ(fit_and_select(&state, newton_evaluator_for(&state.settings, &state.data), nullptr, 0), 0);
      check(state);
    });
  }
};

// The reference must not be 0, as it is the divisor.
double relative(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

TEST_F(ReferenceFitTest, TightCriterionReproducesTheReferenceFits) {
  const auto reference = read_reference();
  for (const Case& c : kCases) {
    const std::vector<ReferenceTerm>& terms = reference.at(c.name);
    fit_case(c, " gconv=1e-16", [&](ProcedureState& state) {
      const int32_t p = state.data.param_count;
      // The sizes must agree before the loop below indexes the terms by parameter number.
      ASSERT_EQ(p, static_cast<int32_t>(terms.size())) << c.name;
      for (int32_t j = 0; j < p; ++j) {
        EXPECT_LT(relative(state.fit.beta[j], terms[j].estimate), 1e-6) << c.name << " " << terms[j].term;
        // The standard error is the root of the variance on the diagonal of the packed covariance.
        const double se = std::sqrt(state.fit.covariance[packed_diagonal_index(j)]);
        EXPECT_LT(relative(se, terms[j].stderr_), 1e-6) << c.name << " " << terms[j].term;
      }
      const ReferenceTerm& r = terms[0];
      EXPECT_LT(relative(state.fit.null_log_likelihood, r.loglik_null), 1e-8) << c.name;
      EXPECT_LT(relative(state.fit.log_likelihood, r.loglik), 1e-8) << c.name;
      // The difference cancels leading digits, hence a looser bound than for the log likelihoods.
      // With -750 and -735 the statistic is 30, and a relative error of 1e-8 in one of them
      // already moves it by about 1.5e-5, or 5e-7 of its size.
      EXPECT_LT(relative(2 * (state.fit.log_likelihood - state.fit.null_log_likelihood), r.lr), 1e-6) << c.name;
      EXPECT_LT(relative(state.fit.global_score, r.score), 1e-6) << c.name;
      // The Wald statistic is formed here as a quadratic form of the estimates in the block the
      // fit leaves behind, so this comparison covers that block as well.
      double wald = 0;
      std::vector<double> work(p);
      quadratic_form(p, state.fit.derivative_block, state.fit.beta, 1, &wald, work.data(), 0);
      EXPECT_LT(relative(wald, r.wald), 1e-6) << c.name;
    });
  }
}

TEST_F(ReferenceFitTest, DefaultCriterionLandsWithinOneHundredthOfAStandardError) {
  const auto reference = read_reference();
  for (const Case& c : kCases) {
    const std::vector<ReferenceTerm>& terms = reference.at(c.name);
    // The distance is measured in standard errors, not relative to the estimate, so a coefficient
    // near 0 is not held to a tighter bound: a standard error of 0.2 allows 0.002.
    fit_case(c, "", [&](ProcedureState& state) {
      for (int32_t j = 0; j < state.data.param_count; ++j)
        EXPECT_LT(std::fabs(state.fit.beta[j] - terms[j].estimate), 0.01 * terms[j].stderr_) << c.name << " " << j;
    });
  }
}

}  // namespace
