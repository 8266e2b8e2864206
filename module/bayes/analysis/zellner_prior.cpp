// The Zellner g-prior of the Gibbs road: the coefficients b are normal with
// mean 0 and precision Tau X'X, Tau fixed (G=) or with a gamma prior of
// shape a and inverse scale c. With q = b'X'X b and k the coefficients the
// fit estimated:
//   penalty of b (in every full conditional)   Tau q / 2;
//   Tau's full conditional                      Gamma(a + k/2, c + q/2), drawn
//                                               after every sweep of b;
//   the LogPost of a kept draw gains the rest of the joint density:
//     random Tau   log(Tau) (k/2 - 1 + a) - c Tau,
//     fixed Tau    (k/2) log(Tau);
// and the prior's factoid: the precision, and Tau's prior when it is random.
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "design/constructed/detail_table_protocol.h"
#include "frontend/ground/bayes_settings.h"
#include "host/host_entries.h"
#include "numeric/packed_kernels.h"
#include "rng/random_stream.h"

namespace {

// k: the coefficients of the posterior-mode search's subset, else all.
int32_t zellner_dimension(const PreparedData* data, const FitState* fit) {
  return fit->parameter_subset != nullptr && fit->parameter_subset->count > 0 ? fit->parameter_subset->count
                                                                                  : data->param_count;
}

}  // namespace

int32_t coordinate_parameters(const BayesSettings* bayes) {
  return bayes->n_parms - (bayes->zellner != nullptr && bayes->zellner->random_tau ? 1 : 0);
}

double zellner_quadratic(const ZellnerPriorSpec* zellner, const double* b, int32_t p) {
  double q = 0;
  quadratic_form(p, zellner->xtx, b, 1, &q, zellner->work, 1);
  return q;
}

void draw_zellner_tau(StepSettings* settings, PreparedData* data, FitState* fit, double* tau_slot) {
  BayesSettings* bayes = settings->bayes;
  ZellnerPriorSpec* zellner = bayes->zellner;
  const double q = zellner_quadratic(zellner, tau_slot - data->param_count, data->param_count);
  const double shape = 0.5 * zellner_dimension(data, fit) + zellner->gamma_shape;
  const double rate = 0.5 * q + zellner->gamma_iscale;
  zellner->tau = *tau_slot = gamma_variate(shape, bayes->rng) / rate;
}

double zellner_log_post_terms(const StepSettings* settings, const PreparedData* data, const FitState* fit) {
  const ZellnerPriorSpec* zellner = settings->bayes->zellner;
  const double k = zellner_dimension(data, fit);
  const double log_tau = std::log(zellner->tau);
  if (zellner->random_tau) return log_tau * (0.5 * k - 1 + zellner->gamma_shape) - zellner->tau * zellner->gamma_iscale;
  return 0.5 * k * log_tau;
}

void describe_zellner_prior(ProcedureState* state) {
  const ZellnerPriorSpec* zellner = state->settings.bayes->zellner;
  TextObject* title = literal_text("Zellner Prior for Regression Coefficients");
  HostObject* facts =
      create_fact_table(state->output.output_manager, "Quor.Tolma.ZellnerPrior", "ZellnerPrior", title, title);
  if (zellner->random_tau) {
    add_fact(facts, literal_text("Precision"), literal_text("Tau * X'X"));
    static constexpr char kTauPrior[] = "Gamma(shape=%g iscale=%g)";
    add_fact(facts, literal_text("Tau"), host_text_from_format(kTauPrior, static_cast<int32_t>(sizeof kTauPrior - 1),
                                                               zellner->gamma_shape, zellner->gamma_iscale));
  } else {
    static constexpr char kPrecision[] = "%g * X'X";
    add_fact(facts, literal_text("Precision"),
             host_text_from_format(kPrecision, static_cast<int32_t>(sizeof kPrecision - 1), zellner->g));
  }
  release_detail_object(facts);
}
