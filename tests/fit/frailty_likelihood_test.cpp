// The random-effect members over real frailties (a RANDOM statement): the
// log partial likelihood with the frailties in the linear predictor, its
// gradient and its information over the fixed effects and the frailties,
// against a direct computation of every risk set in the test (log L term
// by term, derivatives by central differences), by BRESLOW and EFRON on data
// with ties, strata, FREQ, WEIGHT and OFFSET, and by DISCRETE and EXACT
// (which take no WEIGHT) on the same data without it; by the structured
// sums of the plain layout and by the frailty columns of every other form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge_objects.h"
#include "host/system_options.h"
#include "host_pool.h"
#include "extmodels/frailty_fit.h"
#include "frontend/ground/statement_requests.h"
#include "optimizer_records.h"
#include "likelihood/evaluator_selectors.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/central_differences.h"
#include "support/small_matrices.h"
#include "tests/fit/risk_set_loglik.h"
#include "tests/fit/risk_set_reference.h"
#include "tests/fit/tie_reference.h"

namespace {

struct Observation {
  double time;
  bool event;
  double x1, x2;
  int cluster;       // 1 .. 4: the frailty cluster - 1
  double freq = 1, weight = 1, offset = 0;
  int stratum = 1;
};

constexpr int kFrailties = 4;

// log L over the risk sets one by one, the point being (beta1, beta2, w1
// .. w4).
double reference_loglik(const std::vector<Observation>& data, const std::vector<double>& point, Ties ties) {
  auto eta = [&](const Observation& o) {
    return o.offset + point[0] * o.x1 + point[1] * o.x2 + point[2 + o.cluster - 1];
  };
  return risk_set_loglik(data, eta, ties);
}

// The DISCRETE or EXACT log L at the point by the tied groups' definitions,
// each frailty entering its records' offsets.
double tied_group_loglik(const std::vector<Observation>& data, const std::vector<double>& point, bool discrete) {
  std::vector<::Observation> records;
  for (const Observation& o : data) {
    ::Observation r{o.time, o.event, {o.x1, o.x2}, static_cast<int>(o.freq), o.offset + point[2 + o.cluster - 1],
                    o.stratum};
    records.push_back(r);
  }
  const std::vector<double> beta(point.begin(), point.begin() + 2);
  return discrete ? discrete_loglik(records, beta) : exact_loglik(records, beta);
}

// Two strata; ties of events with one another and with censored records,
// an event of FREQ 2 in a tied group, the clusters spread over both strata.
std::vector<Observation> clustered_data() {
  return {{5, true, 0.5, 1, 1, 1, 1.5, 0.1},  {5, false, 1.2, 0, 2},         {5, true, -0.3, 1, 3, 2},
          {5, true, 2.0, 0, 1, 1, 0.5, -0.2}, {3, true, 0.1, 1, 4},          {3, false, 0.7, 0, 2, 3, 1, 0.3},
          {8, false, -1.0, 1, 3, 1, 2},       {1, true, 0.4, 0, 4},          {7, true, 0.3, 0, 2},
          {4, true, 1.5, 1, 2, 1, 1, 0, 2},   {4, true, -0.5, 0, 1, 2, 1, 0, 2}, {4, false, 0.2, 1, 4, 1, 1, 0, 2},
          {6, false, 0.9, 0, 3, 1, 1, 0.2, 2}, {2, true, 0.0, 1, 3, 1, 3, 0, 2}, {6, true, -0.7, 1, 4, 1, 1, 0, 2}};
}

std::string to_csv(const std::vector<Observation>& data, bool counting_process) {
  std::ostringstream out;
  out.precision(17);
  out << "time,status,x1,x2,c,f,w,off,grp" << (counting_process ? ",start" : "") << '\n';
  for (const Observation& o : data) {
    out << o.time << ',' << o.event << ',' << o.x1 << ',' << o.x2 << ',' << o.cluster << ',' << o.freq << ','
        << o.weight << ',' << o.offset << ',' << o.stratum;
    if (counting_process) out << ",0";
    out << '\n';
  }
  return out.str();
}

// Six clusters in one stratum, times 1 .. 4 so that most events are tied,
// each tied group spread over several clusters, FREQ 1 .. 3 (the EFRON
// groups of more than one FREQ unit), WEIGHT and OFFSET on every record.
std::vector<Observation> tied_clusters_data() {
  std::vector<Observation> data;
  for (int i = 0; i < 48; ++i) {
    Observation o{1.0 + (i * 7) % 4, (i * 5) % 3 != 0, std::sin(1.3 * i), std::cos(0.7 * i), 1 + (i * 11) % 6};
    o.freq = 1 + i % 3;
    o.weight = 0.5 + 0.25 * (i % 4);
    o.offset = 0.1 * ((i % 5) - 2);
    data.push_back(o);
  }
  return data;
}

// The records as (0, time] records whose columns are x1, x2 and the
// indicators of the frailties 1 .. `frailties`.
std::vector<CountingRecord> indicator_records(const std::vector<Observation>& data, int frailties) {
  std::vector<CountingRecord> records;
  for (const Observation& o : data) {
    std::vector<double> x{o.x1, o.x2};
    for (int c = 1; c <= frailties; ++c) x.push_back(o.cluster == c ? 1.0 : 0.0);
    records.push_back({0.0, o.time, o.event, x, o.freq, o.weight, o.offset, o.stratum});
  }
  return records;
}

// A pool that passes every request to `inner` and counts the blocks it
// has handed out and not had back.
struct CountingPool {
  HostPool pool;
  HostPool* inner;
  int64_t live = 0;

