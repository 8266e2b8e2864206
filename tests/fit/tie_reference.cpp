/*
 * Evaluates tied-event log partial likelihoods by brute force and maximises a function by damped
 * Newton steps. The three likelihoods regroup the data through tied_times on each call and then
 * add one term per stratum and event time. breslow_information walks the observations itself,
 * weighting by FREQ where tied_times makes copies, so the two routes must agree on who is at risk;
 * at_risk decides that for both. to_csv writes the same observations as text.
 */
#include "tests/fit/tie_reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "support/small_matrices.h"

namespace {

double linear_predictor(const Observation& o, const std::vector<double>& beta) {
  double e = o.offset;
  // The length of beta sets how many covariates are read, so o.x needs at least that many.
  for (size_t j = 0; j < beta.size(); ++j) e += beta[j] * o.x[j];
  return e;
}

double log_sum_exp(const std::vector<double>& logs) {
  // Taking out the largest log keeps each exponential at 1 or below: {1000, 1000} gives 1000 + ln
  // 2 where exp(1000) would overflow. The list must not be empty, since the maximum is
  // dereferenced.
  const double top = *std::max_element(logs.begin(), logs.end());
  double sum = 0;
  for (double l : logs) sum += std::exp(l - top);
  return top + std::log(sum);
}

// The interval is open on the left and closed on the right: start 2 and time 5 is at risk at 5 but
// not at 2.
bool at_risk(const Observation& o, int stratum, double t) { return o.stratum == stratum && o.start < t && o.time >= t; }

// The logs of the products of every d-member selection of `etas`.
void selections(const std::vector<double>& etas, size_t from, int d, double sum, std::vector<double>& out) {
  if (d == 0) {
    out.push_back(sum);
    return;
  }
  // Going on from i + 1 yields each selection once, and the bound stops when too few members are
  // left. Three etas a, b, c with d = 2 give a+b, a+c and b+c.
  for (size_t i = from; i + d <= etas.size(); ++i) selections(etas, i + 1, d - 1, sum + etas[i], out);
}

// Per stratum and event time: the linear predictors of the risk set and of
// the events, each observation repeated FREQ times.
struct TiedTime {
  std::vector<double> risk_set, events, rest;
};
std::vector<TiedTime> tied_times(const std::vector<Observation>& data, const std::vector<double>& beta) {
  std::map<std::pair<int, double>, TiedTime> times;
  // This pass just creates the keys, so tied events share one group and a time with censored
  // observations alone gets none.
  for (const Observation& o : data)
    if (o.event) times[{o.stratum, o.time}];
  for (auto& [key, group] : times) {
    for (const Observation& o : data) {
      if (!at_risk(o, key.first, key.second)) continue;
      // An observation that fails later is still in this risk set, but counts among the rest here.
      const bool event = o.event && o.time == key.second;
      for (int c = 0; c < o.freq; ++c) {
        group.risk_set.push_back(linear_predictor(o, beta));
        (event ? group.events : group.rest).push_back(linear_predictor(o, beta));
      }
    }
  }
  std::vector<TiedTime> out;
  for (auto& [key, group] : times) out.push_back(group);
  return out;
}

}  // namespace

double discrete_loglik(const std::vector<Observation>& data, const std::vector<double>& beta) {
  double loglik = 0;
  for (const TiedTime& t : tied_times(data, beta)) {
    std::vector<double> products;
    selections(t.risk_set, 0, static_cast<int>(t.events.size()), 0.0, products);
    for (double e : t.events) loglik += e;
    loglik -= log_sum_exp(products);
  }
  return loglik;
}

