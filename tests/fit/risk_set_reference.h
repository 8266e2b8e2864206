// The BRESLOW and EFRON log partial likelihoods of (start, stop] records,
// with their scores and information matrices, computed from their
// definitions: every event time's risk set (the records of its stratum
// with start < t <= stop) summed on its own, in long double and relative to
// the largest linear predictor among its records, so that no sum cancels
// and none overflows however widely the predictors spread. The reference
// that the running sums of the evaluators are checked against; it shares
// no code with them. A record of FREQ f and WEIGHT w counts with f w in
// the sums; EFRON's tied group of FREQ total F takes trunc(F) terms.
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
