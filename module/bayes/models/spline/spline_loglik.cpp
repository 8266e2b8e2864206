// The log likelihood of the spline-baseline model, its score and observed
// information, in one pass over the BY group's records.
//
// A record of stratum s with weight w = FREQ x WEIGHT, exit time t (x =
// log t), event indicator delta, design row r (the kept columns) and, with
// entry times, entry time t0 (x0 = log t0) contributes
//   w [delta (eta - x + log S'(x)) - exp(eta) + exp(eta0)],
// eta = gamma_s'v(x) + r'beta, eta0 the same at x0 (only for t0 above the
// smallest normal double's square root: a subject in the risk set from 0
// has no entry term). With z the record's full design vector (zeros, then
// v(x) at the stratum's spline block b, then r) and F the derivative basis
// d(x) at the same block, the parts of the score and the information (minus
// the Hessian) are
//   censoring term  -w e^eta z,                 + w e^eta z z';
//   event term      w z + (w / S') F,           + (w / S'^2) F F';
//   entry term      + w e^eta0 z0,              - w e^eta0 z0 z0'.
//
// Guards: eta or eta0 above half the logarithm of the largest double would
// let exp(eta) and its square products overflow; a slope S' below
// 2.812644285236322e-102 is a hazard that is not positive (and its log and
// reciprocal square would not be finite). Either stops the evaluation with
// status 1: the point cannot be used.
#include <algorithm>
#include <cmath>

#include "bayes/models/spline/spline_basis.h"
#include "bayes/models/spline/spline_model.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/bayes_settings.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

constexpr double kLargestLogHazard = 354.891356446692;
constexpr double kSmallestSlope = 2.812644285236322e-102;
constexpr double kSmallestEntryTime = 1.491668147e-154;

struct Sums {
  const SplineModel* model;
  int32_t n;          // n_param
  double* value;
  double* score;
  double* information;
};

void add_exponential_term(const Sums& s, const double* z, double c) {
  if (s.score == nullptr) return;
  fp_safe_axpy(s.score, z, s.n, c);
  if (s.information != nullptr) packed_rank1_update(z, s.n, -c, s.information);
}

// The slope terms of an event over the spline positions (the leading
// n_gamma block; F is zero outside the stratum's own block).
void add_event_slope_terms(const Sums& s, const double* f, double w, double slope) {
  if (s.score == nullptr) return;
  fp_safe_axpy(s.score, f, s.model->n_gamma, w / slope);
  if (s.information != nullptr) packed_rank1_update(f, s.model->n_gamma, w / (slope * slope), s.information);
}

}  // namespace

SplineModel* spline_model_of(const StepSettings* settings) { return settings->bayes->spline_model; }

int32_t compute_spline_loglik(ProcedureState* state, const double* point, double* value, double* score,
                              double* information) {
  SplineModel* m = spline_model_of(&state->settings);
  const RiskSetRecord& layout = m->layout;
  const int32_t n = m->n_param, k = m->n_gamma_stratum - 1;
  const bool entry_terms = state->settings.time_input_kind != kTimeSingle && layout.entry_time >= 0;
  Sums s{m, n, value, score, information};
  *value = 0;
  if (score != nullptr) std::fill(score, score + n, 0.0);
  if (information != nullptr) std::fill(information, information + packed_triangle_count(n), 0.0);
  double* z = m->work_design;
  double* f = m->work_slope;
  const double* beta = point + m->n_gamma;
  int32_t b = 0;
  for (const StratumNode* node = state->data.strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    std::fill(z, z + n, 0.0);
    std::fill(f, f + m->n_gamma, 0.0);
    const double* gamma = point + b;
    StratumReader reader{};
    begin_stratum_records(&reader, &state->data, &state->bayes_run, node, layout);
    while (const double* r = next_stratum_record(&reader)) {
      const double w = record_freq(layout, r) * record_weight(layout, r);
      const double* row = r + layout.values;
      for (int32_t j = 0; j < m->n_coef; ++j) z[m->n_gamma + j] = row[m->kept_columns[j]];
      const double x = std::log(r[layout.exit_time]);
      spline_basis_values(node->knots, k, x, z + b);
      const double linear = dot_product(beta, z + m->n_gamma, m->n_coef);
      const double eta = linear + dot_product(gamma, z + b, k + 1);
      if (eta > kLargestLogHazard) return 1;
      const double c = w * trap_exp(eta);
      *value -= c;
      add_exponential_term(s, z, -c);
      if (record_status(layout, r) == 1) {
        spline_basis_slopes(node->knots, k, x, f + b);
        const double slope = dot_product(gamma, f + b, k + 1);
        if (slope < kSmallestSlope) return 1;
        if (score != nullptr) fp_safe_axpy(score, z, n, w);
        add_event_slope_terms(s, f, w, slope);
        *value += w * (eta - x + std::log(slope));
      }
      if (entry_terms && r[layout.entry_time] > kSmallestEntryTime) {
        spline_basis_values(node->knots, k, std::log(r[layout.entry_time]), z + b);
        const double eta0 = linear + dot_product(gamma, z + b, k + 1);
        if (eta0 > kLargestLogHazard) return 1;
        const double c0 = w * trap_exp(eta0);
        *value += c0;
        add_exponential_term(s, z, c0);
      }
    }
    b += m->n_gamma_stratum;
  }
  return 0;
}