  explicit CountingPool(HostPool* wrapped) : pool{&allocate, &release}, inner(wrapped) {}
  static void* allocate(HostPool* p, int64_t size, int64_t flags) {
    auto* self = reinterpret_cast<CountingPool*>(p);
    void* block = self->inner->allocate(self->inner, size, flags);
    if (block != nullptr) ++self->live;
    return block;
  }
  static void* release(HostPool* p, void* block, int64_t word, int64_t mode) {
    auto* self = reinterpret_cast<CountingPool*>(p);
    --self->live;
    return self->inner->free(self->inner, block, word, mode);
  }
};

// The optimizer's records the frailty callbacks read and write: the point
// (from `start`), the gradient and the packed Hessian (filled with `fill`,
// so that a callback that leaves them alone shows).
struct CallbackFrame {
  CallbackFrame(ProcedureState* state, std::vector<double> start, double fill)
      : x(std::move(start)),
        gradient(x.size(), fill),
        hessian(x.size() * (x.size() + 1) / 2, fill),
        problem{static_cast<int32_t>(x.size()), 0, gradient.data(), state},
        matrix{hessian.data(), 0, nullptr},
        results{&problem, &iteration, &matrix} {
    iteration.point = x.data();
    handle.results = &results;
  }
  CallbackFrame(const CallbackFrame&) = delete;
  CallbackFrame& operator=(const CallbackFrame&) = delete;

