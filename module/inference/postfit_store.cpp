// The post-fit store: once per BY group, after the fit and its analyses,
// the post-fitting bridge is handed the group's fit over the columns of the
// effects in the final model (all of them without selection; the later
// columns close up over those of a dropped effect): the fit statistics, the
// estimates and their covariance (model-based, robust or both, with the
// labels of the two kinds), the bordered crossproduct of those columns,
// the general form of their estimable functions and the means of the
// numeric model variables (postfit_data_sums.h), and at the end the word
// that the group's items are complete, on which the bridge evaluates the
// step's post-fitting statements. A Bayesian fit hands, in place of the
// estimates and their covariance, the routine that reads the group's kept
// posterior draws back and the chain library's summaries of draws (its
// fit statistics are DIC and pD). Everything handed over comes from a
// temporary pool, or the group's, that is gone when the group ends: the
// bridge copies what it keeps.
//
// Items 3, 6 and 7 lead with a 0 entry (row and column; the sums of the
// weights in item 7) for the intercept column that a Cox model does not
// have, so that the bridge's column j is the kept column j - 1. A parameter
// that the fit aliased (in the model, not swept) has a zero row and column
// in item 6.
#include "inference/postfit_store.h"

#include <cmath>
#include <cstring>

#include "bridge_objects.h"
#include "dataprep/risk_set_records.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/postfit_data_sums.h"
#include "frontend/ground/statement_requests.h"
#include "inference/bridge_access.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "missing_values.h"
#include "packed_index.h"

namespace {

// The event total at or below which SBC has no logarithm.
constexpr double kNoEvents = 1.110223024625157e-16;
// The bridge's flag bytes the store sets (offsets from byte 297).
constexpr int kCovarianceKindsSet = 302 - 297;
constexpr int kCovarianceKindsNamed = 311 - 297;
constexpr int kItemsStarted[] = {299 - 297, 312 - 297, 309 - 297};
constexpr int kDesignHanded = 310 - 297;
constexpr uint32_t kItemsComplete = 0x80;
// The covariance-kind labels (catalogue 405): the model-based kind's, then
// the robust kind's, each a short and a long text.
constexpr int32_t kTextModelBasedKind = 711, kTextRobustKind = 712;
constexpr int32_t kTextModelBasedDescription = 713, kTextRobustDescription = 714;
// Marks of operation 24.
constexpr int64_t kMarkCovarianceLabels = 14, kMarkItemsComplete = 4;
constexpr int kLabelBytes = 64;
// The block size of the store's temporary pool.
constexpr int64_t kStorePoolBlock = 1024;

using ItemFn = int64_t (*)(PostfitBridge*, int64_t item, const void* data, int64_t);
using MarkFn = int64_t (*)(PostfitBridge*, int64_t);
using PlainFn = int64_t (*)(PostfitBridge*);
using SizedItemFn = int64_t (*)(PostfitBridge*, const PostfitSizedItem*);

void call_mark(PostfitBridge* p, int32_t slot, int64_t mark) {
  if (void* op = bridge_operation(p->operations, slot)) reinterpret_cast<MarkFn>(op)(p, mark);
}
void call_plain(PostfitBridge* p, int32_t slot) {
  if (void* op = bridge_operation(p->operations, slot)) reinterpret_cast<PlainFn>(op)(p);
}
void hand_item(PostfitBridge* p, int32_t item, const void* data) {
  if (void* op = bridge_operation(p->operations, kPostfitItem)) reinterpret_cast<ItemFn>(op)(p, item, data, 0);
}

bool fit_statistics_enabled(const PostfitBridge* p) {
  return p->item_store != nullptr && p->item_store->fit_statistics_enabled != 0 &&
         p->item_store->fit_statistics != nullptr;
}

// The observation counts, then the maximum-likelihood fit's log
// likelihood, AIC and SBC, or a Bayesian fit's DIC and pD: with m the mean
// log likelihood over the draws and l the log likelihood at the posterior
// mean, pD = 2(l - m) and DIC = 2l - 4m.
void write_fit_statistics(const StepSettings* settings, const PreparedData* data, const FitState* fit,
                          PostfitFitStatistics* f) {
  double used = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    used += data->paired_records ? s->record_count / 2 : s->record_count;
  f->observations_read = data->obs_read_total;
  f->observations_used = used;
  if (settings->has_freq) {
    f->frequencies_read = data->obs_freq_total;
    f->frequencies_used = data->freq_total;
  }
  if (const BayesSettings* bayes = settings->bayes) {
    const double m = bayes->dic_mean_loglik, l = bayes->dic_loglik_at_mean;
    f->effective_parameters = 2.0 * (l - m);
    f->dic = 2.0 * l - 4.0 * m;
    return;
  }
  const double log_likelihood = fit->log_likelihood;
  const double k = fit->global_score_df;
  const double d = data->event_freq_total;
  f->log_likelihood = log_likelihood;
  f->aic = 2.0 * (k - log_likelihood);
  f->sbc = d > kNoEvents ? k * std::log(d) - 2.0 * log_likelihood : make_missing_value(kMissingOrdinary);
}

// The packed (n+1)-order matrix over the n kept columns with a zero first
// row and column and zero rows and columns for the aliased parameters, from
// the packed p-order covariance.
double* bordered_covariance(const FitState* fit, const InferenceResults* inference, HostPool* pool,
                            const double* covariance) {
  const PostfitDataSums* kept = inference->postfit_data_sums;
  const int32_t n = kept->kept_count;
  auto* out = static_cast<double*>(
      pool_alloc(pool, step_allocation_size(static_cast<double>(packed_triangle_count(n + 1)), 8), kPoolZeroed));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = kept->kept_columns[i];
    if (fit->sweep_status[a] == '0') continue;
    for (int32_t j = 0; j <= i; ++j) {
      const int32_t b = kept->kept_columns[j];
      if (fit->sweep_status[b] != '0') out[packed_index(i + 1, j + 1)] = covariance[packed_index(a, b)];
    }
  }
  return out;
}

