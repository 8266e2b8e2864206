/*
 * Evaluates the Firth-penalised Breslow likelihood for callers that reach it through the procedure
 * state. The four entry points differ only in the columns they cover and in how risk sets are
 * walked; they unpack the state and pass a flag for per-event risk sets. Each path builds its row
 * view, fills a derivative block and then adds the penalty, which reads the information that the
 * fill left there. The value path stores into the fit's log likelihood, while the subset path
 * copies its results out of the block.
 */
#include "likelihood/firth_members.h"

#include <algorithm>

#include "dataprep/risk_set_records.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/derivative_block.h"
#include "likelihood/firth_penalty.h"
#include "likelihood/likelihood_block.h"

namespace {

// The penalised value at `point` over the rows' columns into *value, the
// penalised score in the block's score row when asked for, over sorted or
// per-event risk sets.
void evaluate_penalised(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                        FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point, double* value,
                        bool score, bool per_event) {
  const FirthBlock firth{fit->firth_member_block, fit->firth_member_status};
  // The per-event flag picks the likelihood walk here and the derivative walk in the penalty
  // below; both must follow the same risk sets, or the trace term would belong to a different
  // information matrix.
  fill_likelihood_block(ledger, settings, design, data, fit, bayes_run,
                        rows, point, per_event ? &add_breslow_likelihood_td : &add_breslow_likelihood, firth.block,
                        value, kSingularityScaleFactor);
  // Must follow the fill: it sweeps a copy of the block's information and adds half the log
  // determinant to the value already stored. With the score wanted, it walks the records once more
  // per column.
  add_firth_penalty(ledger, settings, design, data, fit, bayes_run, rows, point, firth, value, score, per_event);
}

void evaluate_value(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                    BayesRun* bayes_run, const double* beta, bool per_event) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, data->param_count);
  evaluate_penalised(ledger, settings, design, data, fit, bayes_run, rows, beta, &fit->log_likelihood, false,
                     per_event);
}

int32_t evaluate_subset(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                        FitState* fit, BayesRun* bayes_run, const double* point, double* value, double* gradient,
                        double* hessian, bool per_event) {
  const ParameterSubset* subset = fit->parameter_subset;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, subset->count, subset->indices, fit->event_row_sum);
  // Without a gradient, or with no columns, the derivative passes are skipped and a given hessian
  // is left unwritten too.
  const bool score = gradient != nullptr && subset->count > 0;
  evaluate_penalised(ledger, settings, design, data, fit, bayes_run, rows, point, value, score, per_event);
  if (!score) return 0;
  const int32_t m = subset->count;
  const double* block = fit->firth_member_block;
  // Read only after the penalty, which adds its trace terms to this row in place.
  std::copy(block + score_row_offset(m), block + score_row_offset(m) + m, gradient);
  // The sweep ran on a copy, so this triangle is still the unpenalised information; 3 columns give
  // 6 doubles.
  if (hessian != nullptr) std::copy(block, block + packed_triangle_count(m), hessian);
  return 0;
}

}  // namespace

void evaluate_firth_value(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 false);
}

void evaluate_firth_value_td(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 true);
}

int32_t evaluate_firth_subset(ProcedureState* state, double* point, double* value, double* gradient,
                              double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, false);
}

int32_t evaluate_firth_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, true);
}