  std::vector<double> x, gradient, hessian;
  OptimizerProblemRecord problem;
  OptimizerIterationRecord iteration{};
  OptimizerMatrixRecord matrix;
  OptimizerResults results;
  OptimizerHandle handle{};
};

class FrailtyLikelihoodTest : public RiskSetFixture {
 protected:
  // Prepares the data with a RANDOM statement and checks the random member
  // against the reference at each point (WEIGHT only with BRESLOW and
  // EFRON).
  void check_member(const std::vector<Observation>& data, const std::string& ties_name, const Loglik& f,
                    bool counting_process) {
    write_data("trial", to_csv(data, counting_process));
    const bool weighted = ties_name == "breslow" || ties_name == "efron";
    const std::string response = counting_process ? "(start, time)" : "time";
    const std::string program = "tolma data=trial noprint; class c; model " + response +
                                "*status(0) = x1 x2 / ties=" + ties_name + " offset=off; strata grp; freq f; " +
                                (weighted ? "weight w; " : "") + "random c;";
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      ASSERT_EQ(state.settings.random_spec->frailty_count, kFrailties);
      select_loglik_random(&state);
      const LoglikRandomFn member = state.fit.loglik_random;
      for (const std::vector<double>& point : {std::vector<double>{0, 0, 0, 0, 0, 0},
                                               std::vector<double>{0.7, -1.3, 0.4, -0.9, 1.6, -0.2}}) {
        const int n = static_cast<int>(point.size());
        std::vector<double> x = point, gradient(n, 0.0), hessian(n * (n + 1) / 2, 0.0);
        double value = 0, value_only = 0;
        ASSERT_EQ(member(&state, x.data(), &value, gradient.data(), hessian.data()), 0);
        ASSERT_EQ(member(&state, x.data(), &value_only, nullptr, nullptr), 0);
        EXPECT_NEAR(value, f(point), 1e-12);
        EXPECT_NEAR(value_only, value, 1e-12);
        const std::vector<double> score = numeric_gradient(f, point);
        const std::vector<double> information = numeric_information(f, point, 1e-4);
        // EXACT integrates each tied group numerically: its derivatives
        // carry the quadrature's error, which for the second derivatives
        // stays near 2e-5 here whatever the quadrature's tolerance.
        const bool exact = ties_name == "exact";
        for (int j = 0; j < n; ++j) EXPECT_NEAR(gradient[j], score[j], exact ? 1e-7 : 1e-8) << j;
        for (size_t k = 0; k < information.size(); ++k)
          EXPECT_NEAR(hessian[k], information[k], exact ? 5e-5 : 1e-6) << k;
      }
    });
  }

  // Every TIES= method in both layouts.
  void check_every_method(bool counting_process) {
    const std::vector<Observation> data = clustered_data();
    for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
      const std::string name = ties == Ties::kBreslow ? "breslow" : "efron";
      SCOPED_TRACE(name);
      check_member(data, name, [&](const std::vector<double>& b) { return reference_loglik(data, b, ties); },
                   counting_process);
    }
    for (const bool discrete : {true, false}) {
      const std::string name = discrete ? "discrete" : "exact";
      SCOPED_TRACE(name);
      check_member(data, name, [&](const std::vector<double>& b) { return tied_group_loglik(data, b, discrete); },
                   counting_process);
    }
  }
};

