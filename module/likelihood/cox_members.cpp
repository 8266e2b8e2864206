/*
 * Adapts the passes that sum the Cox partial likelihood to three call forms: the value alone, the
 * value with derivatives over a subset of the columns, and the same over fixed columns followed by
 * frailties. The exported members unpack ProcedureState and choose the pass, with the weighting or
 * tie handling where the form takes one; the helpers above them build rows on the group's record
 * layout and run that pass. Passes add to their targets, so zeroing matters: the value form clears
 * fit->log_likelihood and leaves its answer there, while the other two add onto what their caller
 * hands in.
 */
#include "likelihood/cox_members.h"

#include "dataprep/risk_set_records.h"
#include "dataprep/group_arrays.h"
#include "dataprep/random_levels.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/frailty_likelihood.h"
#include "frontend/ground/statement_requests.h"
#include "host/pools.h"

namespace {

// Here beta has data->param_count coefficients, since the rows are built on that many columns with
// no index list. Nothing is returned: the caller reads fit->log_likelihood, and must do so before
// the next value evaluation on the same state replaces it.
void evaluate_value(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                    BayesRun* bayes_run, const double* beta, LikelihoodPass pass, RecordWeighting weighting) {
  // The pass adds its terms to this field. Without the reset, two evaluations that each come to
  // -120.5 would leave -241.0 after the second.
  fit->log_likelihood = 0.0;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, data->param_count);
  // Null gradient and information make this an evaluation of order 0, which yields the log
  // likelihood and no derivatives.
  pass(ledger, settings, design, data, fit, bayes_run, rows, beta, weighting,
       {&fit->log_likelihood, nullptr, nullptr, nullptr});
}

// fit->parameter_subset must be set before the call, and its count is the k that sizes the
// arguments. With a count of 3, point and gradient hold 3 doubles and hessian holds the packed 3 x
// 4 / 2 = 6. The targets are not cleared here, so the caller gives them their starting values, and
// fit->log_likelihood is not where this value goes.
int32_t evaluate_subset(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                        FitState* fit, BayesRun* bayes_run, const double* point, double* value, double* gradient,
                        double* hessian, LikelihoodPass pass) {
  const ParameterSubset* subset = fit->parameter_subset;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, subset->count, subset->indices, fit->event_row_sum);
  // One weighting serves every tie method, because the discrete and exact passes count by FREQ
  // whatever they are told. With `between` null, the S2/S0 part goes into hessian too, which
  // therefore receives the whole information, the negative of the second derivatives. A pass that
  // needs `between`, such as add_discrete_likelihood_direct, cannot be run through this helper.
  pass(ledger, settings, design, data, fit, bayes_run, rows, point, kWeightFreqTimesWeight,
       {value, gradient, hessian, nullptr});
  return 0;
}

// The random members: the fixed columns (those the frailty fit keeps, or
// every design column) followed by the frailties. BRESLOW and EFRON over
// the plain layout sum the frailties' terms without forming their columns
// (likelihood/frailty_likelihood.h); every other form gives each record one
// indicator column per frailty. Without the RANDOM statement's levels the
// member runs over every design column.
int32_t evaluate_random(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                        FitState* fit, BayesRun* bayes_run, const double* point, double* value, double* gradient,
                        double* hessian, LikelihoodPass pass, int32_t structured_ties) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  const LikelihoodTargets targets{value, gradient, hessian, nullptr};
  const RandomEffectSpec* random = settings->random_spec;
  // Without random levels there are no frailties to append, so k is the design's column count and
  // structured_ties plays no part: the pass is run even for BRESLOW and EFRON.
  if (random == nullptr) {
    RecordRows rows(layout, design->model.design->column_count);
    pass(ledger, settings, design, data, fit, bayes_run, rows, point, kWeightFreqTimesWeight, targets);
    return 0;
  }
  const ParameterSubset* kept = random->fixed_subset;
  // The evaluation has k = p + q parameters, fixed ones first. With 2 columns kept out of 5 and 10
  // frailties, k is 12 and the packed information has 12 x 13 / 2 = 78 entries; with no kept
  // subset, p is 5, k is 15 and it has 120.
  const int32_t p = kept != nullptr ? kept->count : design->model.design->column_count;
  // A null index list goes with p equal to the full column count, so the two must be chosen by the
  // same test.
  const int32_t* columns = kept != nullptr ? kept->indices : nullptr;
  const int32_t q = random->frailty_count;
  // A structured_ties of 0 marks a pass that has no structured counterpart. On this branch `pass`
  // is not called, so the two arguments must name the same tie method, or the result would depend
  // on which route was taken. The status of the structured sum is handed on to the caller.
  if (structured_ties != 0 && !frailties_as_columns(settings))
    return add_frailty_likelihood(ledger, settings, design, data, fit, bayes_run, p, columns, q,
                                  random->level_frailty_index, point, structured_ties == kTiesEfron, targets);
  GroupArrays arrays(ledger);
  // A single buffer of p + q doubles serves the whole pass, so its size does not grow with the
  // number of records.
  double* row = arrays.make<double>(p + q, "the rows of the frailty likelihood");
  // Leaving here with 1 happens before anything was added, so the targets still hold what the
  // caller put in them.
  if (arrays.failed()) return 1;
  RecordRows rows(layout, p, columns, q, random->level_frailty_index, row);
  pass(ledger, settings, design, data, fit, bayes_run, rows, point, kWeightFreqTimesWeight, targets);
  // The rows were built on this buffer, so it can be given back only once the pass has finished
  // reading records through them.
  pool_free(ledger->group_pool, row);
  return 0;
}

}  // namespace