double exact_loglik(const std::vector<Observation>& data, const std::vector<double>& beta) {
  double loglik = 0;
  for (const TiedTime& t : tied_times(data, beta)) {
    if (t.rest.empty()) continue;  // everyone at risk fails: probability 1
    double rest = 0;
    for (double e : t.rest) rest += std::exp(e);
    const size_t d = t.events.size();
    double probability = 0;
    // Each mask is one subset of the events, so the work doubles with every event and d must stay
    // below the bits of an unsigned. Two events of ratio 1 give 1 - 1/2 - 1/2 + 1/3 = 1/3.
    for (unsigned mask = 0; mask < (1u << d); ++mask) {
      double ratios = 0;
      int size = 0;
      for (size_t i = 0; i < d; ++i)
        if (mask & (1u << i)) {
          ratios += std::exp(t.events[i]) / rest;
          ++size;
        }
      probability += (size % 2 ? -1.0 : 1.0) / (1.0 + ratios);
    }
    loglik += std::log(probability);
  }
  return loglik;
}

double breslow_loglik(const std::vector<Observation>& data, const std::vector<double>& beta) {
  double loglik = 0;
  for (const TiedTime& t : tied_times(data, beta)) {
    double risk = 0;
    for (double e : t.risk_set) risk += std::exp(e);
    for (double e : t.events) loglik += e - std::log(risk);
  }
  return loglik;
}

std::vector<double> breslow_information(const std::vector<Observation>& data, const std::vector<double>& beta) {
  const size_t p = beta.size();
  std::vector<double> info(p * (p + 1) / 2, 0.0);
  std::map<std::pair<int, double>, double> events;  // events per stratum and time
  for (const Observation& o : data)
    if (o.event) events[{o.stratum, o.time}] += o.freq;
  for (const auto& [key, d] : events) {
    double s0 = 0;
    std::vector<double> s1(p, 0.0), s2(p * p, 0.0);
    for (const Observation& o : data) {
      if (!at_risk(o, key.first, key.second)) continue;
      // FREQ enters as a weight, which equals adding that many copies.
      const double r = o.freq * std::exp(linear_predictor(o, beta));
      s0 += r;
      for (size_t i = 0; i < p; ++i) {
        s1[i] += r * o.x[i];
        for (size_t j = 0; j < p; ++j) s2[i * p + j] += r * o.x[i] * o.x[j];
      }
    }
    // k runs through the packed triangle: for p = 2 the order is (0,0), (1,0), (1,1).
    for (size_t i = 0, k = 0; i < p; ++i)
      for (size_t j = 0; j <= i; ++j, ++k) info[k] += d * (s2[i * p + j] / s0 - s1[i] * s1[j] / (s0 * s0));
  }
  return info;
}

std::string to_csv(const std::vector<Observation>& data) {
  std::ostringstream out;
  // Seventeen significant digits let a double be read back unchanged.
  out.precision(17);
  out << "time,status,x1,x2,f,off,grp,start\n";
  for (const Observation& o : data)
    out << o.time << ',' << o.event << ',' << o.x[0] << ',' << o.x[1] << ',' << o.freq << ',' << o.offset << ','
        << o.stratum << ',' << o.start << '\n';
  return out.str();
}

std::vector<double> maximise(const Loglik& f, std::vector<double> beta) {
  const size_t p = beta.size();
  for (int iteration = 0; iteration < 200; ++iteration) {
    const std::vector<double> g = numeric_gradient(f, beta);
    const std::vector<double> packed = numeric_information(f, beta);
    std::vector<double> step = solve_packed(packed, g);
    const double current = f(beta);
    std::vector<double> trial = beta;
    for (int halving = 0; halving < 60; ++halving) {
      for (size_t i = 0; i < p; ++i) trial[i] = beta[i] + step[i];
      // The small allowance accepts steps whose loss is mere rounding near the maximum. A NaN
      // fails the comparison, so such a step is halved too.
      if (f(trial) >= current - 1e-13 * std::fabs(current)) break;
      for (double& s : step) s /= 2;
    }
    beta = trial;
    double largest = 0;
    for (double s : step) largest = std::max(largest, std::fabs(s));
    if (largest < 1e-10) break;
  }
  return beta;
}