// The estimates of the kept columns after a leading 0.
double* kept_estimates(const FitState* fit, const InferenceResults* inference, HostPool* pool) {
  const PostfitDataSums* kept = inference->postfit_data_sums;
  auto* out = static_cast<double*>(pool_alloc(pool, step_allocation_size(kept->kept_count + 1.0, 8), kPoolZeroed));
  for (int32_t i = 0; i < kept->kept_count; ++i) out[i + 1] = fit->beta[kept->kept_columns[i]];
  return out;
}

// The crossproducts, the dependency rows (a sized item) and the two means of
// the numeric model variables.
void hand_data_sums(PostfitBridge* p, const PostfitDataSums* sums) {
  hand_item(p, kPostfitCrossproducts, sums->crossproducts);
  PostfitSizedItem sized{};
  sized.item = kPostfitDependencies;
  sized.count = sums->kept_count * sums->kept_count;
  sized.width = sizeof(double);
  sized.sized = 1;
  sized.data = sums->dependencies;
  if (void* op = bridge_operation(p->operations, kPostfitSizedItem))
    reinterpret_cast<SizedItemFn>(op)(p, &sized);
  hand_item(p, kPostfitWeightedMeans, sums->weighted_means);
  hand_item(p, kPostfitVariableMeans, sums->means);
}

void fill_label(char* buffer, int32_t number) {
  std::memset(buffer, ' ', kLabelBytes - 1);
  buffer[kLabelBytes - 1] = '\0';
  host_format_message(buffer, kLabelBytes - 1, kCatalogueProcedure, number);
}

// The model-based and robust matrices, each announced by its labels when
// both are stored.
void hand_covariances(StepSettings* settings, FitState* fit, InferenceResults* inference, PostfitBridge* p,
                      HostPool* pool, bool enabled) {
  const bool model_based = (settings->cov_kind & kCovarianceModel) != 0 && fit->covariance != nullptr;
  const bool robust = (settings->cov_kind & kCovarianceRobust) != 0 && fit->robust_covariance != nullptr;
  CovarianceTypeRecord* types = p->covariance_types;
  if (robust && model_based && types != nullptr) {
    if (enabled) call_plain(p, kPostfitFitStatistics);
    fill_label(types->label, kTextModelBasedKind);
    types->label_length = static_cast<int32_t>(std::strlen(types->label));
    fill_label(types->second_label, kTextModelBasedDescription);
    if (enabled) call_mark(p, kPostfitMark, kMarkCovarianceLabels);
    hand_item(p, kPostfitCovariance, bordered_covariance(fit, inference, pool, fit->covariance));
    call_mark(p, kPostfitEndKind, 0);
    call_mark(p, kPostfitKeepKind, kPostfitCovariance);
    fill_label(types->label, kTextRobustKind);
    types->label_length = static_cast<int32_t>(std::strlen(types->label));
    fill_label(types->second_label, kTextRobustDescription);
    if (enabled) call_mark(p, kPostfitMark, kMarkCovarianceLabels);
  }
  if (robust)
    hand_item(p, kPostfitCovariance, bordered_covariance(fit, inference, pool, fit->robust_covariance));
  else if (model_based)
    hand_item(p, kPostfitCovariance, bordered_covariance(fit, inference, pool, fit->covariance));
}

