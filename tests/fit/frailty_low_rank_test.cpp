// The frailty fit's block solves through the low-rank form of the Hessian
// (extmodels/frailty_low_rank.h) against the dense matrices of the same
// evaluation: the likelihood evaluated once with its frailties' pairs and
// once in the low-rank form, the Newton step, log det and traces of the
// frailties' block, the norms the variance's standard error takes and the
// fixed effects' blocks of the inverse and the sandwich, the quadratic
// forms of the tables' Wald tests and the frailties' variances, all to 1e-10
// relative, under both distributions, by BRESLOW and by EFRON with tied
// events (two strata, FREQ, WEIGHT, OFFSET, clusters spread over both
// strata; FREQ 2 makes a single record a tied group of its own), and by
// EFRON with every time distinct.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "extmodels/frailty_fit.h"
#include "extmodels/frailty_low_rank.h"
#include "likelihood/evaluator_selectors.h"
#include "likelihood/frailty_rank_terms.h"
#include "support/small_matrices.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

constexpr int kClusters = 24;

// Three records per cluster in two strata; whole-number times 1 .. 9 (most
// events tied, several clusters in each tied group) unless `distinct`, when
// every time differs.
std::string clustered_csv(bool distinct) {
  std::ostringstream out;
  out.precision(17);
  out << "time,status,x1,x2,c,f,w,off,grp\n";
  for (int i = 0; i < 3 * kClusters; ++i) {
    const double time = distinct ? 1 + 0.37 * i + 0.001 * ((i * 13) % 7) : 1 + (i * 7) % 9;
    out << time << ',' << ((i * 5) % 3 != 0) << ',' << std::sin(1.3 * i) << ',' << std::cos(0.7 * i) << ','
        << 1 + (i * 11) % kClusters << ',' << (distinct ? 1 : 1 + i % 2) << ',' << 0.5 + 0.25 * (i % 4) << ','
        << 0.1 * ((i % 5) - 2) << ',' << 1 + (i % 7 == 0 || i % 5 == 0) << '\n';
  }
  return out.str();
}

// The rank terms' arrays, held by the test.
struct HeldRankTerms {
  explicit HeldRankTerms(int64_t room)
      : frailty(room), column(room), stratum_start(room), risk(room), a(room), c(room) {
    terms.record_room = terms.column_room = room;
    terms.record_frailty = frailty.data();
    terms.record_column = column.data();
    terms.column_stratum_start = stratum_start.data();
    terms.record_risk = risk.data();
    terms.column_a = a.data();
    terms.column_c = c.data();
    terms.columns = -1;
  }
  FrailtyRankTerms terms{};
  std::vector<int32_t> frailty, column, stratum_start;
  std::vector<double> risk, a, c;
};

std::vector<double> unpacked(const std::vector<double>& packed, int n) {
  std::vector<double> full(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) full[i * n + j] = full[j * n + i] = packed[i * (i + 1) / 2 + j];
  return full;
}

std::vector<double> block_of(const std::vector<double>& full, int n, int first, int count) {
  std::vector<double> block(static_cast<size_t>(count) * count);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j) block[i * count + j] = full[(first + i) * n + first + j];
  return block;
}

double log_determinant(std::vector<double> a, int n) {
  double sum = 0;
  for (int c = 0; c < n; ++c) {
    sum += std::log(a[c * n + c]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
    }
  }
  return sum;
}

double trace(const std::vector<double>& a, int n) {
  double t = 0;
  for (int i = 0; i < n; ++i) t += a[i * n + i];
  return t;
}

double squared_norm(const std::vector<double>& a) {
  double s = 0;
  for (const double v : a) s += v * v;
  return s;
}

std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  std::vector<double> c(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) c[i * n + j] += a[i * n + k] * b[k * n + j];
  return c;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-10 * std::max(1.0, std::fabs(b)); }

class FrailtyLowRankTest : public RiskSetFixture {
 protected:
  // Prepares the data's step with a RANDOM statement and runs `body` with
  // the random member selected and the fit's sizes set.
  template <class Body>
  void with_step(bool distinct, const std::string& ties, Body body) {
    write_data("trial", clustered_csv(distinct));
    const std::string program = "tolma data=trial noprint; class c; model time*status(0) = x1 x2 / ties=" + ties +
                                " offset=off; strata grp; freq f; weight w; random c;";
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      RandomEffectSpec* spec = state.settings.random_spec;
      ASSERT_EQ(spec->frailty_count, kClusters);
      select_loglik_random(&state);
      spec->fixed_count = 2;
      spec->param_total = 2 + kClusters;
      body(state, *spec);
    });
  }
};

struct TiesCase {
  const char* ties;
  bool distinct;
};

