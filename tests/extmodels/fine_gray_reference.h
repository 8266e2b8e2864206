// An independent fit of the subdistribution hazard, written from its
// definition for the tests: the censoring survival G is the product-limit
// estimate of the censoring times (the censorings at a time counted before
// the time is passed), and the risk set of an event time t of the cause
// holds every subject whose time is not below t (weight w) and every
// subject with a competing event at T_j < t (weight w G(t) / G(T_j)), G at
// a time being that of the latest censoring time not after it. Ties of the
// cause count the Breslow way. Dense and direct: every event time sums its
// risk set over all subjects.
#pragma once

#include <string>
#include <vector>

struct CompetingSubject {
  double time;
  int cause;  // 0 censored, 1 the cause of interest, 2 a competing cause
  double weight;
  std::vector<double> x;
};

// The subjects of a CSV file: `time` and `status` columns, status `event`
// the cause and the codes in `censored` censored, everything else
// competing; the named covariates; rows with a missing value are left out.
std::vector<CompetingSubject> read_competing_subjects(const std::string& path, const std::string& time,
                                                      const std::string& status, double event,
                                                      const std::vector<double>& censored,
                                                      const std::vector<std::string>& covariates);

struct FineGrayFit {
  std::vector<double> beta;
  double log_likelihood;
};

// The censoring survival at each subject's time.
std::vector<double> censoring_weights(const std::vector<CompetingSubject>& subjects);

// The log partial likelihood at beta.
double fine_gray_log_likelihood(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta);

// Newton-Raphson from 0, with step halving, until the step is below 1e-13.
FineGrayFit fit_fine_gray(const std::vector<CompetingSubject>& subjects);

// The baseline cumulative subdistribution hazard sum_{t_k <= t} d_k / S0(t_k)
// at beta, at the given times.
std::vector<double> baseline_cumulative_hazard(const std::vector<CompetingSubject>& subjects,
                                               const std::vector<double>& beta, const std::vector<double>& times);