// Weighs records by FREQ alone: a record with FREQ 2 and WEIGHT 0.5 counts as 2 here and as 2 x
// 0.5 = 1 in the weighted member below. The unnamed last parameter is not used; it is there for
// the signature the value members share.
void evaluate_breslow_value(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_breslow_likelihood, kWeightFreqOnly);
}
void evaluate_breslow_value_weighted(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_breslow_likelihood, kWeightFreqTimesWeight);
}
int32_t evaluate_breslow_subset(ProcedureState* state, double* point, double* value, double* gradient,
                                double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_breslow_likelihood);
}
// The tie code must match the pass beside it, as evaluate_random uses one or the other depending
// on the settings.
int32_t evaluate_breslow_random(ProcedureState* state, double* point, double* value, double* gradient,
                                double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_breslow_likelihood, kTiesBreslow);
}

void evaluate_efron_value(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_efron_likelihood, kWeightFreqOnly);
}
void evaluate_efron_value_weighted(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_efron_likelihood, kWeightFreqTimesWeight);
}
int32_t evaluate_efron_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_efron_likelihood);
}
int32_t evaluate_efron_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_efron_likelihood, kTiesEfron);
}

// Unlike evaluate_breslow_value, this member applies FREQ x WEIGHT although its name does not say
// so; the per-event form has no FREQ-only twin here.
void evaluate_breslow_value_td(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_breslow_likelihood_td, kWeightFreqTimesWeight);
}
int32_t evaluate_breslow_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                   double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_breslow_likelihood_td);
}
// The 0 keeps this on the indicator-column route, since the structured frailty sums cover the
// plain layout and not per-event risk sets.
int32_t evaluate_breslow_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                   double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_breslow_likelihood_td, 0);
}

// FREQ x WEIGHT here as well, in line with the per-event BRESLOW value and with the weighting that
// evaluate_subset uses.
void evaluate_efron_value_td(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_efron_likelihood_td, kWeightFreqTimesWeight);
}
int32_t evaluate_efron_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_efron_likelihood_td);
}
int32_t evaluate_efron_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_efron_likelihood_td, 0);
}

// The discrete method has no WEIGHT, so the FREQ-only choice agrees with the subset and random
// members below, although those pass the other weighting.
void evaluate_discrete_value(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_discrete_likelihood, kWeightFreqOnly);
}
int32_t evaluate_discrete_subset(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_discrete_likelihood);
}
int32_t evaluate_discrete_random(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_discrete_likelihood, 0);
}

// The per-event pass builds its sums afresh for every event time instead of carrying them through
// the stratum, so it costs more when event times are many.
void evaluate_discrete_value_td(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_discrete_likelihood_td, kWeightFreqOnly);
}
int32_t evaluate_discrete_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_discrete_likelihood_td);
}
int32_t evaluate_discrete_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_discrete_likelihood_td, 0);
}

void evaluate_exact_value(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_exact_likelihood, kWeightFreqOnly);
}
int32_t evaluate_exact_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_exact_likelihood);
}
// Exact ties have no structured frailty form, so 50 frailties beside 4 fixed columns mean rows of
// 54 doubles for the pass to work through.
int32_t evaluate_exact_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_exact_likelihood, 0);
}
void evaluate_exact_value_td(ProcedureState* state, double* beta, int32_t) {
  evaluate_value(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, beta,
                 &add_exact_likelihood_td, kWeightFreqOnly);
}
// Reads the same fit->parameter_subset as the plain exact member, so moving between the two
// changes the pass and nothing about the sizes of the arguments.
int32_t evaluate_exact_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_subset(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_exact_likelihood_td);
}
// A return of 1 means the row buffer could not be had; with the tie code at 0, no status from the
// structured sums can come back through here.
int32_t evaluate_exact_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian) {
  return evaluate_random(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                         point, value, gradient, hessian, &add_exact_likelihood_td, 0);
}
