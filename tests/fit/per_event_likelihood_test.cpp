// The BRESLOW and EFRON likelihoods over per-event risk sets: counting-
// process input in the expanded and the timed layout (with the strata read
// from memory and from the file) and, through the sorted evaluators, in the
// paired layout of entry and exit records; and covariates that programming
// statements compute from the time (expanded, and recomputed per event
// time under MULTIPASS), against a direct computation of every event
// time's risk set in the test (log L summed term by term, its derivatives
// by central differences). A subject is at risk at t when start < t <=
// stop; its events are those with stop = t.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "step/by_group_run.h"
#include "frontend/ground/completion_code.h"
#include "likelihood/evaluator_selectors.h"
#include "likelihood/newton_evaluators.h"
#include "likelihood/cox_members.h"
#include "tests/fit/central_differences.h"
#include "tests/fit/risk_set_reference.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

enum class Ties { kBreslow, kEfron };

struct Subject {
  double start, stop;
  bool event;
  double x1, x2;  // x2 is also the waiting time of the programs' covariate
  double freq = 1, weight = 1, offset = 0;
  int stratum = 0;
};

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The covariates of a subject at time t; a NaN leaves it out of t's risk set.
using Covariates = std::function<std::vector<double>(const Subject&, double t)>;

std::vector<double> fixed_covariates(const Subject& s, double) { return {s.x1, s.x2}; }

// The programs' covariate: 1 once the waiting time x2 (when there is one)
// lies before t.
std::vector<double> waiting_covariates(const Subject& s, double t) {
  return {s.x1, !std::isnan(s.x2) && t > s.x2 ? 1.0 : 0.0};
}

double reference_loglik(const std::vector<Subject>& data, const std::vector<double>& beta, Ties ties,
                        const Covariates& covariates) {
  std::map<std::pair<int, double>, bool> times;
  for (const Subject& s : data)
    if (s.event) times[{s.stratum, s.stop}] = true;
  double loglik = 0;
  for (const auto& [key, unused] : times) {
    const auto [stratum, t] = key;
    double risk = 0, tied_risk = 0, tied_weight = 0, tied_freq = 0;
    for (const Subject& s : data) {
      if (s.stratum != stratum || !(s.start < t) || s.stop < t) continue;
      const std::vector<double> x = covariates(s, t);
      double eta = s.offset;
      for (size_t j = 0; j < beta.size(); ++j) eta += beta[j] * x[j];
      if (std::isnan(eta)) continue;
      const double r = s.freq * s.weight * std::exp(eta);
      risk += r;
      if (s.stop == t && s.event) {
        tied_risk += r;
        tied_weight += s.freq * s.weight;
        tied_freq += s.freq;
        loglik += s.freq * s.weight * eta;
      }
    }
    if (tied_freq == 0) continue;
    if (ties == Ties::kBreslow) {
      loglik -= tied_weight * std::log(risk);
    } else {
      for (int j = 0; j < static_cast<int>(tied_freq); ++j)
        loglik -= tied_weight / tied_freq * std::log(risk - j / tied_freq * tied_risk);
    }
  }
  return loglik;
}

struct Reference {
  double loglik;
  std::vector<double> score, information;
};

Reference reference(const std::vector<Subject>& data, const std::vector<double>& beta, Ties ties,
                    const Covariates& covariates) {
  const Loglik at = [&](const std::vector<double>& b) { return reference_loglik(data, b, ties, covariates); };
  return {at(beta), numeric_gradient(at, beta), numeric_information(at, beta, 1e-4)};
}

std::string to_csv(const std::vector<Subject>& data) {
  std::ostringstream out;
  out.precision(17);
  out << "start,stop,status,x1,x2,f,w,off,grp\n";
  for (const Subject& s : data) {
    out << s.start << ',' << s.stop << ',' << s.event << ',' << s.x1 << ',';
    if (std::isnan(s.x2))
      out << '.';
    else
      out << s.x2;
    out << ',' << s.freq << ',' << s.weight << ',' << s.offset << ',' << s.stratum << '\n';
  }
  return out.str();
}

