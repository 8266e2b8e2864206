/*
 * Computes score residuals, risk set means, the model covariance and incidence influences by
 * direct sums over subjects with cause 0 (censored), 1 (the event) or 2 (competing). Each public
 * function first has fitted gather the risks, the censoring survival G and the sums per event time
 * at beta, then reads those vectors by index. The influences combine the covariance with the score
 * residuals. Both residuals and influences build a q per censoring time and hand it to
 * censoring_term, which turns it into each subject's share.
 */
#include "tests/extmodels/cif_reference.h"

#include <cmath>
#include <map>

namespace {

using Matrix = std::vector<std::vector<double>>;

// Everything the sums need at beta: per subject its risk exp(eta) and G;
// per event time of the cause its count d, G, S0 and mean row; per
// censoring time its count c and number at risk n.
struct Fitted {
  size_t p;
  std::vector<double> risk, g;
  // These vectors and mean share one index per event time. Times ascend, being filled from a
  // std::map, and later loops rely on that to stop early.
  std::vector<double> times, d, g_t, s0;
  Matrix mean;
  std::vector<double> censor_times, censored, at_risk;
};

double censoring_survival_at(const std::vector<CompetingSubject>& subjects, const std::vector<double>& g, double t) {
  // G at t: that of the latest subject time not after t, 1 before any.
  double best = -1, value = 1.0;
  // The strict comparison keeps the first of several subjects tied in time, so tied subjects are
  // taken to share one G.
  for (size_t i = 0; i < subjects.size(); ++i)
    if (subjects[i].time <= t && subjects[i].time > best) {
      best = subjects[i].time;
      value = g[i];
    }
  return value;
}

Fitted fitted(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta) {
  Fitted f{};
  f.p = beta.size();
  f.g = censoring_weights(subjects);
  for (const CompetingSubject& s : subjects) {
    double eta = 0;
    for (size_t j = 0; j < f.p; ++j) eta += beta[j] * s.x[j];
    f.risk.push_back(std::exp(eta));
  }
  // Ties are grouped by exact equality of the times, and later == tests hold because the keys are
  // unaltered copies.
  std::map<double, double> events, censorings;
  for (const CompetingSubject& s : subjects) {
    if (s.cause == 1) events[s.time] += 1;
    if (s.cause == 0) censorings[s.time] += 1;
  }
  for (const auto& [t, d] : events) {
    const double g_t = censoring_survival_at(subjects, f.g, t);
    double s0 = 0;
    std::vector<double> s1(f.p, 0.0);
    for (size_t i = 0; i < subjects.size(); ++i) {
      const CompetingSubject& s = subjects[i];
      // A competing subject stays in later risk sets with a shrinking weight: with G = 1 at its
      // own time and 2/3 at t, w is 2/3. Others whose time has passed weigh 0.
      const double w = s.time >= t ? 1.0 : s.cause == 2 ? g_t / f.g[i] : 0.0;
      s0 += w * f.risk[i];
      for (size_t j = 0; j < f.p; ++j) s1[j] += w * f.risk[i] * s.x[j];
    }
    // s0 cannot be zero in exact arithmetic, as the subject whose event defines t is in its own
    // risk set with weight 1.
    for (double& v : s1) v /= s0;
    f.times.push_back(t);
    f.d.push_back(d);
    f.g_t.push_back(g_t);
    f.s0.push_back(s0);
    f.mean.push_back(s1);
  }
  for (const auto& [u, c] : censorings) {
    double n = 0;
    // Unlike the weighted sums above, this plain count drops competing subjects once their time
    // has passed.
    for (const CompetingSubject& s : subjects) n += s.time >= u ? 1 : 0;
    f.censor_times.push_back(u);
    f.censored.push_back(c);
    f.at_risk.push_back(n);
  }
  return f;
}

// The censoring survival's term of subject i, given q at each censoring time.
double censoring_term(const CompetingSubject& s, const Fitted& f, const std::vector<double>& q) {
  double term = 0;
  for (size_t m = 0; m < f.censor_times.size(); ++m) {
    const double u = f.censor_times[m];
    if (u > s.time) break;
    // Over all subjects the terms of one u cancel: with n = 3 and c = 1, each of the three gets
    // q/9 and the censored one also loses q/3, so 3q/9 - q/3 = 0.
    term += f.censored[m] / (f.at_risk[m] * f.at_risk[m]) * q[m];
    if (s.cause == 0 && u == s.time) term -= q[m] / f.at_risk[m];
  }
  return term;
}

// Gauss-Jordan elimination on a copy, with row swaps to bring up the largest pivot. The matrix
// must be nonsingular, since each pivot is divided by.
Matrix invert(Matrix a) {
  const size_t n = a.size();
  Matrix inverse(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) inverse[i][i] = 1;
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(inverse[c], inverse[pivot]);
    // Copied first because the loop overwrites a[c][c] with 1; factor below is held for the same
    // reason.
    const double scale = a[c][c];
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= scale;
      inverse[c][k] /= scale;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double factor = a[r][c];
      for (size_t k = 0; k < n; ++k) {
        a[r][k] -= factor * a[c][k];
        inverse[r][k] -= factor * inverse[c][k];
      }
    }
  }
  return inverse;
}

}  // namespace

