/*
 * Computes log likelihood, score, information, risk-set sums and score residuals by brute force.
 * The public functions share one path: linear predictors once for all records, then the distinct
 * event times, then for each time a fresh scan for the records at risk and sums started from zero.
 * Nothing is carried from one event time to the next except the accumulated results. Exponentials
 * are taken relative to the largest predictor at risk; the shift cancels in ratios of sums and is
 * put back where a sum itself matters. Values are narrowed to double only on output.
 */
#include "tests/fit/risk_set_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>

namespace {

using Real = long double;

// sum of w x, sum of w x x' (full p x p) and sum of w over some records.
struct Moments {
  explicit Moments(size_t p) : s1(p, 0), s2(p * p, 0) {}
  Real s0 = 0;
  std::vector<Real> s1;
  std::vector<Real> s2;
  // The caller passes the complete factor, FREQ times WEIGHT times the shifted exponential. Both
  // halves of the symmetric s2 are filled, so readers may index it either way round.
  void add(const std::vector<double>& x, Real w) {
    const size_t p = s1.size();
    s0 += w;
    for (size_t i = 0; i < p; ++i) {
      s1[i] += w * x[i];
      for (size_t j = 0; j < p; ++j) s2[i * p + j] += w * x[i] * x[j];
    }
  }
};

std::vector<Real> linear_predictors(const std::vector<CountingRecord>& data, const std::vector<double>& beta) {
  std::vector<Real> etas;
  for (const CountingRecord& r : data) {
    Real e = r.offset;
    // The cast comes before the product, so the multiplication itself is done in long double.
    for (size_t j = 0; j < beta.size(); ++j) e += static_cast<Real>(beta[j]) * r.x[j];
    etas.push_back(e);
  }
  return etas;
}

// The (stratum, time) of every event, each once, in order.
std::set<std::pair<int, double>> event_times(const std::vector<CountingRecord>& data) {
  // The set orders by stratum, then time, and merges ties: events at (0, 5), (0, 5) and (1, 3)
  // give two entries.
  std::set<std::pair<int, double>> times;
  for (const CountingRecord& r : data)
    if (r.event) times.insert({r.stratum, r.stop});
  return times;
}

// The records at risk at time t of the stratum (start < t <= stop), and
// the largest linear predictor among them.
std::vector<size_t> risk_set(const std::vector<CountingRecord>& data, const std::vector<Real>& etas, int stratum,
                             double t, Real* top) {
  std::vector<size_t> at_risk;
  *top = -INFINITY;
  // The start is exclusive and the stop inclusive: a record over (2, 5] is at risk at 5 but not at
  // 2. An event record with start < stop therefore belongs to its own risk set, which keeps the
  // maximum from staying at minus infinity.
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i].stratum == stratum && data[i].start < t && t <= data[i].stop) {
      at_risk.push_back(i);
      *top = std::max(*top, etas[i]);
    }
  return at_risk;
}

}  // namespace

std::vector<DirectRiskSet> direct_risk_sets(const std::vector<CountingRecord>& data, const std::vector<double>& beta) {
  const std::vector<Real> etas = linear_predictors(data, beta);
  std::vector<DirectRiskSet> out;
  for (const auto& [stratum, t] : event_times(data)) {
    Real top = 0;
    Moments risk(beta.size());
    Real event_weight = 0;
    for (const size_t i : risk_set(data, etas, stratum, t, &top)) {
      const CountingRecord& r = data[i];
      const Real w = static_cast<Real>(r.freq) * r.weight;
      // The shifted exponential is at most 1, and exactly 1 for the record with the largest
      // predictor: predictors 1000 and 998 enter as 1 and about 0.135.
      risk.add(r.x, w * std::exp(etas[i] - top));
      // Exact equality is right here, because t was copied from the stop of an event record.
      if (r.event && r.stop == t) event_weight += w;
    }
    // These sums are returned unshifted, so the factor taken out above is multiplied back.
    const Real scale = std::exp(top);
    DirectRiskSet set{stratum, t, static_cast<double>(event_weight), static_cast<double>(risk.s0 * scale), {}};
    for (const Real s : risk.s1) set.s1.push_back(static_cast<double>(s * scale));
    out.push_back(set);
  }
  return out;
}