// Two strata of (start, stop] records: tied exits at 5 and at 4 (with a
// censored record among them and FREQ 2 on one event), subjects entering
// exactly at an event time (5, 3 and 4: not at risk there), and entries
// between the event times.
std::vector<Subject> counting_process_data() {
  return {{0, 5, true, 0.5, 1, 1, 1.5, 0.1, 1},   {2, 5, false, 1.2, 0, 1, 1, 0, 1},
          {0, 5, true, -0.3, 1, 2, 1, 0, 1},      {5, 8, true, 2.0, 0, 1, 0.5, -0.2, 1},
          {1, 3, true, 0.1, 1, 1, 1, 0, 1},       {3, 9, false, 0.7, 0, 3, 1, 0.3, 1},
          {0, 8, false, -1.0, 1, 1, 2, 0, 1},     {0.5, 1, true, 0.4, 0, 1, 1, 0, 1},
          {0, 4, true, 1.5, 1, 1, 1, 0, 2},       {1, 4, true, -0.5, 0, 2, 1, 0, 2},
          {2, 4, false, 0.2, 1, 1, 1, 0, 2},      {0, 6, false, 0.9, 0, 1, 1, 0.2, 2},
          {0, 2, true, 0.0, 1, 1, 3, 0, 2},       {4, 7, true, 0.3, 0, 1, 1, 0, 2}};
}

// Right-censored subjects (start 0) whose second covariate switches from 0
// to 1 after the waiting time x2; missing for some. Ties at 6 and 3.
std::vector<Subject> waiting_time_data() {
  return {{-1, 9, true, 0.2, 2, 1, 1, 0, 1},    {-1, 6, true, -0.4, kNoValue, 1, 1, 0, 1},
          {-1, 6, true, 1.1, 5, 1, 1, 0, 1},    {-1, 6, false, 0.3, 6, 1, 1, 0, 1},
          {-1, 4, false, -0.8, 1, 1, 1, 0, 1},  {-1, 3, true, 0.6, kNoValue, 1, 1, 0, 1},
          {-1, 3, true, -0.1, 2.5, 1, 1, 0, 1}, {-1, 2, true, 0.9, 3, 1, 1, 0, 1},
          {-1, 1, true, 0.0, 0.5, 1, 1, 0, 1},  {-1, 8, false, 1.4, 7, 1, 1, 0, 1}};
}

const char* ties_name(Ties ties) { return ties == Ties::kBreslow ? "breslow" : "efron"; }

LoglikNewtonFn newton_td(Ties ties) {
  return ties == Ties::kBreslow ? &evaluate_breslow_newton_td : &evaluate_efron_newton_td;
}

class PerEventLikelihoodTest : public RiskSetFixture {
 protected:
  // Prepares the step (from "tolma" on) over `data` and runs `body` on the
  // group; with programming statements the preparation takes the mode the
  // output set-up gives them (recomputed per event time under MULTIPASS).
  void with_group(const std::vector<Subject>& data, const std::string& program,
                  const std::function<void(ProcedureState&)>& body) {
    write_data("trial", to_csv(data));
    prepare(
        program,
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          body(state);
        },
        [](ProcedureState& state) {
          if (state.settings.program_reads_time) state.settings.has_program_statements = state.settings.risk_set_flag ? 2 : 3;
          state.data.paired_records = state.settings.paired_record_option;
        });
  }
};

void expect_block_matches(const ProcedureState& state, const Reference& r, const std::string& what) {
  const int32_t p = state.data.param_count;
  EXPECT_NEAR(state.fit.log_likelihood, r.loglik, 1e-12) << what;
  for (int32_t j = 0; j < p; ++j) EXPECT_NEAR(state.fit.derivative_block[score_row_offset(p) + j], r.score[j], 1e-8) << what;
  for (size_t k = 0; k < r.information.size(); ++k)
    EXPECT_NEAR(state.fit.derivative_block[k], r.information[k], 1e-6) << what << " " << k;
}

TEST_F(PerEventLikelihoodTest, CountingProcessLayoutsMatchTheRiskSetsOneByOne) {
  const std::vector<Subject> data = counting_process_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    for (const char* options : {"", " multipass", " fast", " notincore", " multipass notincore", " fast notincore"}) {
      const std::string program = std::string("tolma data=trial noprint") + options +
                                  "; model (start, stop)*status(0) = x1 x2 / ties=" + ties_name(ties) +
                                  " offset=off; strata grp; freq f; weight w;";
      with_group(data, program, [&](ProcedureState& state) {
        EXPECT_EQ(state.data.block_in_memory, std::string(options).find("notincore") == std::string::npos);
        for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{0.7, -1.3}}) {
          newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
          expect_block_matches(state, reference(data, beta, ties, fixed_covariates), program);
        }
      });
    }
  }
}