Matrix competing_score_residuals(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta) {
  const Fitted f = fitted(subjects, beta);
  const size_t p = f.p, times = f.times.size();
  Matrix q(f.censor_times.size(), std::vector<double>(p, 0.0));
  for (size_t m = 0; m < f.censor_times.size(); ++m)
    for (size_t j = 0; j < subjects.size(); ++j) {
      // The weight G(t_k)/G(T_j) involves the censorings at u only when T_j < u <= t_k; at T_j = u
      // they are already in both parts of the ratio.
      if (subjects[j].cause != 2 || subjects[j].time >= f.censor_times[m]) continue;
      for (size_t k = 0; k < times; ++k) {
        if (f.times[k] < f.censor_times[m]) continue;
        const double c = f.risk[j] / f.g[j] * f.g_t[k] * f.d[k] / f.s0[k];
        for (size_t a = 0; a < p; ++a) q[m][a] -= c * (subjects[j].x[a] - f.mean[k][a]);
      }
    }
  Matrix residuals;
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CompetingSubject& s = subjects[i];
    std::vector<double> u(p, 0.0);
    for (size_t k = 0; k < times; ++k) {
      const double t = f.times[k];
      double w = 0;
      if (t <= s.time) w = 1;
      else if (s.cause == 2) w = f.g_t[k] / f.g[i];
      for (size_t a = 0; a < p; ++a) {
        u[a] -= w * f.risk[i] * f.d[k] / f.s0[k] * (s.x[a] - f.mean[k][a]);
        // Event times are distinct, so the event term enters at most once per subject, even when
        // several events tie.
        if (s.cause == 1 && t == s.time) u[a] += s.x[a] - f.mean[k][a];
      }
    }
    for (size_t a = 0; a < p; ++a) {
      std::vector<double> column(f.censor_times.size());
      for (size_t m = 0; m < column.size(); ++m) column[m] = q[m][a];
      u[a] += censoring_term(s, f, column);
    }
    residuals.push_back(u);
  }
  return residuals;
}

std::vector<double> risk_set_mean(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta,
                                  double t) {
  const Fitted f = fitted(subjects, beta);
  // Matches exactly, so t must be an event time as read from the data; any other value gives an
  // empty vector.
  for (size_t k = 0; k < f.times.size(); ++k)
    if (f.times[k] == t) return f.mean[k];
  return {};
}

