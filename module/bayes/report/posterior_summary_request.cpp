// The one summary request of a BY group's posterior reporting. The mean and
// standard deviation, the percentiles and the intervals are on whenever a
// table, a hazard ratio or a posterior baseline needs them; each
// diagnostic follows its DIAGNOSTICS= bit. The HPD intervals use the
// equal-tail alphas.
#include "bayes/report/posterior_report.h"
#include "frontend/ground/bayes_settings.h"
#include "mcmc/mcmc_summary.h"

int32_t create_posterior_summary(StepSettings* settings, InferenceResults* inference, OutputSetup* output, int32_t kept,
                                 McmcSummary** summary) {
  BayesSettings* bayes = settings->bayes;
  const int32_t stats = bayes->stat_bits, diags = bayes->diag_bits;
  const bool hazard_ratios = settings->hazard_ratio_requests[0] != nullptr;
  const bool baseline = output->baseline_data != nullptr;
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.mean_sd = (stats & (kStatisticSummary | kStatisticBrief)) != 0 || hazard_ratios || baseline ||
              bayes->lag_count > 0;
  r.mcse = diags & kDiagnosticMcError;
  r.autocorrelations = diags & kDiagnosticAutocorrelation;
  r.ac_lags = bayes->lags;
  r.ac_len = bayes->lag_count;
  if ((stats & kStatisticSummary) != 0 || inference->postfit_bridge != nullptr || hazard_ratios) {
    r.perc = bayes->percentile_count > 0 ? bayes->percentiles : nullptr;
    r.qlen = bayes->percentile_count;
  }
  if ((stats & (kStatisticInterval | kStatisticBrief)) != 0 || hazard_ratios || baseline) {
    r.eqt_alpha = bayes->alphas;
    r.eqt_len = bayes->alpha_count;
  }
  r.percentiles = r.qlen > r.eqt_len ? r.qlen : r.eqt_len;
  r.percentile_definition = 5;
  r.hpd = r.eqt_len;
  r.hpd_alpha = r.eqt_alpha;
  r.hpd_len = r.eqt_len;
  r.ess = diags & kDiagnosticEss;
  r.geweke = diags & kDiagnosticGeweke;
  r.geweke_frac1 = bayes->geweke_frac1;
  r.geweke_frac2 = bayes->geweke_frac2;
  r.heidelberger = diags & kDiagnosticHeidelberger;
  r.stationarity_alpha = bayes->heidel_salpha;
  r.halfwidth_epsilon = bayes->heidel_eps;
  r.halfwidth_alpha = bayes->heidel_halpha;
  r.raftery = diags & kDiagnosticRaftery;
  r.raftery_quantile = bayes->raftery_quantile;
  r.raftery_accuracy = bayes->raftery_accuracy;
  r.raftery_probability = bayes->raftery_probability;
  r.raftery_epsilon = bayes->raftery_epsilon;
  r.gelman = diags & kDiagnosticGelman;
  return zmcmssc(summary, nullptr, kept, &r);
}