// The inner fit's penalised objective at a given variance theta, through
// the optimizer's callbacks: F = P(w)/theta - l, P(w) = sum(e^w - w) for the
// GAMMA frailty and sum w^2 / 2 for the LOGNORMAL one, l the log partial
// likelihood computed here risk set by risk set; its gradient and Hessian
// against central differences of that F, at the origin and away from it,
// by BRESLOW and EFRON on the clustered data (ties, strata, FREQ, WEIGHT,
// OFFSET). Each callback gives the same F; the objective-only one touches
// no gradient, the gradient one no Hessian.
TEST_F(FrailtyLikelihoodTest, PenalisedObjectiveAndItsDerivativesAtAGivenVariance) {
  const std::vector<Observation> data = clustered_data();
  write_data("trial", to_csv(data, false));
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    const std::string name = ties == Ties::kBreslow ? "breslow" : "efron";
    const std::string program = "tolma data=trial noprint; class c; model time*status(0) = x1 x2 / ties=" + name +
                                " offset=off; strata grp; freq f; weight w; random c;";
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      RandomEffectSpec* spec = state.settings.random_spec;
      ASSERT_EQ(spec->frailty_count, kFrailties);
      select_loglik_random(&state);
      constexpr int n = 2 + kFrailties;
      spec->fixed_count = 2;
      spec->param_total = n;
      for (const int32_t distribution : {kFrailtyGamma, kFrailtyLognormal}) {
        const bool gamma = distribution == kFrailtyGamma;
        SCOPED_TRACE(name + (gamma ? " gamma" : " lognormal"));
        spec->distribution = distribution;
        const double theta = 0.7;
        spec->theta = theta;
        spec->inv_theta = 1 / theta;
        // Minus F, the penalised log likelihood, as the differences take it.
        const Loglik penalised = [&](const std::vector<double>& b) {
          double penalty = 0;
          for (int i = 0; i < kFrailties; ++i) {
            const double w = b[2 + i];
            penalty += gamma ? std::exp(w) - w : w * w / 2;
          }
          return reference_loglik(data, b, ties) - penalty / theta;
        };
        for (const std::vector<double>& point : {std::vector<double>{0, 0, 0, 0, 0, 0},
                                                 std::vector<double>{0.7, -1.3, 0.4, -0.9, 1.6, -0.2}}) {
          CallbackFrame frame(&state, point, 7.0);
          const std::vector<double>&gradient = frame.gradient, &hessian = frame.hessian;
          const OptimizerProblemRecord& problem = frame.problem;
          const OptimizerIterationRecord& iteration = frame.iteration;
          OptimizerHandle* handle = &frame.handle;
          const double expected = -penalised(point);

          ASSERT_EQ(compute_frailty_objective(handle), 0);
          EXPECT_NEAR(problem.objective, expected, 1e-12);
          EXPECT_EQ(iteration.objective, problem.objective);
          EXPECT_EQ(gradient[0], 7.0);
          ASSERT_EQ(compute_frailty_gradient(handle), 0);
          EXPECT_NEAR(problem.objective, expected, 1e-12);
          EXPECT_EQ(hessian[0], 7.0);
          ASSERT_EQ(compute_frailty_hessian(handle), 0);
          EXPECT_NEAR(problem.objective, expected, 1e-12);
          EXPECT_EQ(iteration.objective_calls, 3);
          EXPECT_EQ(iteration.gradient_calls, 2);
          EXPECT_EQ(iteration.hessian_calls, 1);

          // The minimised F's gradient is minus that of the penalised log
          // likelihood; its Hessian is that likelihood's information.
          const std::vector<double> score = numeric_gradient(penalised, point);
          const std::vector<double> information = numeric_information(penalised, point, 1e-4);
          for (int j = 0; j < n; ++j) EXPECT_NEAR(gradient[j], -score[j], 1e-8) << j;
          for (size_t k = 0; k < information.size(); ++k) EXPECT_NEAR(hessian[k], information[k], 1e-6) << k;
          // The penalty's own parts, worked out: on top of minus the
          // likelihood's score and its information, (e^w_i - 1)/theta or
          // w_i/theta in the gradient and e^w_i/theta or 1/theta on the
          // frailties' diagonal, nothing off it.
          const Loglik likelihood = [&](const std::vector<double>& b) { return reference_loglik(data, b, ties); };
          const std::vector<double> l_score = numeric_gradient(likelihood, point);
          const std::vector<double> l_information = numeric_information(likelihood, point, 1e-4);
          for (int j = 0; j < n; ++j) {
            const double w = j >= 2 ? point[j] : 0;
            const double slope = j < 2 ? 0 : gamma ? std::exp(w) - 1 : w;
            const double curvature = j < 2 ? 0 : gamma ? std::exp(w) : 1;
            EXPECT_NEAR(gradient[j], slope / theta - l_score[j], 1e-8) << j;
            for (int k = 0; k <= j; ++k) {
              const size_t at = static_cast<size_t>(j) * (j + 1) / 2 + k;
              EXPECT_NEAR(hessian[at], l_information[at] + (k == j ? curvature / theta : 0.0), 1e-6) << j << " " << k;
            }
          }
        }
      }
    });
  }
}