// The members the selectors install for the two counting-process layouts:
// the per-event members over re-read records (MULTIPASS), the sorted ones
// over entry and exit records (FAST).
TEST_F(PerEventLikelihoodTest, ValueSubsetAndRandomMembersAgreeWithTheNewtonEvaluator) {
  const std::vector<Subject> data = counting_process_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    for (const char* option : {" multipass", " fast"}) {
      const std::string program = std::string("tolma data=trial noprint") + option +
                                  "; model (start, stop)*status(0) = x1 x2 / ties=" + ties_name(ties) +
                                  " offset=off; strata grp; freq f; weight w;";
      with_group(data, program, [&](ProcedureState& state) {
        select_loglik_value(&state);
        select_loglik_subset(&state);
        select_loglik_random(&state);
        std::vector<double> beta = {0.7, -1.3};
        newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
        const double loglik = state.fit.log_likelihood;
        const std::vector<double> block(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);

        state.fit.loglik_value(&state, beta.data(), 0);
        EXPECT_NEAR(state.fit.log_likelihood, loglik, 1e-13) << program;

        int32_t columns[] = {0, 1};
        ParameterSubset subset{2, columns, 0.0, nullptr};
        state.fit.parameter_subset = &subset;
        for (const LoglikSubsetFn member : {state.fit.loglik_subset, state.fit.loglik_random}) {
          double value = 0, gradient[2] = {0, 0}, hessian[3] = {0, 0, 0};
          member(&state, beta.data(), &value, gradient, hessian);
          EXPECT_NEAR(value, loglik, 1e-13) << program;
          for (int j = 0; j < 2; ++j) EXPECT_NEAR(gradient[j], block[3 + j], 1e-13) << program;
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(hessian[k], block[k], 1e-12) << program;
        }

        // The second column alone: the first coefficient counts as 0.
        columns[0] = 1;
        subset.count = 1;
        double point = -1.3, value = 0, gradient = 0, hessian = 0;
        state.fit.loglik_subset(&state, &point, &value, &gradient, &hessian);
        const Reference r = reference(data, {0.0, -1.3}, ties, fixed_covariates);
        EXPECT_NEAR(value, r.loglik, 1e-12) << program;
        EXPECT_NEAR(gradient, r.score[1], 1e-8) << program;
        EXPECT_NEAR(hessian, r.information[2], 1e-6) << program;
        state.fit.parameter_subset = nullptr;
      });
    }
  }
}

// The covariate of the statements depends on the time: each event time's
// risk set holds it as it stands at that time, whether the preparation
// wrote it out per event time or the evaluator recomputes it (MULTIPASS).
TEST_F(PerEventLikelihoodTest, CovariatesTheStatementsComputeFromTheTime) {
  const std::vector<Subject> data = waiting_time_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    for (const char* options : {"", " multipass"}) {
      const std::string program = std::string("tolma data=trial noprint") + options +
                                  "; model stop*status(0) = x1 plant / ties=" + ties_name(ties) +
                                  "; if x2 = . or stop <= x2 then plant = 0; else plant = 1;";
      with_group(data, program, [&](ProcedureState& state) {
        ASSERT_EQ(state.settings.program_reads_time, 1);
        for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{-0.6, 1.1}}) {
          newton_td(ties)(&state, beta.data());
          expect_block_matches(state, reference(data, beta, ties, waiting_covariates), program);
        }
      });
    }
  }
}

// Subjects far riskier than the rest that enter late and leave soon, as
// records of (start, stop] in two strata with ties, FREQ, WEIGHT and
// OFFSET: walking down the time, the paired layout adds their exit records
// to the risk sums and takes their entry records away again before the
// events of the others, which then make up what is left of the sums. x1 of
// the risky ones lies 30 to 36 above the rest, so that the linear
// predictor spans about 37 times its coefficient.
std::vector<Subject> late_risky_entry_data() {
  std::vector<Subject> data;
  for (int i = 0; i < 40; ++i) {
    Subject s{i % 4 == 0 ? 1.0 + i % 3 : 0.0, 4.0 + (i * 7) % 30, i % 3 != 0, ((i * 13) % 21) / 10.0 - 1,
              (i % 5) / 2.0};
    s.freq = i % 7 == 0 ? 2 : 1;
    s.weight = 0.5 + (i % 4) / 4.0;
    s.offset = (i % 3) / 10.0;
    s.stratum = i < 30 ? 1 : 2;
    data.push_back(s);
  }
  for (int j = 0; j < 12; ++j) {
    const double start = 10.0 + 2 * j;
    Subject s{start, start + 1 + j % 3, j % 4 != 0, 30.0 + j % 6, static_cast<double>(j % 2)};
    s.stratum = j < 9 ? 1 : 2;
    data.push_back(s);
  }
  return data;
}

