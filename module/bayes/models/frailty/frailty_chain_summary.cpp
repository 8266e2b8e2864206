// The chain-summary routine that the host's posterior statistics call for
// each included column of the sampler's rows (interface/posterior_
// statistics.h): the MCMC library's summary (mcmc/mcmc_summary.h) of the
// column's draws under the request every posterior table of the procedure
// shares (bayes/report/posterior_report.h), its results copied into the
// host's record as far as the host was asked for them. So the frailty
// analysis's posterior statistics are those of every other Bayesian
// analysis. The library's record is made at the first column, sized for
// its draws (every column of one sample has as many), and kept for the
// others.
#include <algorithm>
#include <climits>

#include "bayes/models/frailty/frailty_analysis.h"
#include "bayes/report/posterior_report.h"
#include "mcmc/mcmc_summary.h"

namespace {

void copy_results(const McmcSummary& s, const ChainSummaryRequest& asked, ParameterSummary* out) {
  const SummaryOptions* summaries = asked.summaries;
  const DiagnosticOptions* diagnostics = asked.diagnostics;
  if (summaries != nullptr && summaries->mean_sd && s.mean_sd->on) {
    out->mean = s.mean_sd->mean;
    out->sd = s.mean_sd->sd;
  }
  IntervalSummary& intervals = *out->intervals;
  const PercentileResult& p = *s.percentiles;
  if (summaries != nullptr && p.on) {
    std::copy_n(p.percentiles, std::min<int64_t>(p.probability_count, intervals.percentile_count),
                intervals.percentiles);
    if (summaries->equal_tail)
      std::copy_n(p.intervals, 2 * std::min(p.alpha_count, summaries->alpha_count), intervals.equal_tail);
  }
  if (summaries != nullptr && summaries->hpd && s.hpd->on)
    std::copy_n(s.hpd->intervals, 2 * std::min(s.hpd->alpha_count, summaries->alpha_count), intervals.hpd);
  if (diagnostics == nullptr) return;
  if (s.autocorr->on)
    std::copy_n(s.autocorr->values, std::min(s.autocorr->lag_count, diagnostics->lag_count), out->autocorrelations);
  if (diagnostics->ess && s.ess->on) {
    out->ess[0] = s.ess->ess;
    out->ess[1] = s.ess->correlation_time;
    out->ess[2] = s.ess->efficiency;
  }
  if (diagnostics->mcse && s.mcse->on) {
    out->mcse[0] = s.mcse->mcse;
    out->mcse[1] = s.mcse->sd;
    out->mcse[2] = s.mcse->mcse_ratio;
  }
}

void copy_convergence_tests(const McmcSummary& s, const ChainSummaryRequest& asked, ParameterSummary* out) {
  if (asked.geweke && s.geweke->on) {
    out->geweke[0] = s.geweke->z;
    out->geweke[1] = s.geweke->p_value;
  }
  if (asked.raftery && s.raftery->on)
    *out->raftery = {s.raftery->outcome, s.raftery->burn_in, s.raftery->total, s.raftery->n_min,
                     s.raftery->dependence_factor};
  if (asked.heidelberger && s.heidelberger->on) {
    const HeidelbergerResult& h = *s.heidelberger;
    *out->heidelberger = {h.stationarity_result, 0, h.discarded, h.cvm_statistic, h.cvm_cdf, h.cvm_p_value,
                          h.halfwidth_result, 0, h.relative_halfwidth, h.halfwidth, h.mean};
  }
}

}  // namespace

int32_t summarize_frailty_chain(void* context, const double* draws, int64_t count, const ChainSummaryRequest* request,
                                ParameterSummary* out) {
  auto* c = static_cast<FrailtyChainSummaries*>(context);
  if (count < 0 || count > INT32_MAX) return kMcmcListMismatch;
  const auto n = static_cast<int32_t>(count);
  if (c->summary == nullptr) {
    if (const int32_t status = create_posterior_summary(c->settings, c->inference, c->output, n, &c->summary);
        status != kMcmcOk) {
      release_mcmc_summary(c->summary);
      c->summary = nullptr;
      return status;
    }
    c->draws = n;
  }
  if (n != c->draws) return kMcmcListMismatch;
  McmcSummary* s = c->summary;
  std::copy_n(draws, n, s->draws);
  s->name->text = out->column != nullptr ? out->column->name : nullptr;
  s->name->length = out->column != nullptr ? out->column->name_length : 0;
  const int32_t status = summarize_mcmc_parameter(s);
  copy_results(*s, *request, out);
  copy_convergence_tests(*s, *request, out);
  return status;
}

void release_frailty_chain_summaries(FrailtyChainSummaries* c) {
  release_mcmc_summary(c->summary);
  c->summary = nullptr;
}