// As theta tends to 0 the penalty holds every frailty at 0, and the
// minimum of F over (beta, w) tends to the Cox fit without frailties: the
// callbacks' minimum (Newton steps on their gradient and Hessian) at
// theta = 1e-2 .. 1e-10 against the maximum of the log partial likelihood
// computed here with the frailties left out, the distance shrinking with
// theta, below 1e-8 at 1e-10 (of both distributions).
TEST_F(FrailtyLikelihoodTest, AsTheVarianceTendsToZeroTheMinimumIsTheCoxFit) {
  const std::vector<double> data_fit = [] {
    // The Cox fit: Newton steps on the reference likelihood's central
    // differences, the frailties held at 0.
    const std::vector<Observation> data = clustered_data();
    const Loglik cox = [&](const std::vector<double>& b) {
      return reference_loglik(data, {b[0], b[1], 0, 0, 0, 0}, Ties::kEfron);
    };
    std::vector<double> beta{0, 0};
    for (int iteration = 0; iteration < 30; ++iteration) {
      const std::vector<double> step = solve_packed(numeric_information(cox, beta, 1e-4), numeric_gradient(cox, beta));
      beta[0] += step[0];
      beta[1] += step[1];
    }
    return beta;
  }();
  const std::vector<Observation> data = clustered_data();
  write_data("trial", to_csv(data, false));
  prepare("tolma data=trial noprint; class c; model time*status(0) = x1 x2 / ties=efron offset=off; strata grp; "
          "freq f; weight w; random c;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            RandomEffectSpec* spec = state.settings.random_spec;
            select_loglik_random(&state);
            constexpr int n = 2 + kFrailties;
            spec->fixed_count = 2;
            spec->param_total = n;
            for (const int32_t distribution : {kFrailtyGamma, kFrailtyLognormal}) {
              spec->distribution = distribution;
              double previous = 1e300;
              for (const double theta : {1e-2, 1e-4, 1e-6, 1e-8, 1e-10}) {
                SCOPED_TRACE(testing::Message() << (distribution == kFrailtyGamma ? "gamma " : "lognormal ") << theta);
                spec->theta = theta;
                spec->inv_theta = 1 / theta;
                CallbackFrame frame(&state, std::vector<double>(n, 0.0), 0.0);
                std::vector<double>&x = frame.x, &gradient = frame.gradient, &hessian = frame.hessian;
                OptimizerHandle* handle = &frame.handle;
                for (int k = 0; k < 40; ++k) {
                  ASSERT_EQ(compute_frailty_hessian(handle), 0);
                  const std::vector<double> step = solve_packed(hessian, gradient);
                  for (int j = 0; j < n; ++j) x[j] -= step[j];
                }
                ASSERT_EQ(compute_frailty_gradient(handle), 0);
                // A frailty's slope carries w / theta: its rounding grows as 1/theta.
                for (int j = 0; j < n; ++j) EXPECT_NEAR(gradient[j], 0, j < 2 ? 1e-9 : 1e-9 + 1e-15 / theta) << j;
                const double distance = std::max(std::fabs(x[0] - data_fit[0]), std::fabs(x[1] - data_fit[1]));
                EXPECT_LT(distance, previous);
                if (theta <= 1e-6) {
                  EXPECT_LT(distance, 1e4 * theta);
                }
                for (int i = 0; i < kFrailties; ++i) EXPECT_LT(std::fabs(x[2 + i]), 1e3 * theta) << i;
                previous = distance;
              }
              EXPECT_LT(previous, 1e-8);
            }
          });
}

// The structured sums' score and information, the frailties' block and its
// cross terms with the fixed effects included, against the definitions'
// (every risk set summed on its own in long double, the frailties as
// indicator columns): BRESLOW and EFRON, on the clustered data (strata, an
// event of FREQ 2 in a tied group) and on six clusters whose tied groups
// of several FREQ units each span several clusters, at two points; each
// evaluation returns every block of work it took from the group's pool.
TEST_F(FrailtyLikelihoodTest, StructuredSumsEqualTheDefinitionsToRounding) {
  const struct {
    const char* name;
    std::vector<Observation> data;
    int frailties;
  } cases[] = {{"clustered", clustered_data(), kFrailties}, {"tied clusters", tied_clusters_data(), 6}};
  for (const auto& c : cases) {
    write_data("trial", to_csv(c.data, false));
    for (const bool efron : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (efron ? " efron" : " breslow"));
      const std::string program = std::string("tolma data=trial noprint; class c; model time*status(0) = x1 x2 / ties=") +
                                  (efron ? "efron" : "breslow") +
                                  " offset=off; strata grp; freq f; weight w; random c;";
      prepare(program, [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(state.settings.random_spec->frailty_count, c.frailties);
        select_loglik_random(&state);
        const int n = 2 + c.frailties;
        std::vector<double> away{0.7, -1.3};
        for (int i = 0; i < c.frailties; ++i) away.push_back(0.9 * std::sin(2.0 * i + 1));
        for (const std::vector<double>& point : {std::vector<double>(n, 0.0), away}) {
          std::vector<double> x = point, gradient(n, 0.0), information(n * (n + 1) / 2, 0.0);
          double value = 0;
          // Every block an evaluation takes from the group's pool goes back.
          CountingPool counting(state.ledger.group_pool);
          state.ledger.group_pool = &counting.pool;
          const int32_t status = state.fit.loglik_random(&state, x.data(), &value, gradient.data(), information.data());
          state.ledger.group_pool = counting.inner;
          ASSERT_EQ(status, 0);
          EXPECT_EQ(counting.live, 0);
          const DirectBlock direct = direct_block(indicator_records(c.data, c.frailties), point, efron);
          auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
          EXPECT_PRED2(near, value, direct.loglik);
          for (int j = 0; j < n; ++j) EXPECT_PRED2(near, gradient[j], direct.score[j]) << j;
          for (size_t k = 0; k < information.size(); ++k) EXPECT_PRED2(near, information[k], direct.information[k]) << k;
        }
      });
    }
  }
}

