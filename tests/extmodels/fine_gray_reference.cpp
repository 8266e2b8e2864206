/*
 * Fits a weighted competing-risks regression by direct summation, to give other code a value to be
 * compared with. Subjects read from a CSV table go to censoring_weights, whose result is matched
 * to them by index, so the two vectors must keep the same order. The likelihood, the Newton fit
 * and the baseline hazard then use that vector with risk_weight to sum the risk set at each
 * distinct event time. Times are compared for exact equality throughout, and no state is kept
 * between calls.
 */
#include "tests/extmodels/fine_gray_reference.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "support/small_matrices.h"
#include "support/tolma_program.h"

std::vector<CompetingSubject> read_competing_subjects(const std::string& path, const std::string& time,
                                                      const std::string& status, double event,
                                                      const std::vector<double>& censored,
                                                      const std::vector<std::string>& covariates) {
  const Table table = read_table(path);
  std::vector<CompetingSubject> subjects;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    bool missing = table.text(r, time) == "." || table.text(r, status) == ".";
    for (const std::string& c : covariates) missing = missing || table.text(r, c) == ".";
    if (missing) continue;
    // Cause starts as 2, so a status code that matches neither test below counts as competing.
    // Every subject read here has weight 1.
    CompetingSubject s{table.number(r, time), 2, 1.0, {}};
    const double code = table.number(r, status);
    if (code == event) s.cause = 1;
    // Tested after the event code, so a code given as both ends up censored.
    if (std::find(censored.begin(), censored.end(), code) != censored.end()) s.cause = 0;
    for (const std::string& c : covariates) s.x.push_back(table.number(r, c));
    subjects.push_back(s);
  }
  return subjects;
}

// With unit weights and times 1 (censored), 2 (event), 3 (censored), G is 2/3 after time 1 and 0
// after time 3, so the subjects get 2/3, 2/3 and 0.
std::vector<double> censoring_weights(const std::vector<CompetingSubject>& subjects) {
  std::map<double, double> censored;  // time -> weight censored there
  for (const CompetingSubject& s : subjects)
    if (s.cause == 0) censored[s.time] += s.weight;
  std::map<double, double> survival;  // censoring time -> G just after it
  double g = 1.0;
  for (const auto& [u, d] : censored) {
    double at_risk = 0;
    // Subjects censored at u itself are still at risk, which keeps at_risk no smaller than d when
    // weights are positive.
    for (const CompetingSubject& s : subjects)
      if (s.time >= u) at_risk += s.weight;
    g *= 1.0 - d / at_risk;
    survival[u] = g;
  }
  std::vector<double> weights;
  for (const CompetingSubject& s : subjects) {
    // The entry before the first later censoring time is the latest one not after s.time; a
    // subject with none gets 1.
    auto it = survival.upper_bound(s.time);
    weights.push_back(it == survival.begin() ? 1.0 : std::prev(it)->second);
  }
  return weights;
}

