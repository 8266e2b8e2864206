// The DISCRETE and EXACT likelihoods over the prepared risk-set records,
// sorted and per event time: the Newton evaluators (DISCRETE in both
// arithmetics) and the value, subset and random-effect members against the
// computation of every tied group from its definition (tie_reference.h),
// the derivatives by central differences; and the FIRTH members over
// per-event risk sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "likelihood/likelihood_messages.h"
#include "step/by_group_run.h"
#include "likelihood/newton_evaluators.h"
#include "likelihood/cox_members.h"
#include "likelihood/firth_members.h"
#include "missing_values.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/tie_reference.h"

namespace {

enum class Ties { kBreslow, kEfron, kDiscrete, kExact };

const char* ties_name(Ties ties) {
  switch (ties) {
    case Ties::kBreslow: return "breslow";
    case Ties::kEfron: return "efron";
    case Ties::kDiscrete: return "discrete";
    default: return "exact";
  }
}

// Two strata. Stratum 1: three events tie at t = 5 (one of FREQ 2) among a
// censored record of that time, an event and a censoring tie at t = 3, and
// every member at risk fails at t = 9. Stratum 2: two events (one of FREQ 2)
// closed by a censored record at t = 4, and a lone event.
std::vector<Observation> tied_data() {
  return {{5, true, {0.5, 1}, 1, 0.1, 1},  {5, false, {1.2, 0}, 1, 0, 1},  {5, true, {-0.3, 1}, 2, 0, 1},
          {5, true, {2.0, 0}, 1, -0.2, 1}, {3, true, {0.1, 1}, 1, 0, 1},   {3, false, {0.7, 0}, 3, 0.3, 1},
          {8, false, {-1.0, 1}, 1, 0, 1},  {1, true, {0.4, 0}, 1, 0, 1},   {9, true, {0.6, 1}, 1, 0, 1},
          {9, true, {-0.8, 0}, 1, 0, 1},   {4, true, {1.5, 1}, 1, 0, 2},   {4, true, {-0.5, 0}, 2, 0, 2},
          {4, false, {0.2, 1}, 1, 0, 2},   {6, false, {0.9, 0}, 1, 0.2, 2}, {2, true, {0.0, 1}, 1, 0, 2}};
}

// tied_data() as counting-process input: some members enter late, two of
// them exactly at an event time of their stratum (not at risk there).
std::vector<Observation> delayed_entry_data() {
  std::vector<Observation> data = tied_data();
  data[1].start = 3;    // censored at 5: at risk at 5, not at 3
  data[2].start = 0.5;  // the FREQ 2 event at 5: at risk at 1 too
  data[6].start = 2.9;  // censored at 8: at risk at 3 and 5, not at 1
  data[8].start = 5;    // an event at 9: at risk at 9 only
  data[13].start = 4;   // stratum 2, censored at 6: not at risk at 4
  return data;
}

constexpr char kModel[] = "model %s*status(0) = x1 x2 / ties=%s offset=off%s; strata grp; freq f;";
constexpr char kCountingProcess[] = "(start, time)";

class TieLikelihoodTest : public RiskSetFixture {
 protected:
  // Prepares the data under the TIES= method (with MODEL options `options`,
  // PROC options `proc_options` and the response `response`) and runs
  // `body` on the group.
  void with_group(const std::vector<Observation>& data, Ties ties, const std::string& options,
                  const std::function<void(ProcedureState&)>& body, const std::string& proc_options = "",
                  const std::string& response = "time") {
    write_data("trial", to_csv(data));
    char model[256];
    std::snprintf(model, sizeof model, kModel, response.c_str(), ties_name(ties), options.c_str());
    prepare("tolma data=trial noprint" + proc_options + "; " + std::string(model),
            [&](ProcedureState& state, int32_t result) {
              ASSERT_EQ(result, 0);
              body(state);
            });
  }

