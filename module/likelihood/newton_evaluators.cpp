/*
 * Evaluates the log likelihood and its derivatives at given coefficients for each ties method.
 * Every public evaluator picks a pass and hands it to one shared routine, which fills the
 * derivative block and log likelihood held in the fit state. The two BRESLOW evaluators may then
 * apply Firth's penalty to that finished result, so the penalty depends on the pass having run
 * first.
 */
#include "likelihood/newton_evaluators.h"

#include "dataprep/risk_set_records.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/firth_penalty.h"
#include "likelihood/likelihood_block.h"

namespace {

// Where a pass leaves B at zero, this makes the scale |A_jj| itself: an entry of -4 gives 4, where
// the default factor would give 4000.
constexpr double kExactScaleFactor = 1.0;

// One pass over the records into the state's derivative block.
void evaluate_newton(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                     BayesRun* bayes_run, const double* beta, LikelihoodPass pass,
                     double scale_factor = kSingularityScaleFactor) {
  // RecordRows keeps a reference to the layout, so it has to be a named local that outlives rows.
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, data->param_count);
  fill_likelihood_block(ledger, settings, design, data, fit, bayes_run, rows, beta, pass, fit->derivative_block,
                        &fit->log_likelihood, scale_factor);
}

// Firth's penalty on the BRESLOW block just written. The null model keeps
// its unpenalised value too.
void penalise(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
              BayesRun* bayes_run, const double* beta, bool per_event) {
  // Saved before the penalty call, which is handed the address of log_likelihood; copied
  // afterwards, the value could already include the penalty.
  if (fit->firth_suspended) fit->null_loglik_unpenalized = fit->log_likelihood;
  // Built from the same arguments as in evaluate_newton, so the penalty runs over the same
  // param_count columns that set the order of the block.
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  RecordRows rows(layout, data->param_count);
  add_firth_penalty(ledger, settings, design, data, fit, bayes_run, rows, beta,
                    {fit->derivative_block, fit->sweep_status}, &fit->log_likelihood, true, per_event);
}

}  // namespace

void evaluate_breslow_newton(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_breslow_likelihood);
  // The penalty has to come second, because evaluate_newton zeroes both the block and the value
  // before its pass.
  if (state->settings.firth)
    penalise(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
             coefficients, false);
}

void evaluate_efron_newton(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_efron_likelihood);
}

void evaluate_breslow_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_breslow_likelihood_td);
  // The last argument tells the penalty that the risk sets are per event time, matching the _td
  // pass that filled the block.
  if (state->settings.firth)
    penalise(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
             coefficients, true);
}

void evaluate_efron_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_efron_likelihood_td);
}

// In logarithms by default; in direct arithmetic when the LOGSCALE registry
// value or NOLOGSCALE asked for it.
void evaluate_discrete_newton(ProcedureState* state, double* coefficients) {
  // The setting changes only the pass; the rows, the block and the default scale factor are the
  // same for both.
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients,
                  state->settings.discrete_direct ? &add_discrete_likelihood_direct : &add_discrete_likelihood);
}

void evaluate_discrete_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients,
                  state->settings.discrete_direct ? &add_discrete_likelihood_direct_td : &add_discrete_likelihood_td);
}

void evaluate_exact_newton(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_exact_likelihood, kExactScaleFactor);
}

// The factor must be passed explicitly here too: left out, the default would silently make every
// scale a thousand times larger.
void evaluate_exact_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                  coefficients, &add_exact_likelihood_td, kExactScaleFactor);
}
