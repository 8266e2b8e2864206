// One parameter's summary: reset every result to missing, drop missing
// draws, then run the statistics in their fixed order.
#include <algorithm>
#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_messages.h"
#include "mcmc/mcmc_summary.h"

namespace {

// A null array is skipped, so results the caller gave no storage for are passed over, and a count
// of 0 writes nothing.
void fill_missing(double* values, int64_t count) {
  if (values != nullptr) std::fill(values, values + count, mcmc_missing());
}

// Runs before any early return, so a parameter that ends without usable draws shows missing
// results instead of the values of an earlier call. The result structures themselves must exist;
// only the arrays within them may be null. chain_short, geweke_short and raftery_notes are left
// alone on purpose: they outlive the call and keep a note from being repeated.
void reset_results(McmcSummary* s) {
  const double missing = mcmc_missing();
  s->mean_sd->mean = s->mean_sd->sd = missing;
  s->mcse->mcse = s->mcse->mcse_ratio = missing;
  PercentileResult& p = *s->percentiles;
  fill_missing(p.percentiles, p.probability_count);
  // Two ends per interval, hence twice the number of alphas.
  fill_missing(p.intervals, 2 * static_cast<int64_t>(p.alpha_count));
  fill_missing(s->hpd->intervals, 2 * static_cast<int64_t>(s->hpd->alpha_count));
  AutocorrResult& a = *s->autocorr;
  fill_missing(a.values, a.lag_count);
  // Lags 0 to max_lag make max_lag + 1 values.
  if (a.on) fill_missing(a.autocorrelations, a.max_lag + 1);
  EssResult& e = *s->ess;
  e.ess = e.correlation_time = e.efficiency = missing;
  e.ess_ok = 0;
  fill_missing(e.autocorrelations, e.autocorrelations != nullptr ? e.max_lag + 1 : 0);
  GewekeResult& g = *s->geweke;
  g.z = g.p_value = missing;
  g.passed = 0;
  HeidelbergerResult& h = *s->heidelberger;
  h.discarded = h.cvm_statistic = h.cvm_cdf = h.cvm_p_value = missing;
  h.relative_halfwidth = h.halfwidth = h.mean = missing;
  h.stationarity_result = h.halfwidth_result = 0;
  RafteryResult& r = *s->raftery;
  r.burn_in = r.total = r.n_min = r.dependence_factor = missing;
  r.long_enough = 0;
  s->warnings->quiet = 1;
  s->warnings->estimate_failed = 0;
  s->warnings->has_missing = 0;
}

// Geweke's windows need at least the spectral estimator's minimum in each
// segment.
bool geweke_windows_short(const GewekeResult& g, int32_t n) {
  // Both window lengths are rounded to the nearest whole draw. With n = 100, frac1 = 0.1 and frac2
  // = 0.5 the first window has floor(10.5) = 10 draws and the last 100 - floor(50.5) = 50, so 10
  // is compared with the minimum.
  const double first = std::floor(g.frac1 * n + 0.5);
  const double last = n - std::floor(n * (1 - g.frac2) + 0.5);
  return std::min(first, last) < kSpectralMinimumLength;
}

}  // namespace

int32_t summarize_mcmc_parameter(McmcSummary* s) {
  s->in_use = s->allocated;
  reset_results(s);
  McmcWarningFlags& flags = *s->warnings;
  const McmcParameterName& name = *s->name;
  if (!flags.chain_short) {
    if ((s->geweke->on || s->heidelberger->on) && s->allocated < kSpectralMinimumLength) {
      host_write_message(kCatalogueMcmc, kMsgChainShort, kSpectralMinimumLength);
      flags.chain_short = 1;
    } else if (s->geweke->on && !flags.geweke_short && geweke_windows_short(*s->geweke, s->allocated)) {
      host_write_message(kCatalogueMcmc, kMsgGewekeWindowsShort, kSpectralMinimumLength);
      flags.geweke_short = 1;
    }
  }
  if (s->drop_missing) {
    int32_t kept = 0;
    // Draws keep their order. With 5 draws of which the second and fourth are missing, kept ends
    // at 3.
    for (int32_t i = 0; i < s->allocated; ++i)
      if (!is_missing(s->draws[i])) s->work[kept++] = s->draws[i];
    if (kept == 0) {
      if (name.length > 0) host_write_message(kCatalogueMcmc, kMsgNoUsableDraws, name.length, name.text);
      return kMcmcWarning;
    }
    if (kept < s->allocated) {
      if (name.length > 0)
        host_write_message(kCatalogueMcmc, kMsgMissingDrawsDropped, name.length, name.text, s->allocated - kept,
                           kept);
      s->in_use = kept;
      // The caller's draws are compacted in place; entries from in_use onwards keep their old
      // values and must not be read as draws.
      std::copy(s->work, s->work + kept, s->draws);
    }
  }
  const double* x = s->draws;
  const int32_t n = s->in_use;
  int32_t status = kMcmcOk;
  // The worst status is returned, and a failing statistic does not stop the later ones.
  auto keep = [&status](int32_t result) { status = std::max(status, result); };
  keep(compute_chain_mean_sd(x, n, s->mean_sd));
  keep(compute_chain_percentiles(x, n, s->work, s->percentiles));
  keep(compute_hpd_intervals(x, n, s->work, s->hpd));
  keep(compute_chain_autocorrelations(x, n, s->work, s->autocorr));
  // Takes the mean and standard deviation found above, and the standard error below takes both
  // results, so these calls cannot be reordered. The work array is passed to one statistic after
  // another and carries nothing between them.
  keep(compute_effective_sample_size(x, n, s->work, s->ess, s->mean_sd));
  keep(compute_mc_standard_error(x, n, s->work, s->mcse, s->mean_sd, s->ess));
  keep(test_heidelberger_welch(x, n, s->work, s->work2, s->work3, s->heidelberger, &flags));
  keep(test_geweke(x, n, s->work, s->geweke, &flags));
  keep(compute_raftery_lewis(x, n, s->work, s->raftery));
  if (s->raftery->outcome == 1 && flags.raftery_notes == 0) {
    host_write_message(kCatalogueMcmc, kMsgRafteryChainShort, n, static_cast<int32_t>(s->raftery->n_min));
    ++flags.raftery_notes;
  }
  // Works from its own structure, not from x, so the dropping of missing draws above does not
  // reach it.
  keep(compute_gelman_rubin(s->gelman));
  return status;
}