  bool floating_point_reported() const {
    return std::any_of(log_.begin(), log_.end(),
                       [](const std::string& line) { return line.find("floating-point") != std::string::npos; });
  }
};

// The Newton evaluator's log L, score and information against the
// reference and its differences.
void expect_newton_block(const ProcedureState& state, const Loglik& reference, const std::vector<double>& beta,
                         double value_tolerance, double derivative_tolerance) {
  const int32_t p = state.data.param_count;
  EXPECT_NEAR(state.fit.log_likelihood, reference(beta), value_tolerance);
  const std::vector<double> score = numeric_gradient(reference, beta);
  const std::vector<double> info = numeric_information(reference, beta);
  for (int32_t j = 0; j < p; ++j)
    EXPECT_NEAR(state.fit.derivative_block[score_row_offset(p) + j], score[j], derivative_tolerance) << j;
  for (size_t k = 0; k < info.size(); ++k) EXPECT_NEAR(state.fit.derivative_block[k], info[k], 1e-5) << k;
  EXPECT_EQ(state.fit.derivative_block[corner_offset(p)], 0.0);
}

TEST_F(TieLikelihoodTest, DiscreteNewtonEvaluatorMatchesTheSelectionsInBothArithmetics) {
  const std::vector<Observation> data = tied_data();
  const Loglik reference = [&](const std::vector<double>& b) { return discrete_loglik(data, b); };
  for (const char* arithmetic : {"", " nologscale"}) {
    with_group(data, Ties::kDiscrete, arithmetic, [&](ProcedureState& state) {
      EXPECT_EQ(state.settings.discrete_direct, arithmetic[0] ? 1 : 0);
      for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{0.7, -1.3}}) {
        evaluate_discrete_newton(&state, beta.data());
        expect_newton_block(state, reference, beta, 1e-12, 1e-8);
      }
    });
  }
}

TEST_F(TieLikelihoodTest, ExactNewtonEvaluatorMatchesInclusionAndExclusion) {
  const std::vector<Observation> data = tied_data();
  const Loglik reference = [&](const std::vector<double>& b) { return exact_loglik(data, b); };
  with_group(data, Ties::kExact, "", [&](ProcedureState& state) {
    for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{0.7, -1.3}}) {
      evaluate_exact_newton(&state, beta.data());
      // The quadrature's accuracy, not rounding, bounds the agreement.
      expect_newton_block(state, reference, beta, 1e-8, 1e-6);
    }
  });
}

// Counting-process input goes to the members over per-event risk sets, in
// the expanded layout and in the timed one (MULTIPASS), the strata read
// from memory and from the file: each event time's risk set holds the
// members that entered before it.
TEST_F(TieLikelihoodTest, PerEventRiskSetsOfLateEntriesMatchTheDefinitions) {
  const std::vector<Observation> data = delayed_entry_data();
  struct Case {
    Ties ties;
    const char* options;
  };
  for (const Case c : {Case{Ties::kDiscrete, ""}, Case{Ties::kDiscrete, " nologscale"}, Case{Ties::kExact, ""}}) {
    const bool discrete = c.ties == Ties::kDiscrete;
    const Loglik reference = [&](const std::vector<double>& b) {
      return discrete ? discrete_loglik(data, b) : exact_loglik(data, b);
    };
    for (const char* layout : {"", " multipass", " notincore", " multipass notincore"}) {
      with_group(
          data, c.ties, c.options,
          [&](ProcedureState& state) {
            const LoglikNewtonFn newton = newton_evaluator_for(&state.settings, &state.data);
            ASSERT_EQ(newton, discrete ? &evaluate_discrete_newton_td : &evaluate_exact_newton_td);
            for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{0.7, -1.3}}) {
              newton(&state, beta.data());
              expect_newton_block(state, reference, beta, discrete ? 1e-12 : 1e-8, discrete ? 1e-8 : 1e-6);
            }
          },
          layout, kCountingProcess);
    }
  }
}

