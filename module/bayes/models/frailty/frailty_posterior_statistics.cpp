// The posterior tables of the Bayesian frailty analysis: the tables of every
// Bayesian analysis (bayes/report/posterior_report.h), defined and
// published by the shared report, with each reported parameter's
// statistics and their covariance taken from the host's posterior
// statistics ("kqbstat") over the sampler's stored draws.
//
// The reported parameters are the coefficients, Theta and the frailties
// that SOLUTION names (every frailty with SOLUTION alone, none without
// it); the sampler's columns of the others, its iteration and its two
// extra values are flagged to take no part. The host is asked, at the
// first parameter, for what the shared summary record has switched on, so
// that what it copies back is what the record's columns show.
#include <algorithm>
#include <cstring>

#include "bayes/models/frailty/frailty_analysis.h"
#include "bayes/report/posterior_report.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/statement_requests.h"
#include "host/status_check.h"
#include "mcmc/mcmc_summary.h"

namespace {

// The sampler's results for the diagnostics' request: words 4 and 8.
constexpr int32_t kRequestFifty = 50;
constexpr int32_t kRequestTwoHundredFifty = 250;

struct FrailtyStatistics {
  SummaryInstance* instance;
  bool asked;
  SummaryOptions summaries;
  DiagnosticOptions diagnostics;
};

void ask(FrailtyStatistics* f, const McmcSummary& s) {
  SummaryInstance* instance = f->instance;
  const SummaryOperations& ops = *instance->operations;
  SummaryOptions& so = f->summaries;
  so = SummaryOptions{};
  const PercentileResult& p = *s.percentiles;
  if (p.on) {
    so.percentile_count = p.probability_count;
    so.percentiles = p.probabilities;
    so.alpha_count = p.alpha_count;
    so.alphas = p.alphas;
    so.equal_tail = p.alpha_count > 0;
  }
  if (s.hpd->on) {
    so.hpd = 1;
    so.alpha_count = s.hpd->alpha_count;
    so.alphas = s.hpd->alphas;
  }
  so.mean_sd = s.mean_sd->on;
  check_host_call(ops.begin(instance));
  check_host_call(ops.summaries(instance, &so));
  if (s.geweke->on) check_host_call(ops.geweke(instance, 0));
  if (s.raftery->on) check_host_call(ops.raftery(instance, 0));
  if (s.heidelberger->on) check_host_call(ops.heidelberger(instance, 0));
  const AutocorrResult& a = *s.autocorr;
  f->diagnostics = DiagnosticOptions{a.on ? a.lag_count : 0, kRequestFifty, kRequestTwoHundredFifty, 0, a.lags,
                                     s.ess->on, s.mcse->on, {}};
  check_host_call(ops.diagnostics(instance, &f->diagnostics));
  f->asked = true;
}

// Every result field the tables read, missing.
void clear_results(McmcSummary& s, const FrailtyStatistics& f) {
  const double missing = mcmc_missing();
  s.mean_sd->mean = s.mean_sd->sd = missing;
  std::fill_n(s.percentiles->percentiles, f.summaries.percentile_count, missing);
  if (f.summaries.equal_tail) std::fill_n(s.percentiles->intervals, 2 * f.summaries.alpha_count, missing);
  if (f.summaries.hpd) std::fill_n(s.hpd->intervals, 2 * f.summaries.alpha_count, missing);
  std::fill_n(s.autocorr->values, f.diagnostics.lag_count, missing);
  s.ess->ess = s.ess->correlation_time = s.ess->efficiency = missing;
  s.mcse->mcse = s.mcse->sd = s.mcse->mcse_ratio = missing;
  s.geweke->z = s.geweke->p_value = missing;
  s.raftery->outcome = s.raftery->burn_in = s.raftery->total = s.raftery->n_min = s.raftery->dependence_factor =
      missing;
  HeidelbergerResult& h = *s.heidelberger;
  h.stationarity_result = h.halfwidth_result = 0;
  h.discarded = h.cvm_statistic = h.cvm_cdf = h.cvm_p_value = h.relative_halfwidth = h.halfwidth = h.mean = missing;
}

// The host's results of the k-th reported parameter into the summary's
// result fields; a parameter the host has no result for shows missing
// values, never the previous parameter's.
const double* frailty_covariance(void* context) {
  auto* f = static_cast<FrailtyStatistics*>(context);
  return f->instance->operations->covariance(f->instance, kCovarianceGet);
}

int32_t fill_frailty_statistics(void* context, int32_t k, McmcSummary* summary) {
  auto* f = static_cast<FrailtyStatistics*>(context);
  if (!f->asked) ask(f, *summary);
  McmcSummary& s = *summary;
  const ParameterSummary* p = f->instance->operations->result(f->instance, k);
  if (p == nullptr) {
    clear_results(s, *f);
    return kCodeHostCallFailed;
  }
  s.mean_sd->mean = p->mean;
  s.mean_sd->sd = p->sd;
  const IntervalSummary& in = *p->intervals;
  std::copy_n(in.percentiles, f->summaries.percentile_count, s.percentiles->percentiles);
  if (f->summaries.equal_tail) std::copy_n(in.equal_tail, 2 * f->summaries.alpha_count, s.percentiles->intervals);
  if (f->summaries.hpd) std::copy_n(in.hpd, 2 * f->summaries.alpha_count, s.hpd->intervals);
  std::copy_n(p->autocorrelations, f->diagnostics.lag_count, s.autocorr->values);
  s.ess->ess = p->ess[0];
  s.ess->correlation_time = p->ess[1];
  s.ess->efficiency = p->ess[2];
  s.mcse->mcse = p->mcse[0];
  s.mcse->sd = p->mcse[1];
  s.mcse->mcse_ratio = p->mcse[2];
  s.geweke->z = p->geweke[0];
  s.geweke->p_value = p->geweke[1];
  const RafteryLewisSummary& r = *p->raftery;
  s.raftery->outcome = r.outcome;
  s.raftery->burn_in = r.burn_in;
  s.raftery->total = r.total;
  s.raftery->n_min = r.minimum;
  s.raftery->dependence_factor = r.dependence_factor;
  const HeidelbergerWelchSummary& h = *p->heidelberger;
  HeidelbergerResult& t = *s.heidelberger;
  t.stationarity_result = h.stationarity;
  t.discarded = h.discarded;
  t.cvm_statistic = h.cvm_statistic;
  t.cvm_cdf = h.cvm_cdf;
  t.cvm_p_value = h.cvm_p_value;
  t.halfwidth_result = h.halfwidth_test;
  t.relative_halfwidth = h.relative_halfwidth;
  t.halfwidth = h.halfwidth;
  t.mean = h.mean;
  return p->status;
}

}  // namespace

