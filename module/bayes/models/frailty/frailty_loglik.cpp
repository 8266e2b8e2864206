// The log partial likelihood of the Bayesian frailty sampler, one member
// per TIES= method and record layout, each of the callback type of the
// random-effect evaluators: (state, point, value out, gradient, Hessian),
// the point being the p fixed effects and the q frailties, the value alone
// written (the sampler needs no derivatives; the two pointers are not
// read).
//
// A member is the likelihood pass of its method and layout
// (likelihood/cox_likelihood.h) over rows that carry the fixed columns
// only, each record's frailty entering its linear predictor as an offset,
//   eta_i = OFFSET_i + x_i'beta + w_g(i),
// so that a record costs p values whatever the number of frailties. The
// records come from the recorder's sets while the analysis holds them
// (dataprep/held_risk_sets.h): every stratum reader of the pass reads them
// there. The passes' numerical guards hold unchanged: the running shift of
// the risk sums, the sums by level when entry records cancel them, the
// DISCRETE sums in logarithms, the EXACT integrals rescaled as they run; an
// EXACT integral that fails makes the value missing, which the sampler
// takes as a point without density.
//
// Which member: BRESLOW and EFRON read the sorted records, and their
// paired layout of counting-process input, unless the programming
// statements read the time or counting-process input is not paired;
// DISCRETE and EXACT read per-event risk sets whenever the statements read
// the time or the input has entry times (they have no paired layout).
#include "bayes/models/frailty/frailty_analysis.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/record_rows.h"
#include "frontend/ground/statement_requests.h"

namespace {

// A member: (state, point, value out, gradient, Hessian), the value alone.
template <LikelihoodPass pass>
int32_t held_member(ProcedureState* state, double* point, double* value, double*, double*) {
  *value = 0.0;
  const RandomEffectSpec* random = state->settings.random_spec;
  const ParameterSubset* kept = random->fixed_subset;
  const int32_t p = kept != nullptr ? kept->count : state->design.model.design->column_count;
  const RiskSetRecord layout = risk_set_record_layout(&state->settings, &state->design, &state->data);
  RecordRows rows(layout, p, kept != nullptr ? kept->indices : nullptr, random->level_frailty_index,
                  state->bayes_run.observation_access->fixed_row, FrailtyAsOffset{});
  pass(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, rows, point,
       kWeightFreqTimesWeight, {value, nullptr, nullptr, nullptr});
  return 0;
}

constexpr LoglikRandomFn compute_bayes_breslow_loglik = &held_member<&add_breslow_likelihood>;
constexpr LoglikRandomFn compute_bayes_breslow_td_loglik = &held_member<&add_breslow_likelihood_td>;
constexpr LoglikRandomFn compute_bayes_efron_loglik = &held_member<&add_efron_likelihood>;
constexpr LoglikRandomFn compute_bayes_efron_td_loglik = &held_member<&add_efron_likelihood_td>;
constexpr LoglikRandomFn compute_bayes_discrete_loglik = &held_member<&add_discrete_likelihood>;
constexpr LoglikRandomFn compute_bayes_discrete_td_loglik = &held_member<&add_discrete_likelihood_td>;
constexpr LoglikRandomFn compute_bayes_exact_loglik = &held_member<&add_exact_likelihood>;
constexpr LoglikRandomFn compute_bayes_exact_td_loglik = &held_member<&add_exact_likelihood_td>;

}  // namespace

void select_bayes_frailty_loglik(ProcedureState* state) {
  const bool entry_times = state->settings.time_input_kind != kTimeSingle;
  const bool per_event = state->settings.program_reads_time || (entry_times && state->data.paired_records == 0);
  const bool per_event_tied = state->settings.program_reads_time || entry_times;
  switch (state->settings.ties) {
    case kTiesBreslow:
      state->fit.loglik_random_bayes = per_event ? compute_bayes_breslow_td_loglik : compute_bayes_breslow_loglik;
      break;
    case kTiesEfron:
      state->fit.loglik_random_bayes = per_event ? compute_bayes_efron_td_loglik : compute_bayes_efron_loglik;
      break;
    case kTiesDiscrete:
      state->fit.loglik_random_bayes =
          per_event_tied ? compute_bayes_discrete_td_loglik : compute_bayes_discrete_loglik;
      break;
    case kTiesExact:
      state->fit.loglik_random_bayes = per_event_tied ? compute_bayes_exact_td_loglik : compute_bayes_exact_loglik;
      break;
    default: break;
  }
}