TEST_F(FrailtyLowRankTest, BlockSolvesEqualTheDenseMatricesToRounding) {
  for (const TiesCase ties_case : {TiesCase{"breslow", false}, TiesCase{"efron", false}, TiesCase{"efron", true}}) {
  SCOPED_TRACE(std::string(ties_case.ties) + (ties_case.distinct ? ", distinct times" : ", tied times"));
  with_step(ties_case.distinct, ties_case.ties, [](ProcedureState& state, RandomEffectSpec& spec) {
    constexpr int p = 2, q = kClusters, n = p + q;
    std::vector<double> x{0.4, -0.3};
    for (int g = 0; g < q; ++g) x.push_back(0.5 * std::sin(g + 0.5));
    for (const int32_t distribution : {kFrailtyLognormal, kFrailtyGamma}) {
      SCOPED_TRACE(distribution == kFrailtyGamma ? "gamma" : "lognormal");
      spec.distribution = distribution;
      spec.theta = 0.6;
      spec.inv_theta = 1 / spec.theta;
      std::vector<double> gradient(n), packed(n * (n + 1) / 2), low_gradient(n), low_packed(packed.size(), 0.0);
      double value = 0, low_value = 0;
      state.fit.frailty_rank_terms = nullptr;
      ASSERT_EQ(evaluate_penalised_objective(&state, x.data(), &value, gradient.data(), packed.data()), 0);
      HeldRankTerms held(2 * 3 * kClusters);
      state.fit.frailty_rank_terms = &held.terms;
      ASSERT_EQ(evaluate_penalised_objective(&state, x.data(), &low_value, low_gradient.data(), low_packed.data()), 0);
      state.fit.frailty_rank_terms = nullptr;
      ASSERT_GT(held.terms.columns, 0);
      // The low-rank evaluation writes the same value, gradient, fixed block
      // and coupling rows.
      EXPECT_EQ(low_value, value);
      EXPECT_EQ(low_gradient, gradient);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < std::min(i + 1, p); ++j) EXPECT_EQ(low_packed[i * (i + 1) / 2 + j], packed[i * (i + 1) / 2 + j]);

      std::vector<double> curvature(q);
      for (int g = 0; g < q; ++g) curvature[g] = frailty_curvature(&spec, x[p + g]);
      const int32_t k = held.terms.columns;
      std::vector<double> doubles(low_rank_doubles(p, q, k));
      std::vector<int32_t> ints(low_rank_ints(q, k, held.terms.record_room));
      LowRankHessian h;
      attach_low_rank_storage(&h, p, q, k, doubles.data(), ints.data());
      ASSERT_TRUE(factor_low_rank_hessian(&h, &held.terms, low_packed.data(), curvature.data()));

      const std::vector<double> full = unpacked(packed, n);
      const std::vector<double> v = invert_matrix(full, n);
      std::vector<double> step(n);
      solve_low_rank_newton(h, gradient.data(), step.data());
      const std::vector<double> dense_step = solve_packed(packed, gradient);
      for (int i = 0; i < n; ++i) EXPECT_PRED2(near, step[i], dense_step[i]) << i;

      const std::vector<double> c = block_of(full, n, p, q);
      const std::vector<double> c_inverse = invert_matrix(c, q);
      const std::vector<double> v_frailties = block_of(v, n, p, q);
      const FrailtyBlockSummary s = summarise_frailty_block(h, true);
      EXPECT_PRED2(near, s.log_determinant, log_determinant(c, q));
      EXPECT_PRED2(near, s.trace_inverse, trace(c_inverse, q));
      EXPECT_PRED2(near, s.trace_covariance, trace(v_frailties, q));
      EXPECT_PRED2(near, s.norm_inverse, squared_norm(c_inverse));
      EXPECT_PRED2(near, s.norm_covariance, squared_norm(v_frailties));

      // What the tables' Wald tests read: x'Hx, w' (V_ww)^-1 w and the
      // diagonal of V_ww.
      double whole = 0, frailties = 0;
      const std::vector<double> v_frailties_inverse = invert_matrix(v_frailties, q);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) whole += x[i] * full[i * n + j] * x[j];
      for (int g = 0; g < q; ++g)
        for (int f = 0; f < q; ++f) frailties += x[p + g] * v_frailties_inverse[g * q + f] * x[p + f];
      EXPECT_PRED2(near, whole_quadratic_form(h, x.data()), whole);
      EXPECT_PRED2(near, frailty_precision_form(h, x.data() + p), frailties);
      std::vector<double> variances(q);
      frailty_inverse_diagonal(h, variances.data());
      for (int g = 0; g < q; ++g) EXPECT_PRED2(near, variances[g], v_frailties[g * q + g]) << g;

      // The sandwich V I V, I the Hessian less the penalty's curvature.
      std::vector<double> information = full;
      for (int g = 0; g < q; ++g) information[(p + g) * n + p + g] -= curvature[g];
      const std::vector<double> sandwich = product(product(v, information, n), v, n);
      std::vector<double> low_inverse(packed.size()), low_sandwich(packed.size());
      fixed_blocks_of_inverse(h, curvature.data(), low_inverse.data(), low_sandwich.data());
      for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) {
          EXPECT_PRED2(near, low_inverse[i * (i + 1) / 2 + j], v[i * n + j]) << i << " " << j;
          EXPECT_PRED2(near, low_sandwich[i * (i + 1) / 2 + j], sandwich[i * n + j]) << i << " " << j;
        }
    }
  });
  }
}

}  // namespace