// The value, subset and random-effect members of each method, over sorted
// and over per-event risk sets, give what its Newton evaluator gives.
TEST_F(TieLikelihoodTest, ValueSubsetAndRandomMembersAgreeWithTheNewtonEvaluator) {
  struct Members {
    Ties ties;
    bool per_event;
    LoglikNewtonFn newton;
    LoglikValueFn value;
    LoglikSubsetFn subset, random;
  };
  const Members table[] = {
      {Ties::kDiscrete, false, &evaluate_discrete_newton, &evaluate_discrete_value, &evaluate_discrete_subset,
       &evaluate_discrete_random},
      {Ties::kExact, false, &evaluate_exact_newton, &evaluate_exact_value, &evaluate_exact_subset,
       &evaluate_exact_random},
      {Ties::kDiscrete, true, &evaluate_discrete_newton_td, &evaluate_discrete_value_td, &evaluate_discrete_subset_td,
       &evaluate_discrete_random_td},
      {Ties::kExact, true, &evaluate_exact_newton_td, &evaluate_exact_value_td, &evaluate_exact_subset_td,
       &evaluate_exact_random_td},
  };
  for (const Members& members : table) {
    const bool discrete = members.ties == Ties::kDiscrete;
    const std::vector<Observation> data = members.per_event ? delayed_entry_data() : tied_data();
    const std::string what = std::string(ties_name(members.ties)) + (members.per_event ? " per event" : " sorted");
    const Loglik reference = [&](const std::vector<double>& b) {
      return discrete ? discrete_loglik(data, b) : exact_loglik(data, b);
    };
    const auto body = [&](ProcedureState& state) {
      ASSERT_EQ(newton_evaluator_for(&state.settings, &state.data), members.newton) << what;
      std::vector<double> beta = {0.7, -1.3};
      members.newton(&state, beta.data());
      const double loglik = state.fit.log_likelihood;
      const std::vector<double> block(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);

      members.value(&state, beta.data(), 0);
      EXPECT_NEAR(state.fit.log_likelihood, loglik, 1e-12) << what;

      int32_t columns[] = {0, 1};
      ParameterSubset subset{2, columns, 0.0, nullptr};
      state.fit.parameter_subset = &subset;
      for (const LoglikSubsetFn member : {members.subset, members.random}) {
        double value = 0, gradient[2] = {0, 0}, hessian[3] = {0, 0, 0};
        member(&state, beta.data(), &value, gradient, hessian);
        EXPECT_NEAR(value, loglik, 1e-12) << what;
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(gradient[j], block[3 + j], 1e-12) << what;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hessian[k], block[k], 1e-11) << what;
        // Value and gradient only: the same first derivatives.
        double value1 = 0, gradient1[2] = {0, 0};
        member(&state, beta.data(), &value1, gradient1, nullptr);
        EXPECT_NEAR(value1, loglik, 1e-12) << what;
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(gradient1[j], block[3 + j], 1e-12) << what;
      }

      // One column: the other coefficient counts as 0.
      columns[0] = 1;
      subset.count = 1;
      double point = -1.3, value = 0, gradient = 0, hessian = 0;
      members.subset(&state, &point, &value, &gradient, &hessian);
      const std::vector<double> zero_first = {0.0, -1.3};
      const double tolerance = discrete ? 1e-12 : 1e-8;
      EXPECT_NEAR(value, reference(zero_first), tolerance) << what;
      EXPECT_NEAR(gradient, numeric_gradient(reference, zero_first)[1], 1e-6) << what;
      EXPECT_NEAR(hessian, numeric_information(reference, zero_first)[2], 1e-5) << what;
      state.fit.parameter_subset = nullptr;
    };
    with_group(data, members.ties, "", body, "", members.per_event ? kCountingProcess : "time");
  }
}

// Covariates that the programming statements compute from the time: a
// member whose plant switches from 0 to 1 after its waiting time x2 is, at
// every event time, what two records would be, (start, x2] with plant 0 and
// (x2, time] with plant 1. Whether the preparation writes each time's risk
// set out or the evaluators recompute the rows (MULTIPASS), both methods
// give the likelihood of the split records.
TEST_F(TieLikelihoodTest, CovariatesTheStatementsComputeFromTheTimeAreThoseOfSplitRecords) {
  const std::vector<Observation> data = tied_data();
  std::vector<Observation> split;
  for (const Observation& o : data) {
    const double wait = 1.5 + std::fabs(o.x[1] + o.x[0]) * 3;  // x2 in the program's data
    if (wait < o.time) split.push_back({wait, false, {o.x[0], 0}, o.freq, o.offset, o.stratum, o.start});
    split.push_back({o.time, o.event, {o.x[0], wait < o.time ? 1.0 : 0.0}, o.freq, o.offset, o.stratum,
                     std::max(o.start, wait < o.time ? wait : o.start)});
  }
  std::vector<Observation> waiting = data;
  for (Observation& o : waiting) o.x[1] = 1.5 + std::fabs(o.x[1] + o.x[0]) * 3;
  for (const Ties ties : {Ties::kDiscrete, Ties::kExact}) {
    const bool discrete = ties == Ties::kDiscrete;
    const Loglik reference = [&](const std::vector<double>& b) {
      return discrete ? discrete_loglik(split, b) : exact_loglik(split, b);
    };
    for (const char* layout : {"", " multipass"}) {
      write_data("trial", to_csv(waiting));
      const std::string program = std::string("tolma data=trial noprint") + layout +
                                  "; model time*status(0) = x1 plant / ties=" + ties_name(ties) +
                                  " offset=off; strata grp; freq f; if time > x2 then plant = 1; else plant = 0;";
      prepare(
          program,
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            ASSERT_EQ(state.settings.program_reads_time, 1);
            for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{-0.6, 1.1}}) {
              newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
              expect_newton_block(state, reference, beta, discrete ? 1e-12 : 1e-8, discrete ? 1e-8 : 1e-6);
            }
          },
          [](ProcedureState& state) { state.settings.has_program_statements = state.settings.risk_set_flag ? 2 : 3; });
    }
  }
}