Matrix model_covariance(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta) {
  const Fitted f = fitted(subjects, beta);
  const size_t p = f.p;
  Matrix info(p, std::vector<double>(p, 0.0));
  for (size_t k = 0; k < f.times.size(); ++k) {
    const double t = f.times[k];
    Matrix s2(p, std::vector<double>(p, 0.0));
    for (size_t i = 0; i < subjects.size(); ++i) {
      const CompetingSubject& s = subjects[i];
      const double w = s.time >= t ? 1.0 : s.cause == 2 ? f.g_t[k] / f.g[i] : 0.0;
      for (size_t a = 0; a < p; ++a)
        for (size_t b = 0; b < p; ++b) s2[a][b] += w * f.risk[i] * s.x[a] * s.x[b];
    }
    // Adds d times the weighted covariance of x over the risk set. For one binary x that is 1 in
    // three of five subjects, at beta 0 and full weights, it is 3/5 - 9/25 = 0.24.
    for (size_t a = 0; a < p; ++a)
      for (size_t b = 0; b < p; ++b) info[a][b] += f.d[k] * (s2[a][b] / f.s0[k] - f.mean[k][a] * f.mean[k][b]);
  }
  return invert(info);
}

std::vector<double> cumulative_incidence_influences(const std::vector<CompetingSubject>& subjects,
                                                    const std::vector<double>& beta, const std::vector<double>& x,
                                                    double t, CensoringTerm term) {
  const Fitted f = fitted(subjects, beta);
  const size_t p = f.p;
  double eta = 0;
  for (size_t a = 0; a < p; ++a) eta += beta[a] * x[a];
  const double r = std::exp(eta);
  // Derivative of r times the sum of d/S0 up to t: x comes from differentiating r, and the minus
  // mean from 1/S0.
  std::vector<double> h(p, 0.0);
  for (size_t k = 0; k < f.times.size() && f.times[k] <= t; ++k)
    for (size_t a = 0; a < p; ++a) h[a] += r * f.d[k] / f.s0[k] * (x[a] - f.mean[k][a]);
  const Matrix v = model_covariance(subjects, beta);
  std::vector<double> vh(p, 0.0);
  for (size_t a = 0; a < p; ++a)
    for (size_t b = 0; b < p; ++b) vh[a] += v[a][b] * h[b];
  const Matrix u = competing_score_residuals(subjects, beta);

  // q at each censoring time: the competing subjects before it, over the
  // event times from it up to t.
  std::vector<double> q(f.censor_times.size(), 0.0);
  // Here q lacks the leading minus it has in the residuals, which is why kappa is subtracted at
  // the end. S0 is squared because the sum of d/S0 is differentiated in S0.
  for (size_t m = 0; m < q.size(); ++m)
    for (size_t j = 0; j < subjects.size(); ++j) {
      if (subjects[j].cause != 2 || subjects[j].time >= f.censor_times[m]) continue;
      for (size_t k = 0; k < f.times.size() && f.times[k] <= t; ++k)
        if (f.times[k] >= f.censor_times[m])
          q[m] += f.risk[j] / f.g[j] * f.g_t[k] * f.d[k] / (f.s0[k] * f.s0[k]);
    }
  std::vector<double> influences;
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CompetingSubject& s = subjects[i];
    double psi = 0;
    for (size_t k = 0; k < f.times.size() && f.times[k] <= t; ++k) {
      // An event after t adds nothing here, as the loop has stopped; that subject still
      // contributes through its compensator and its score residual.
      if (s.cause == 1 && f.times[k] == s.time) psi += 1 / f.s0[k];
      double w = 0;
      if (f.times[k] <= s.time) w = 1;
      else if (s.cause == 2) w = f.g_t[k] / f.g[i];
      psi -= w * f.risk[i] * f.d[k] / (f.s0[k] * f.s0[k]);
    }
    double through_estimates = 0;
    // V is symmetric, so the product of V h with the residual equals h' V U_i.
    for (size_t a = 0; a < p; ++a) through_estimates += vh[a] * u[i][a];
    const double kappa = term == CensoringTerm::kIncluded ? censoring_term(s, f, q) : 0.0;
    influences.push_back(r * (psi - kappa) + through_estimates);
  }
  return influences;
}
