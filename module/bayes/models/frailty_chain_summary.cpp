// The chain-summary routine that the host's posterior statistics call for
// each included column of the sampler's rows (interface/posterior_
// statistics.h): the MCMC library's summary (mcmc/mcmc_summary.h) of the
// column's draws, with what the requests ask for and the BAYES statement's
// settings of the Geweke, Raftery-Lewis and Heidelberger-Welch
// diagnostics, copied into the host's result record. So the frailty
// analysis's posterior statistics are those of every other Bayesian
// analysis of the procedure.
//
// The library's record is made at the first column, sized for its draws
// (every column of one sample has as many), and kept for the others; the
// request's lists are copied first, since the library sorts them in place.
#include <algorithm>
#include <climits>

#include "bayes/models/frailty_analysis.h"
#include "dataprep/group_arrays.h"
#include "mcmc/mcmc_summary.h"

namespace {

// A copy of `count` values (at least one element, from the group pool).
template <class Value>
Value* copy_list(GroupArrays& arrays, const Value* values, int32_t count) {
  Value* copy = arrays.make<Value>(std::max(count, 1), "the posterior statistics' request");
  if (copy != nullptr) std::copy_n(values, count, copy);
  return copy;
}

// The library's request for what the host was asked; false when the
// lists' copies could not be had.
bool library_request(ProcedureState* state, const ChainSummaryRequest& asked, McmcSummaryRequest* request) {
  const BayesSettings* bayes = state->bayes;
  GroupArrays arrays(state);
  McmcSummaryRequest& r = *request;
  r = default_mcmc_summary_request();
  if (const SummaryOptions* s = asked.summaries) {
    r.mean_sd = s->mean_sd;
    if (s->percentile_count > 0) {
      r.perc = copy_list(arrays, s->percentiles, s->percentile_count);
      r.qlen = s->percentile_count;
    }
    if (s->equal_tail && s->alpha_count > 0) {
      r.eqt_alpha = copy_list(arrays, s->alphas, s->alpha_count);
      r.eqt_len = s->alpha_count;
    }
    r.percentiles = r.qlen > 0 || r.eqt_len > 0;
    if (s->hpd && s->alpha_count > 0) {
      r.hpd = 1;
      r.hpd_alpha = copy_list(arrays, s->alphas, s->alpha_count);
      r.hpd_len = s->alpha_count;
    }
  }
  if (const DiagnosticOptions* d = asked.diagnostics) {
    if (d->lag_count > 0) {
      r.autocorrelations = 1;
      r.ac_lags = copy_list(arrays, d->lags, d->lag_count);
      r.ac_len = d->lag_count;
    }
    r.ess = d->ess;
    r.mcse = d->mcse;
  }
  r.geweke = asked.geweke;
  r.geweke_frac1 = bayes->geweke_frac1;
  r.geweke_frac2 = bayes->geweke_frac2;
  r.raftery = asked.raftery;
  r.raftery_quantile = bayes->raftery_quantile;
  r.raftery_accuracy = bayes->raftery_accuracy;
  r.raftery_probability = bayes->raftery_probability;
  r.raftery_epsilon = bayes->raftery_epsilon;
  r.heidelberger = asked.heidelberger;
  r.stationarity_alpha = bayes->heidel_salpha;
  r.halfwidth_alpha = bayes->heidel_halpha;
  r.halfwidth_epsilon = bayes->heidel_eps;
  return !arrays.failed();
}

void copy_results(const McmcSummary& s, const ChainSummaryRequest& asked, ParameterSummary* out) {
  if (s.mean_sd->on) {
    out->mean = s.mean_sd->mean;
    out->sd = s.mean_sd->sd;
  }
  IntervalSummary& intervals = *out->intervals;
  const PercentileResult& p = *s.percentiles;
  if (p.on) {
    std::copy_n(p.percentiles, std::min<int64_t>(p.probability_count, intervals.percentile_count), intervals.percentiles);
    if (asked.summaries != nullptr && asked.summaries->equal_tail)
      std::copy_n(p.intervals, 2 * std::min(p.alpha_count, asked.summaries->alpha_count), intervals.equal_tail);
  }
  if (s.hpd->on && asked.summaries != nullptr)
    std::copy_n(s.hpd->intervals, 2 * std::min(s.hpd->alpha_count, asked.summaries->alpha_count), intervals.hpd);
  if (s.autocorr->on && asked.diagnostics != nullptr)
    std::copy_n(s.autocorr->values, std::min(s.autocorr->lag_count, asked.diagnostics->lag_count), out->autocorrelations);
  if (s.ess->on) {
    out->ess[0] = s.ess->ess;
    out->ess[1] = s.ess->correlation_time;
    out->ess[2] = s.ess->efficiency;
  }
  if (s.mcse->on) {
    out->mcse[0] = s.mcse->mcse;
    out->mcse[1] = s.mcse->sd;
    out->mcse[2] = s.mcse->mcse_ratio;
  }
  if (s.geweke->on) {
    out->geweke[0] = s.geweke->z;
    out->geweke[1] = s.geweke->p_value;
  }
  if (s.raftery->on)
    *out->raftery = {s.raftery->outcome, s.raftery->burn_in, s.raftery->total, s.raftery->n_min,
                     s.raftery->dependence_factor};
  if (s.heidelberger->on) {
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
    McmcSummaryRequest r;
    if (!library_request(c->state, *request, &r)) return kMcmcNoMemory;
    if (const int32_t status = zmcmssc(&c->summary, nullptr, n, &r); status != kMcmcOk) {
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
  return status;
}

void release_frailty_chain_summaries(FrailtyChainSummaries* c) {
  release_mcmc_summary(c->summary);
  c->summary = nullptr;
}
