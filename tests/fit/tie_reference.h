// Log partial likelihoods computed in the tests from their definitions,
// tied group by tied group, for data small enough to enumerate: the
// reference that the evaluators and fits are checked against. FREQ counts
// as copies of the observation; every observation of a stratum that
// entered before an event time (its start below it) and whose time is at
// least that time is at risk at it.
//   BRESLOW   sum over events of eta - ln (sum of the risk set's scores);
//   DISCRETE  the events' eta minus the ln of the sum, over every selection
//             of d members of the risk set, of their product of scores
//             (the selections enumerated one by one);
//   EXACT     ln of the probability that the group's events fail before
//             the rest, by inclusion and exclusion: sum over subsets A of
//             the events of (-1)^|A| / (1 + sum of the risk ratios in A),
//             a ratio being exp(eta) over the scores of the rest.
#pragma once

#include <string>
#include <vector>

#include "tests/fit/central_differences.h"

struct Observation {
  double time;
  bool event;
  std::vector<double> x;  // two covariates
  int freq = 1;
  double offset = 0;
  int stratum = 0;
  double start = 0;  // the entry time, below every event time unless set
};

// Columns time, status, x1, x2, f, off, grp, start.
std::string to_csv(const std::vector<Observation>& data);

double breslow_loglik(const std::vector<Observation>& data, const std::vector<double>& beta);
double discrete_loglik(const std::vector<Observation>& data, const std::vector<double>& beta);
double exact_loglik(const std::vector<Observation>& data, const std::vector<double>& beta);
// The BRESLOW information (minus the second derivatives of its log L),
// packed lower triangle by rows, from the risk sets' weighted covariances.
std::vector<double> breslow_information(const std::vector<Observation>& data, const std::vector<double>& beta);

// The maximum of f near `start` by Newton steps on central differences,
// halved while they do not improve f, until a step moves no coordinate by
// more than 1e-10.
std::vector<double> maximise(const Loglik& f, std::vector<double> start);