// The label buffers of the covariance-type record, when both kinds are
// stored: from the step pool, sized for the longest label.
void name_covariance_kinds(StepLedger* ledger, PostfitBridge* p) {
  CovarianceTypeRecord* types = p->covariance_types;
  if (types == nullptr) return;
  if (types->label == nullptr) {
    types->label = static_cast<char*>(pool_alloc(ledger->step_pool, kLabelBytes, kPoolZeroed));
    types->second_label = static_cast<char*>(pool_alloc(ledger->step_pool, kLabelBytes, kPoolZeroed));
    types->second_size = kLabelBytes;
  }
  std::memcpy(types->name, "CovType", sizeof "CovType");
  types->both_kinds[0] = types->both_kinds[1] = 1;
}

// What the bridge needs of a Bayesian fit: the routine that reads the
// group's kept draws back (called with the state), the chain library's
// summaries of draws, and the BAYES statement's first ALPHA= value, the
// level of the intervals when a statement gives none.
void hand_posterior(ProcedureState* state, PostfitBridge* p, const PosteriorRowReader& posterior) {
  PostfitItemStore* store = p->item_store;
  if (store != nullptr) {
    store->procedure_state = state;
    store->posterior_rows = posterior.read_rows;
    if (store->mcmc_summary == nullptr)
      store->mcmc_summary = make_postfit_mcmc_summary(&state->ledger, &state->settings);
  }
  p->bayes_alpha = state->settings.bayes->alphas[0];
}

}  // namespace

void store_fit_for_postfit(ProcedureState* state, const PosteriorRowReader& posterior_rows) {
  PostfitBridge* p = state->inference.postfit_bridge;
  if (p == nullptr || p->operations == nullptr) return;
  HostPool* pool = create_pool_or_end_step(kStorePoolBlock, kPoolKindStore, "the post-fit store");
  const bool enabled = fit_statistics_enabled(p);
  if (enabled) write_fit_statistics(&state->settings, &state->data, &state->fit, p->item_store->fit_statistics);
  const bool both =
      (state->settings.cov_kind & kCovarianceModel) != 0 && (state->settings.cov_kind & kCovarianceRobust) != 0;
  if (both) {
    call_mark(p, kPostfitBothKinds, 0);
    name_covariance_kinds(&state->ledger, p);
  }
  p->module_flags[kCovarianceKindsSet] = p->module_flags[kCovarianceKindsNamed] = 1;
  for (int flag : kItemsStarted) p->module_flags[flag] = 1;
  // The items run over the columns of the effects in the final model; a
  // group whose sums could not be had (it ends with 116) hands none. A
  // Bayesian fit hands its published sample in place of the estimates and
  // their covariance; a group whose sample was not drawn hands nothing.
  const bool posterior = state->settings.bayes != nullptr;
  if (posterior && p->item_store != nullptr) p->item_store->posterior_rows = nullptr;
  const bool items = posterior ? state->settings.bayes->sample_published != 0 : state->fit.beta != nullptr;
  if (items && (state->inference.postfit_data_sums = make_postfit_data_sums(
                    &state->ledger, &state->settings, &state->design, &state->data, &state->fit)) != nullptr) {
    p->module_flags[kDesignHanded] = 1;
    if (posterior) {
      hand_posterior(state, p, posterior_rows);
    } else {
      hand_item(p, kPostfitEstimates, kept_estimates(&state->fit, &state->inference, pool));
      hand_covariances(&state->settings, &state->fit, &state->inference, p, pool, enabled);
    }
    hand_data_sums(p, state->inference.postfit_data_sums);
    p->item_flags |= kItemsComplete;
  }
  if (enabled) call_plain(p, kPostfitFitStatistics);
  call_mark(p, kPostfitEndKind, 0);
  call_mark(p, kPostfitMark, kMarkItemsComplete);
  // The sample goes back to the output manager when the bridge stopped
  // reading it before its last draw.
  if (posterior) posterior_rows.release(&state->settings);
  // The sums live in the group's pool, which ends with the group.
  state->inference.postfit_data_sums = nullptr;
  host_destroy_pool(pool);
  raise_completion_code(&state->ledger, p->completion_code);
}
