// The BRESLOW and EFRON log partial likelihoods of (start, stop] records,
// with their scores and information matrices, computed from their
// definitions: every event time's risk set (the records of its stratum
// with start < t <= stop) summed on its own, in long double and relative to
// the largest linear predictor among its records, so that no sum cancels
// and none overflows however widely the predictors spread. The reference
// that the running sums of the evaluators are checked against; it shares
// no code with them. A record of FREQ f and WEIGHT w counts with f w in
// the sums; EFRON's tied group of FREQ total F takes trunc(F) terms.
// The same risk sets give the sums of each event time on their own.
#pragma once

#include <vector>

struct CountingRecord {
  double start;
  double stop;
  bool event;
  std::vector<double> x;
  double freq = 1;
  double weight = 1;
  double offset = 0;
  int stratum = 0;
};

struct DirectBlock {
  double loglik;
  std::vector<double> score;
  std::vector<double> information;  // packed lower triangle by rows
};

DirectBlock direct_block(const std::vector<CountingRecord>& data, const std::vector<double>& beta, bool efron);

// One event time's risk set: its stratum and time, the events' weight
// d = sum f w, and S0 = sum f w exp(eta), S1 = sum f w exp(eta) x over its
// records, unshifted (for linear predictors whose exponentials are
// doubles). In order of stratum, then time.
struct DirectRiskSet {
  int stratum;
  double time;
  double event_weight;
  double s0;
  std::vector<double> s1;
};

std::vector<DirectRiskSet> direct_risk_sets(const std::vector<CountingRecord>& data, const std::vector<double>& beta);

// The score residual of each record (in the order of `data`) by its
// definition, from the same risk sets: for record i with risk factor
// r_i = exp(eta_i) and every event time t of its stratum with
// start_i < t <= stop_i,
//   BRESLOW  -r_i (d / S0)(x_i - S1 / S0), and for its own event at t
//            also x_i - S1 / S0;
//   EFRON    over the trunc(F) steps j with f = j / F, D = S0 - f E0,
//            xbar = (S1 - f E1) / D, a = (d / F) / D: -a r_i (x_i - xbar),
//            or for its own event (x_i - xbar) / F - a r_i (1 - f)(x_i - xbar),
// with F the FREQ sum and E0, E1 the sums of the events at t. Each record
// walks every event time: records x event times terms.
std::vector<std::vector<double>> direct_score_residuals(const std::vector<CountingRecord>& data,
                                                        const std::vector<double>& beta, bool efron);
