// The Bayesian analysis of the spline-baseline model for one BY group (the
// group's Cox fit is skipped for this model): the model is built on the
// records of the knot pass, the design columns the data cannot estimate
// are screened out, the model is fitted by maximum likelihood through the
// optimizer bridge, the knots and the estimates are printed, the priors
// are set up and described, the random-walk Metropolis engine draws the
// posterior sample from the estimate, and the sample is copied into
// OUTPOST=, summarised by DIC and pD, written to OUTEST= (the estimates)
// and re-emitted as the plot sample.
//
// Under NOPRINT no table is written, but the priors are set up, the sample
// is drawn, and OUTEST= and OUTPOST= are written.
#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/spline/spline_chains.h"
#include "bayes/models/spline/spline_fit.h"
#include "bayes/models/spline/spline_model.h"
#include "bayes/models/spline/spline_outputs.h"
#include "bayes/models/spline/spline_tables.h"
#include "frontend/bayes_settings.h"
#include "frontend/subsystem_routines.h"

namespace {

// The priors of the coefficients and of the spline parameters, and their
// tables when the step prints. 0, or 1 when the group's analysis stops.
int32_t set_up_priors(ProcedureState* state, bool printing) {
  BayesSettings* bayes = state->bayes;
  const SplineModel* m = spline_model_of(state);
  if (setup_coeff_prior(state, m->std_error + m->n_gamma, m->n_coef) != 0) return 1;
  bayes->sd = m->std_error;
  if (bayes->hazard_prior != nullptr && setup_normal_hazard_prior(state) != 0) return 1;
  if (!printing) return 0;
  write_hazard_prior_rows(state);
  describe_loghaz_prior(state);
  if (m->n_coef > 0) describe_coeff_prior(state, bayes->parm_names + m->n_gamma, m->n_coef);
  return 0;
}

}  // namespace

void run_bayes_spline_analysis(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const bool printing = !state->noprint;
  bayes->initial_values_object = nullptr;
  if (!build_spline_model(state) || screen_spline_columns(state) != 0 || fit_spline_model(state) != 0) return;
  SplineNames names{};
  if (!name_spline_parameters(state, &names)) return;
  if (printing) {
    print_knots_table(state);
    if (!print_spline_mle_table(state, names)) return;
  }
  if (set_up_priors(state, printing) != 0) return;
  bayes->n_parms = spline_model_of(state)->n_param;
  if (printing) define_initial_values_object(state);
  if (start_spline_chains(state) != 0) return;
  write_spline_outest_rows(state);
  publish_posterior_data(state);
  if (!printing) return;
  write_bayes_fit_statistics(state);
  if (bayes->plot_bits != 0) define_spline_plot_sample(state, bayes->parm_names);
}