int32_t frailty_of_step_level(const RandomEffectSpec* random, int32_t level) {
  const ClassVariable& step = random->random_design->classes[random->random_class];
  const ClassVariable& group = random->group_design->classes[random->random_class];
  if (&step == &group) return level < group.level_count ? random->level_frailty_index[level] : -1;
  if (level >= step.level_count) return -1;
  for (int32_t g = 0; g < group.level_count; ++g)
    if (group.level_lengths[g] == step.level_lengths[level] &&
        std::memcmp(group.level_texts[g], step.level_texts[level], static_cast<size_t>(group.level_lengths[g])) == 0)
      return random->level_frailty_index[g];
  return -1;
}

char* frailty_reported_parameters(StepLedger* ledger, StepSettings* settings, const FrailtySamplerRun* run) {
  const RandomEffectSpec* random = settings->random_spec;
  GroupArrays arrays(ledger);
  // One mark per parameter of the run: G of them, however many the fit's
  // own marks hold.
  char* mask = arrays.make<char>(run->g, "the reported parameters");
  if (mask == nullptr) return nullptr;
  std::fill_n(mask, run->g, '0');
  std::fill_n(mask, run->p, '1');
  mask[run->g - 1] = '1';
  if (!random->solution) return mask;
  if (random->reported_level_count == 0) {
    std::fill_n(mask + run->p, run->q, '1');
    return mask;
  }
  for (int32_t i = 0; i < random->reported_level_count; ++i) {
    const int32_t frailty = frailty_of_step_level(random, random->reported_levels[i]);
    if (frailty >= 0) mask[run->p + frailty] = '1';
  }
  return mask;
}

void write_frailty_posterior_statistics(ProcedureState* state, FrailtySamplerRun* run, const char* mask) {
  SamplerOutput* output = run->control.output;
  int32_t column = 0;
  for (SamplerColumn* c = output->columns; c != nullptr; c = c->next, ++column) {
    const bool parameter = column >= 1 && column <= run->g;
    if (!parameter || mask[column - 1] != '1') c->flags |= kSamplerColumnExcluded;
  }
  start_frailty_statistics(&state->settings, &state->inference, &state->output, run);
  FrailtyStatistics statistics{run->statistics, false, {}, {}};
  const PosteriorStatisticsFeed feed{&fill_frailty_statistics, &frailty_covariance, &statistics};
  PosteriorSampleSource source = frailty_sample_source(&state->settings, run, mask);
  source.feed = &feed;
  if (write_posterior_tables(state, source) != 0) raise_completion_code(&state->ledger, kCodeGroupMemory);
  end_frailty_statistics(run);
}