namespace {

// The set merges tied times and runs in ascending order, which the early exit in
// baseline_cumulative_hazard relies on.
std::set<double> event_times(const std::vector<CompetingSubject>& subjects) {
  std::set<double> times;
  for (const CompetingSubject& s : subjects)
    if (s.cause == 1) times.insert(s.time);
  return times;
}

// The risk-set weight of subject i at event time t.
double risk_weight(const CompetingSubject& s, double g_i, double t, double g_t) {
  if (s.time >= t) return s.weight;
  // With positive weights g_i cannot be 0 here: the subject failing at t was still at risk at
  // every earlier censoring. For G falling from 0.8 to 0.6, the weight is multiplied by 0.75.
  if (s.cause == 2) return s.weight * g_t / g_i;
  return 0.0;
}

// Any subject at t will do, since G depends on the time alone and ties share it.
double g_at(const std::vector<CompetingSubject>& subjects, const std::vector<double>& g, double t) {
  for (size_t i = 0; i < subjects.size(); ++i)
    if (subjects[i].time == t) return g[i];
  return 1.0;
}

// Log likelihood, score and information at beta.
double evaluate(const std::vector<CompetingSubject>& subjects, const std::vector<double>& g,
                const std::vector<double>& beta, std::vector<double>& score, std::vector<std::vector<double>>& info) {
  const size_t p = beta.size();
  score.assign(p, 0.0);
  info.assign(p, std::vector<double>(p, 0.0));
  double loglik = 0;
  for (double t : event_times(subjects)) {
    const double g_t = g_at(subjects, g, t);
    double s0 = 0, d = 0;
    std::vector<double> s1(p, 0.0);
    std::vector<std::vector<double>> s2(p, std::vector<double>(p, 0.0));
    for (size_t i = 0; i < subjects.size(); ++i) {
      const CompetingSubject& s = subjects[i];
      double eta = 0;
      for (size_t j = 0; j < p; ++j) eta += beta[j] * s.x[j];
      if (s.cause == 1 && s.time == t) {
        d += s.weight;
        loglik += s.weight * eta;
        for (size_t j = 0; j < p; ++j) score[j] += s.weight * s.x[j];
      }
      const double r = risk_weight(s, g[i], t, g_t) * std::exp(eta);
      s0 += r;
      for (size_t j = 0; j < p; ++j) {
        s1[j] += r * s.x[j];
        for (size_t k = 0; k < p; ++k) s2[j][k] += r * s.x[j] * s.x[k];
      }
    }
    // All d tied events are set against the same s0, which still includes every one of them.
    loglik -= d * std::log(s0);
    for (size_t j = 0; j < p; ++j) {
      score[j] -= d * s1[j] / s0;
      // Adds d times the risk-weighted covariance of x, the negative second derivative of the log
      // likelihood.
      for (size_t k = 0; k < p; ++k) info[j][k] += d * (s2[j][k] / s0 - s1[j] * s1[k] / (s0 * s0));
    }
  }
  return loglik;
}

}  // namespace

double fine_gray_log_likelihood(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta) {
  std::vector<double> score;
  std::vector<std::vector<double>> info;
  return evaluate(subjects, censoring_weights(subjects), beta, score, info);
}

FineGrayFit fit_fine_gray(const std::vector<CompetingSubject>& subjects) {
  const std::vector<double> g = censoring_weights(subjects);
  // The number of covariates comes from the first subject, so the list must not be empty.
  const size_t p = subjects.front().x.size();
  std::vector<double> beta(p, 0.0), score, trial_score;
  std::vector<std::vector<double>> info, trial_info;
  double loglik = evaluate(subjects, g, beta, score, info);
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::vector<double> step = solve_linear(info, score);
    // Halve a step that lowers the log likelihood (or leaves it undefined).
    for (int halving = 0; halving < 60; ++halving) {
      std::vector<double> trial(beta);
      for (size_t j = 0; j < p; ++j) trial[j] += step[j];
      const double value = evaluate(subjects, g, trial, trial_score, trial_info);
      // The 1e-9 slack lets a step through when only rounding lowers the value near the maximum.
      if (std::isfinite(value) && value >= loglik - 1e-9) {
        beta = trial;
        loglik = value;
        // Score and information move together with beta, so the next step is solved at the
        // accepted point.
        score = trial_score;
        info = trial_info;
        break;
      }
      for (double& s : step) s /= 2;
    }
    double largest = 0;
    // Measures the step after any halving, so a step rejected every time has also shrunk by 2^60
    // and normally ends the loop.
    for (double s : step) largest = std::max(largest, std::fabs(s));
    if (largest < 1e-13) break;
  }
  return {beta, loglik};
}

std::vector<double> baseline_cumulative_hazard(const std::vector<CompetingSubject>& subjects,
                                               const std::vector<double>& beta, const std::vector<double>& times) {
  const std::vector<double> g = censoring_weights(subjects);
  std::vector<double> hazard;
  for (double until : times) {
    double h = 0;
    for (double t : event_times(subjects)) {
      // An event time equal to until is still counted; a time before the first event gives 0.
      if (t > until) break;
      const double g_t = g_at(subjects, g, t);
      double s0 = 0, d = 0;
      for (size_t i = 0; i < subjects.size(); ++i) {
        const CompetingSubject& s = subjects[i];
        double eta = 0;
        for (size_t j = 0; j < beta.size(); ++j) eta += beta[j] * s.x[j];
        s0 += risk_weight(s, g[i], t, g_t) * std::exp(eta);
        if (s.cause == 1 && s.time == t) d += s.weight;
      }
      // Two unit-weight events against a risk sum of 8 add 0.25.
      h += d / s0;
    }
    hazard.push_back(h);
  }
  return hazard;
}