std::vector<CountingRecord> counting_records(const std::vector<Subject>& data) {
  std::vector<CountingRecord> out;
  for (const Subject& s : data)
    out.push_back({s.start, s.stop, s.event, {s.x1, s.x2}, s.freq, s.weight, s.offset, s.stratum});
  return out;
}

// Each value within `tolerance` of the reference's, relative to the largest
// magnitude of its kind (the score, the information).
void expect_block_near(const ProcedureState& state, const DirectBlock& r, double tolerance, const std::string& what) {
  const int32_t p = state.data.param_count;
  EXPECT_NEAR(state.fit.log_likelihood, r.loglik, tolerance * std::fabs(r.loglik)) << what;
  double score_scale = 0, information_scale = 0;
  for (double v : r.score) score_scale = std::max(score_scale, std::fabs(v));
  for (double v : r.information) information_scale = std::max(information_scale, std::fabs(v));
  for (int32_t j = 0; j < p; ++j)
    EXPECT_NEAR(state.fit.derivative_block[score_row_offset(p) + j], r.score[j], tolerance * score_scale) << what << " " << j;
  for (size_t k = 0; k < r.information.size(); ++k)
    EXPECT_NEAR(state.fit.derivative_block[k], r.information[k], tolerance * information_scale) << what << " " << k;
}

// The risk sums stay exact in every layout whatever the spread of the
// linear predictor: 4, 44 and 220 here (the paired layout's running sums
// kept about 53 - 1.44 x spread of their bits before).
TEST_F(PerEventLikelihoodTest, RiskSetsLeftByFarRiskierLateEntriesKeepTheirDigits) {
  const std::vector<Subject> data = late_risky_entry_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    for (const char* options : {"", " fast", " fast notincore"}) {
      const std::string program = std::string("tolma data=trial noprint") + options +
                                  "; model (start, stop)*status(0) = x1 x2 / ties=" + ties_name(ties) +
                                  " offset=off; strata grp; freq f; weight w;";
      with_group(data, program, [&](ProcedureState& state) {
        for (std::vector<double> beta : {std::vector<double>{0.1, 0.3}, std::vector<double>{1.2, -0.5},
                                         std::vector<double>{6.0, 1.0}}) {
          newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
          expect_block_near(state, direct_block(counting_records(data), beta, ties == Ties::kEfron), 1e-11,
                            program + " at " + std::to_string(beta[0]));
        }
        EXPECT_EQ(state.ledger.completion_code, 0) << program;
      });
    }
  }
}

// FIRTH's penalty takes the derivatives of the information from sums of
// its own, which keep their digits the same way: log L + 1/2 log det I and
// its gradient (central differences of the definition's) at a spread of 44.
TEST_F(PerEventLikelihoodTest, FirthPenaltyOfRiskSetsLeftByFarRiskierLateEntries) {
  const std::vector<Subject> data = late_risky_entry_data();
  const Loglik penalised = [&](const std::vector<double>& b) {
    const DirectBlock direct = direct_block(counting_records(data), b, false);
    const std::vector<double>& i = direct.information;
    return direct.loglik + 0.5 * std::log(i[0] * i[2] - i[1] * i[1]);
  };
  std::vector<double> beta = {1.2, -0.5};
  const std::vector<double> gradient = numeric_gradient(penalised, beta);
  for (const char* options : {"", " fast"}) {
    const std::string program = std::string("tolma data=trial noprint") + options +
                                "; model (start, stop)*status(0) = x1 x2 / firth offset=off; strata grp; freq f; "
                                "weight w;";
    with_group(data, program, [&](ProcedureState& state) {
      newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
      EXPECT_NEAR(state.fit.log_likelihood, penalised(beta), 1e-10 * std::fabs(penalised(beta))) << program;
      for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(state.fit.derivative_block[score_row_offset(2) + j], gradient[j], 1e-6) << program << " " << j;
    });
  }
}