// FIRTH over per-event risk sets: the members and the Newton evaluator
// give log L + 1/2 ln det I of the BRESLOW likelihood of the members that
// entered before each event time, its gradient, and the unpenalised
// information.
TEST_F(TieLikelihoodTest, FirthOverPerEventRiskSetsPenalisesTheirBreslowLikelihood) {
  const std::vector<Observation> data = delayed_entry_data();
  const Loglik penalised = [&](const std::vector<double>& b) {
    const std::vector<double> i = breslow_information(data, b);
    return breslow_loglik(data, b) + 0.5 * std::log(i[0] * i[2] - i[1] * i[1]);
  };
  with_group(
      data, Ties::kBreslow, " firth",
      [&](ProcedureState& state) {
        std::vector<double> beta = {0.7, -1.3};
        const std::vector<double> gradient_reference = numeric_gradient(penalised, beta);
        const std::vector<double> information = breslow_information(data, beta);

        evaluate_firth_value_td(&state, beta.data(), 0);
        EXPECT_NEAR(state.fit.log_likelihood, penalised(beta), 1e-10);

        int32_t columns[] = {0, 1};
        ParameterSubset subset{2, columns, 0.0, nullptr};
        state.fit.parameter_subset = &subset;
        double value = 0, gradient[2] = {0, 0}, hessian[3] = {0, 0, 0};
        evaluate_firth_subset_td(&state, beta.data(), &value, gradient, hessian);
        state.fit.parameter_subset = nullptr;
        EXPECT_NEAR(value, penalised(beta), 1e-10);
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(gradient[j], gradient_reference[j], 1e-7) << j;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hessian[k], information[k], 1e-10) << k;

        ASSERT_EQ(newton_evaluator_for(&state.settings, &state.data), &evaluate_breslow_newton_td);
        evaluate_breslow_newton_td(&state, beta.data());
        EXPECT_NEAR(state.fit.log_likelihood, penalised(beta), 1e-10);
        for (int j = 0; j < 2; ++j)
          EXPECT_NEAR(state.fit.derivative_block[score_row_offset(2) + j], gradient_reference[j], 1e-7) << j;
      },
      " multipass", kCountingProcess);
}

TEST_F(TieLikelihoodTest, WithoutTiesAllFourMethodsGiveOneLikelihood) {
  std::vector<Observation> data = tied_data();
  for (size_t i = 0; i < data.size(); ++i) {
    data[i].time += 0.01 * i;  // every time distinct
    data[i].freq = 1;
  }
  const std::vector<double> beta = {0.4, -0.8};
  const double reference = breslow_loglik(data, beta);
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron, Ties::kDiscrete, Ties::kExact}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> b = beta;
      newton_evaluator_for(&state.settings, &state.data)(&state, b.data());
      EXPECT_NEAR(state.fit.log_likelihood, reference, 1e-12) << ties_name(ties);
      const std::vector<double> score = numeric_gradient([&](auto& x) { return breslow_loglik(data, x); }, beta);
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(state.fit.derivative_block[3 + j], score[j], 1e-8) << ties_name(ties);
    });
  }
}

TEST_F(TieLikelihoodTest, FreqCountsAsCopiesOfTheRecord) {
  std::vector<Observation> weighted = tied_data(), copies;
  for (Observation o : weighted) {
    const int k = o.freq;
    o.freq = 1;
    for (int c = 0; c < k; ++c) copies.push_back(o);
  }
  for (const Ties ties : {Ties::kDiscrete, Ties::kExact}) {
    std::vector<double> results[2];
    for (int which = 0; which < 2; ++which) {
      with_group(which == 0 ? weighted : copies, ties, "", [&](ProcedureState& state) {
        std::vector<double> beta = {0.3, 0.9};
        newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
        results[which].assign(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);
        results[which].push_back(state.fit.log_likelihood);
      });
    }
    // EXACT integrates one event of multiplicity 2 against two events of 1:
    // the same integral, to the quadrature's accuracy.
    const double tolerance = ties == Ties::kDiscrete ? 1e-12 : 1e-7;
    for (size_t k = 0; k < results[0].size(); ++k)
      EXPECT_NEAR(results[0][k], results[1][k], tolerance * (1 + std::fabs(results[1][k]))) << ties_name(ties);
  }
}

