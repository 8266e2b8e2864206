// The random-effect members over real frailties (a RANDOM statement): the
// log partial likelihood with the frailties in the linear predictor, its
// gradient and its information over the fixed effects and the frailties,
// against a direct computation of every risk set in the test (log L term
// by term, derivatives by central differences), by BRESLOW and EFRON on data
// with ties, strata, FREQ, WEIGHT and OFFSET, and by DISCRETE and EXACT
// (which take no WEIGHT) on the same data without it; by the structured
// sums of the plain layout and by the frailty columns of every other form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/statement_requests.h"
#include "frontend/subsystem_routines.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/central_differences.h"
#include "tests/fit/risk_set_loglik.h"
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
      ASSERT_EQ(state.random_spec->frailty_count, kFrailties);
      select_loglik_random(&state);
      const LoglikRandomFn member = state.loglik_random;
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

TEST_F(FrailtyLikelihoodTest, StructuredSumsMatchTheRiskSetsOneByOne) { check_every_method(false); }

// Counting-process input gives each record one column per frailty.
TEST_F(FrailtyLikelihoodTest, FrailtyColumnsMatchTheRiskSetsOneByOne) { check_every_method(true); }

}  // namespace