DirectBlock direct_block(const std::vector<CountingRecord>& data, const std::vector<double>& beta, bool efron) {
  const size_t p = beta.size();
  const std::vector<Real> etas = linear_predictors(data, beta);
  Real loglik = 0;
  std::vector<Real> score(p, 0), information(p * p, 0);
  for (const auto& [stratum, t] : event_times(data)) {
    Real top = 0;
    const std::vector<size_t> at_risk = risk_set(data, etas, stratum, t, &top);
    Moments risk(p), tied(p);
    Real event_weight = 0, event_freq = 0;
    for (const size_t i : at_risk) {
      const CountingRecord& r = data[i];
      const Real w = static_cast<Real>(r.freq) * r.weight;
      const Real risk_score = w * std::exp(etas[i] - top);
      risk.add(r.x, risk_score);
      // Tied events count in both sums, since EFRON subtracts part of their risk from the whole;
      // the other records stop here.
      if (!(r.event && r.stop == t)) continue;
      tied.add(r.x, risk_score);
      event_weight += w;
      event_freq += r.freq;
      loglik += w * etas[i];
      for (size_t j = 0; j < p; ++j) score[j] += w * r.x[j];
    }
    // BRESLOW: one term with the whole risk set; EFRON: trunc(F) terms, the
    // j-th with j/F of the tied events' own risk taken away.
    const int terms = efron ? static_cast<int>(event_freq) : 1;
    // Under EFRON each term carries the average weight of the tied events: three events of total
    // weight 6 give three terms of weight 2, with phi 0, 1/3 and 2/3.
    const Real term_weight = efron ? event_weight / event_freq : event_weight;
    for (int j = 0; j < terms; ++j) {
      const Real phi = efron ? j / event_freq : 0;
      const Real s0 = risk.s0 - phi * tied.s0;
      // Adding top undoes the shift, as log(exp(top) s0) = top + log(s0).
      loglik -= term_weight * (top + std::log(s0));
      std::vector<Real> mean(p);
      for (size_t i = 0; i < p; ++i) {
        mean[i] = (risk.s1[i] - phi * tied.s1[i]) / s0;
        score[i] -= term_weight * mean[i];
      }
      // This adds the weighted covariance of the covariates over the risk set, so the means must
      // be complete first. Two records of equal risk with x = 0 and 1 give 1/2 - 1/4 = 1/4.
      for (size_t i = 0; i < p; ++i)
        for (size_t k = 0; k < p; ++k)
          information[i * p + k] +=
              term_weight * ((risk.s2[i * p + k] - phi * tied.s2[i * p + k]) / s0 - mean[i] * mean[k]);
    }
  }
  DirectBlock out{static_cast<double>(loglik), {}, {}};
  for (size_t i = 0; i < p; ++i) {
    out.score.push_back(static_cast<double>(score[i]));
    // Only k <= i is kept, which packs p = 2 as I_00, I_10, I_11.
    for (size_t k = 0; k <= i; ++k) out.information.push_back(static_cast<double>(information[i * p + k]));
  }
  return out;
}

std::vector<std::vector<double>> direct_score_residuals(const std::vector<CountingRecord>& data,
                                                        const std::vector<double>& beta, bool efron) {
  const size_t p = beta.size();
  const std::vector<Real> etas = linear_predictors(data, beta);
  // A record that is at risk at no event time keeps a residual of 0.
  std::vector<std::vector<Real>> residuals(data.size(), std::vector<Real>(p, 0));
  for (const auto& [stratum, t] : event_times(data)) {
    Real top = 0;
    const std::vector<size_t> at_risk = risk_set(data, etas, stratum, t, &top);
    Moments risk(p), tied(p);
    Real event_weight = 0, event_freq = 0;
    for (const size_t i : at_risk) {
      const CountingRecord& r = data[i];
      const Real w = static_cast<Real>(r.freq) * r.weight;
      risk.add(r.x, w * std::exp(etas[i] - top));
      if (!(r.event && r.stop == t)) continue;
      tied.add(r.x, w * std::exp(etas[i] - top));
      event_weight += w;
      event_freq += r.freq;
    }
    const int steps = efron ? static_cast<int>(std::trunc(event_freq)) : 1;
    // A second pass is needed because each residual uses the finished totals of the risk set.
    for (const size_t i : at_risk) {
      const CountingRecord& r = data[i];
      const bool own = r.event && r.stop == t;
      // FREQ and WEIGHT are left out here, so the residual is per unit of weight. With BRESLOW, an
      // event at x = 1 and a censored record at x = 0, both of predictor 0 and weight 1, have mean
      // 1/2 and a = 1/2: the event gets 1/2 - 1/4 = 1/4, the other 1/4, and together they make the
      // score 1/2.
      const Real ri = std::exp(etas[i] - top);  // relative to the sums' scale
      for (int j = 0; j < steps; ++j) {
        const Real f = efron ? static_cast<Real>(j) / steps : 0;
        const Real d = risk.s0 - f * tied.s0;
        const Real a = event_weight / steps / d;
        for (size_t c = 0; c < p; ++c) {
          const Real difference = r.x[c] - (risk.s1[c] - f * tied.s1[c]) / d;
          if (!own)
            residuals[i][c] -= a * ri * difference;
          else if (efron)
            residuals[i][c] += difference / steps - a * ri * (1 - f) * difference;
          else
            residuals[i][c] += difference - a * ri * difference;
        }
      }
    }
  }
  std::vector<std::vector<double>> out;
  for (const std::vector<Real>& row : residuals) out.emplace_back(row.begin(), row.end());
  return out;
}
