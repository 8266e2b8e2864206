// The Bayesian analysis of the spline-baseline model for one BY group (the
// group's Cox fit is skipped for this model): the model is built on the
// records of the knot pass, the design columns the data cannot estimate
// are screened out, the model is fitted by maximum likelihood through the
// optimizer bridge, the knots, the parameters' effects and the estimates
// are printed, the priors are set up and described, the random-walk
// Metropolis engine draws the posterior sample from the estimate, and the
// sample is written to OUTEST= (the estimates) and OUTPOST=, reported
// (DIC and pD, the posterior tables and plots, HAZARDRATIO) and turned
// into the posterior BASELINE curves.
//
// Under NOPRINT no table is written, but the priors are set up, the sample
// is drawn, OUTEST= and OUTPOST= are written and BASELINE runs.
#include "bayes/models/spline/spline_driver.h"

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/spline/spline_chains.h"
#include "bayes/models/spline/spline_fit.h"
#include "bayes/models/spline/spline_model.h"
#include "bayes/models/spline/spline_outputs.h"
#include "bayes/models/spline/spline_posterior_curves.h"
#include "bayes/models/spline/spline_tables.h"
#include "bayes/report/parm_info_table.h"
#include "frontend/ground/bayes_settings.h"
#include "inference/bayes_hazard_ratios.h"

namespace {

// The priors of the coefficients and of the spline parameters, and their
// tables when the step prints. 0, or 1 when the group's analysis stops.
// An INPUT= data set shared by the two priors is read with the
// coefficients' and may give one joint prior over all the parameters.
int32_t set_up_priors(ProcedureState* state, bool printing) {
  BayesSettings* bayes = state->settings.bayes;
  const SplineModel* m = spline_model_of(&state->settings);
  const bool shared = bayes->coeff_prior.joint_spline_input != 0;
  const CoeffPriorParameters parameters{bayes->spline_names,     shared ? m->n_gamma : 0,
                                        bayes->parm_names + m->n_gamma, nullptr,
                                        m->std_error + m->n_gamma, m->n_coef};
  if (setup_model_coeff_prior(&state->ledger, &state->settings, &state->design, parameters) != 0) return 1;
  bayes->sd = m->std_error;
  if (!shared && bayes->hazard_prior != nullptr && setup_normal_hazard_prior(state) != 0) return 1;
  if (!printing) return 0;
  describe_spline_prior(&state->settings, &state->output);
  if (bayes->coeff_prior.joint != 0)
    describe_coeff_prior(state, bayes->parm_names, m->n_param);
  else if (m->n_coef > 0)
    describe_coeff_prior(state, bayes->parm_names + m->n_gamma, m->n_coef);
  return 0;
}

// HAZARDRATIO: the coefficients of a draw follow its spline parameters,
// one per kept design column.
void report_hazard_ratios(ProcedureState* state) {
  const SplineModel* m = spline_model_of(&state->settings);
  const BayesSettings* bayes = state->settings.bayes;
  print_bayes_hazard_ratios(state, PosteriorCoefficients{bayes->posterior_data, 1, m->n_param, m->n_gamma, m->n_coef,
                                                         m->kept_columns, bayes->kept_count, bayes->sample_columns});
}

}  // namespace

void run_bayes_spline_analysis(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const bool printing = !state->settings.noprint;
  bayes->initial_values_object = nullptr;
  if (!build_spline_model(&state->ledger, &state->settings, &state->design, &state->data) ||
      screen_spline_columns(state) != 0 || fit_spline_model(state) != 0)
    return;
  SplineNames names{};
  if (!name_spline_parameters(&state->ledger, &state->settings, &state->design, &state->data, &names)) return;
  if (printing) {
    print_knots_table(&state->settings, &state->data, &state->output);
    write_parm_info_table(state, state->design.model.design, names.full + spline_model_of(&state->settings)->n_gamma);
    if (!print_spline_mle_table(&state->ledger, &state->settings, &state->data, &state->output, names)) return;
  }
  if (set_up_priors(state, printing) != 0) return;
  bayes->n_parms = spline_model_of(&state->settings)->n_param;
  if (printing) define_initial_values_object(&state->settings, &state->output);
  if (start_spline_chains(state) != 0) return;
  write_spline_outest_rows(state);
  publish_posterior_data(state);
  if (printing) {
    report_posterior(state);
    if (state->settings.hazard_ratio_requests[0] != nullptr) report_hazard_ratios(state);
  }
  if (state->output.baseline_data != nullptr || state->output.baseline_plot_data != nullptr ||
      bayes->baseline_sample_data != nullptr)
    run_spline_posterior_baseline(state);
}