// A subject alone at risk in its stratum, with a WEIGHT so small that its
// risk sum lies below the floor the groups are closed with: the sum is
// raised to it (its term of log L is negligible either way), and every
// layout says so once in the step, whatever the evaluations.
TEST_F(PerEventLikelihoodTest, ARiskSumRaisedToItsFloorIsWarnedOfOnce) {
  std::vector<Subject> data = counting_process_data();
  data.push_back({0, 1, true, 0.2, 0, 1, 1e-170, 0, 3});
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    for (const char* options : {"", " fast"}) {
      const std::string program = std::string("tolma data=trial noprint") + options +
                                  "; model (start, stop)*status(0) = x1 x2 / ties=" + ties_name(ties) +
                                  " offset=off; strata grp; freq f; weight w;";
      const size_t before = messages(405, 9055).size();
      with_group(data, program, [&](ProcedureState& state) {
        for (std::vector<double> beta : {std::vector<double>{0.7, -1.3}, std::vector<double>{0.2, 0.4}}) {
          newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
          EXPECT_NEAR(state.fit.log_likelihood, direct_block(counting_records(data), beta, ties == Ties::kEfron).loglik,
                      1e-12)
              << program;
        }
        EXPECT_EQ(state.ledger.completion_code, kCodeWarning) << program;
      });
      EXPECT_EQ(messages(405, 9055).size(), before + 1) << program;
    }
  }
}

// A hundred subjects whose linear predictors lie 8 apart (792 from the
// lowest to the highest) and the riskiest entering late: more levels than
// are kept apart, so that the lowest are held together, and a warning
// says so. Their terms lie below exp(-672) of the highest, which stays at
// risk, so the likelihood is still that of the definition (the information
// to 1e-8: one subject outweighs the rest of each risk set by e^8, and its
// variance S2/S0 - m m' is the small difference of two large terms).
TEST_F(PerEventLikelihoodTest, ALinearPredictorSpanningMoreThanTheLevelsKeptApartIsWarnedOf) {
  std::vector<Subject> data;
  for (int i = 0; i < 99; ++i) data.push_back({0, 20.0 + i, i % 2 == 0, static_cast<double>(i), 0});
  data.push_back({50, 60, true, 99, 0});
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    const std::string program = std::string("tolma data=trial noprint fast; model (start, stop)*status(0) = x1 x2 "
                                            "/ ties=") + ties_name(ties) + ";";
    const size_t before = messages(405, 9056).size();
    with_group(data, program, [&](ProcedureState& state) {
      std::vector<double> beta = {8.0, 0.0};
      newton_evaluator_for(&state.settings, &state.data)(&state, beta.data());
      expect_block_near(state, direct_block(counting_records(data), beta, ties == Ties::kEfron), 1e-8, program);
      EXPECT_EQ(state.ledger.completion_code, kCodeWarning);
    });
    EXPECT_EQ(messages(405, 9056).size(), before + 1) << program;
  }
}

// A run of the statements that fails is reported and raises the step's
// code to 4; its record has no covariates at that time and leaves that
// time's risk set only. Here the subject of stop 8 fails at every event
// time before 3 (a subscript out of range), never at its own time.
TEST_F(PerEventLikelihoodTest, AFailedRunIsReportedAndTakesItsRecordOutOfThatTimeOnly) {
  const std::vector<Subject> data = waiting_time_data();
  const std::string program =
      "tolma data=trial noprint multipass; model stop*status(0) = x1 plant; array a{2} a1 a2; a1 = 0; a2 = 1; "
      "k = 1; if x2 ^= . and stop > x2 then k = 2; if x1 > 1.3 and stop < 3 then k = 3; plant = a{k};";
  with_group(data, program, [&](ProcedureState& state) {
    EXPECT_EQ(state.ledger.completion_code, 0);
    std::vector<double> beta = {-0.6, 1.1};
    evaluate_breslow_newton_td(&state, beta.data());
    EXPECT_EQ(state.ledger.completion_code, kCodeWarning);
    const Covariates failing = [](const Subject& s, double t) {
      std::vector<double> x = waiting_covariates(s, t);
      if (s.x1 > 1.3 && t < 3) x[1] = kNoValue;
      return x;
    };
    EXPECT_NEAR(state.fit.log_likelihood, reference_loglik(data, beta, Ties::kBreslow, failing), 1e-12);
  });
}

}  // namespace