// Eighty clusters and 2,400 records, enough that the fit's threads share
// out the reading of the records and the frailties' pairs: times 1 .. 20,
// FREQ 1 .. 3, WEIGHT and OFFSET on every record.
std::vector<Observation> many_clusters_data() {
  std::vector<Observation> data;
  for (int i = 0; i < 2400; ++i) {
    Observation o{1.0 + (i * 13) % 20, (i * 7) % 4 != 0, std::sin(0.37 * i), std::cos(0.91 * i), 1 + (i * 37) % 80};
    o.freq = 1 + i % 3;
    o.weight = 0.5 + 0.25 * (i % 4);
    o.offset = 0.05 * ((i % 7) - 3);
    data.push_back(o);
  }
  return data;
}

// The likelihood, score and information over many frailties have the same
// bits on one thread and on 2, 4 and 8 (THREADS with CPUCOUNT=), and equal
// the definitions' (long double, the frailties as indicator columns) to
// 1e-11 relative, by BRESLOW and EFRON: the cross terms of the fixed
// effects and the frailties are differences of sums over the 2,400
// records' risk sets, whose rounding grows with the records (2e-12 here).
TEST_F(FrailtyLikelihoodTest, ManyFrailtiesGiveTheSameBitsOnAnyThreadCount) {
  const std::vector<Observation> data = many_clusters_data();
  constexpr int kClusters = 80;
  write_data("trial", to_csv(data, false));
  std::vector<double> point{0.4, -0.6};
  for (int i = 0; i < kClusters; ++i) point.push_back(0.5 * std::sin(1.7 * i));
  const int n = static_cast<int>(point.size());
  for (const bool efron : {false, true}) {
    SCOPED_TRACE(efron ? "efron" : "breslow");
    const std::string program = std::string("tolma data=trial noprint; class c; model time*status(0) = x1 x2 / ties=") +
                                (efron ? "efron" : "breslow") + " offset=off; freq f; weight w; random c;";
    std::vector<std::vector<double>> results;
    for (const int cpus : {1, 2, 4, 8}) {
      host_.options().set("THREADS", "");
      host_.options().set("CPUCOUNT", std::to_string(cpus));
      prepare(program, [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(state.settings.random_spec->frailty_count, kClusters);
        ASSERT_EQ(state.data.block_in_memory, 1);
        select_loglik_random(&state);
        std::vector<double> x = point, terms(1 + n + n * (n + 1) / 2, 0.0);
        ASSERT_EQ(state.fit.loglik_random(&state, x.data(), &terms[0], &terms[1], &terms[1 + n]), 0);
        results.push_back(terms);
      });
    }
    ASSERT_EQ(results.size(), 4u);
    for (size_t k = 1; k < results.size(); ++k)
      EXPECT_EQ(std::memcmp(results[k].data(), results[0].data(), results[0].size() * sizeof(double)), 0) << k;
    const DirectBlock direct = direct_block(indicator_records(data, kClusters), point, efron);
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-11 * std::max(1.0, std::fabs(b)); };
    const std::vector<double>& terms = results[0];
    EXPECT_PRED2(near, terms[0], direct.loglik);
    for (int j = 0; j < n; ++j) EXPECT_PRED2(near, terms[1 + j], direct.score[j]) << j;
    for (size_t k = 0; k < direct.information.size(); ++k)
      EXPECT_PRED2(near, terms[1 + n + k], direct.information[k]) << k;
  }
}

TEST_F(FrailtyLikelihoodTest, StructuredSumsMatchTheRiskSetsOneByOne) { check_every_method(false); }

// Counting-process input gives each record one column per frailty.
TEST_F(FrailtyLikelihoodTest, FrailtyColumnsMatchTheRiskSetsOneByOne) { check_every_method(true); }

}  // namespace