TEST_F(TieLikelihoodTest, DiscreteSumsFarBelowTheSmallestDoubleKeepTheirValue) {
  // Twenty events tie among 25 at risk with linear predictors near -40: the
  // sums of degree 20 are about exp(-800), below every double, while their
  // ratios are ordinary. The logarithms carry them; the direct arithmetic
  // cannot, and says so instead of dividing by zero.
  std::vector<Observation> data;
  for (int i = 0; i < 25; ++i) data.push_back({i < 20 ? 1.0 : 2.0, true, {double(i % 3), 0}, 1, -40.0 - 0.1 * i, 0});
  data.push_back({3, false, {0.0, 0}, 1, 0.0, 0});  // one member far above them
  const std::vector<double> beta = {0.5, 0.0};
  with_group(data, Ties::kDiscrete, "", [&](ProcedureState& state) {
    std::vector<double> b = beta;
    evaluate_discrete_newton(&state, b.data());
    EXPECT_NEAR(state.fit.log_likelihood, discrete_loglik(data, beta), 1e-10);
  });
  with_group(data, Ties::kDiscrete, " nologscale", [&](ProcedureState& state) {
    std::vector<double> b = beta;
    evaluate_discrete_newton(&state, b.data());
    EXPECT_TRUE(is_missing(state.fit.log_likelihood));
    EXPECT_EQ(state.fit.evaluation_failed, 1);
    EXPECT_EQ(state.ledger.completion_code, kCodeNumericalFailure);
  });
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageDirectSumsUnderflow).size(), 1u);
}

TEST_F(TieLikelihoodTest, TwoHundredEventsAtOneTimeNeitherOverflowNorHang) {
  // 200 events tie at t = 5 among 220 at risk, 3 at t = 10 among 20: at
  // beta = 0 every selection and every order is equally likely, so both
  // methods give -ln C(220, 200) - ln C(20, 3).
  std::vector<Observation> data;
  for (int i = 0; i < 200; ++i) data.push_back({5, true, {double(i % 2), double(i % 5) / 4}, 1, 0, 0});
  for (int i = 0; i < 20; ++i) data.push_back({10, i < 3, {double(i % 3), 0.1 * i}, 1, 0, 0});
  const double log_choose = std::lgamma(221.0) - std::lgamma(201.0) - std::lgamma(21.0) + std::log(1140.0);
  for (const Ties ties : {Ties::kDiscrete, Ties::kExact}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> beta = {0, 0};
      newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
      EXPECT_NEAR(state.fit.log_likelihood, -log_choose, 1e-7 * log_choose) << ties_name(ties);
      beta = {1.5, -2.0};
      newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
      EXPECT_TRUE(std::isfinite(state.fit.log_likelihood)) << ties_name(ties);
      for (int k = 0; k < 5; ++k) EXPECT_TRUE(std::isfinite(state.fit.derivative_block[k])) << ties_name(ties);
      EXPECT_EQ(state.fit.evaluation_failed, 0);
    });
    EXPECT_FALSE(floating_point_reported()) << ties_name(ties);
  }
}

TEST_F(TieLikelihoodTest, AnIntegralThatDoesNotConvergeFailsTheEvaluation) {
  // No tolerance can be met: the quadrature runs out of halvings, and its
  // last estimate is not taken for the integral.
  with_group(tied_data(), Ties::kExact, "", [&](ProcedureState& state) {
    state.fit.exact_tolerance = 0.0;
    std::vector<double> beta = {0.7, -1.3};
    evaluate_exact_newton(&state, beta.data());
    EXPECT_TRUE(is_missing(state.fit.log_likelihood));
    double value = 0, gradient[2] = {0, 0};
    int32_t columns[] = {0, 1};
    ParameterSubset subset{2, columns, 0.0, nullptr};
    state.fit.parameter_subset = &subset;
    evaluate_exact_subset(&state, beta.data(), &value, gradient, nullptr);
    EXPECT_TRUE(is_missing(value));
    state.fit.parameter_subset = nullptr;
    EXPECT_EQ(state.ledger.completion_code, kCodeNumericalFailure);
  });
  // One message for the group, however many evaluations fail.
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageExactIntegralFailed).size(), 1u);
}

}  // namespace
