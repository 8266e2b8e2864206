/*
 * Runs one BY group's analysis from the fitted models to the printed results. analyse_roc_group
 * gathers the models, scores the group's observations into a sample, and passes that sample to the
 * concordance analysis and then, if asked, to the time-dependent one. Everything in between lives
 * in a working pool made for the group, and running out of memory at any of these steps becomes a
 * completion code instead of an exception. The last two functions read only the step's settings
 * and flags: one decides whether the curves are wanted, the other describes the method.
 */
#include "bridges/roc_group_analysis.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bridges/auc_analysis.h"
#include "bridges/concordance_analysis.h"
#include "bridges/roc_auc_report.h"
#include "bridges/roc_messages.h"
#include "bridges/roc_report.h"
#include "bridges/roc_sample.h"
#include "host/host.h"
#include "output/output_system.h"
#include "memory/pool_registry.h"
#include "roc_model_access.h"
#include "statement_node.h"

namespace rt {
namespace {

// The PROC statement's flag of ROCOPTIONS (byte, bit value).
constexpr int kRocOptionsByte = 6;
constexpr uint8_t kRocOptionsBit = 0x80;
// The plot bits of the ROC curves and the areas (ROC, AUC, AUCDIFF).
constexpr int32_t kCurveGraphs = 1 | 2 | 4;
// Kept apart from kCurveGraphs because this bit brings only a message and does not by itself ask
// for the analysis.
constexpr int32_t kTicksBit = 8;

// The models of the group: the main model unless it has no estimates, then
// every sub-model that was refitted. A sub-model's k estimates are spread
// over the parameters its status marks '1'.
void gather_models(const RocBridge& bridge, const RocGroupFacts& facts, HostPool* pool,
                   PoolVector<ModelCoefficients>* models, PoolVector<PoolVector<double>>* coefficients) {
  // The main model goes in first when it takes part, and later code relies on that order: the
  // concordance differences are labelled as model 0 against each of the others. With no label in
  // the settings it is left out without a message.
  const RocSettings& settings = *bridge.settings;
  if (bridge.result->no_fit)
    write_roc_message(kRocMainModelLeftOut, "NOFIT is in effect");
  else if (!facts.fit_converged)
    write_roc_message(kRocMainModelLeftOut, "its fit did not converge");
  else if (settings.label != nullptr)
    models->push_back({settings.label->label, bridge.result->coefficients});
  const auto p = static_cast<size_t>(facts.parameter_count);
  for (const RocModelNode* node = bridge.models; node != nullptr; node = node->next) {
    // The count has to match the group's, since the loop below reads parameter_status up to p.
    if (node->status != 0 || node->parameter_status == nullptr || node->parameter_count != facts.parameter_count)
      continue;
    // The model entry points into this vector, so coefficients must live as long as models is in
    // use.
    PoolVector<double>& beta = coefficients->emplace_back(p, 0.0, PoolAllocator<double>(pool));
    // k moves on only at a '1', so status "1011" with estimates 0.4, -0.2, 0.9 gives beta 0.4, 0,
    // -0.2, 0.9.
    for (size_t j = 0, k = 0; j < p; ++j)
      if (node->parameter_status[j] == '1') beta[j] = node->estimates[k++];
    models->push_back({node->label, beta.data()});
  }
}

// Returns the completion code of the analysis' warnings.
int32_t analyse_time_dependent(const RocBridge& bridge, const RocGroupSample& sample, RocDataSets& data_sets,
                               HostPool* pool) {
  const RocSettings& settings = *bridge.settings;
  AucResults auc(pool);
  analyse_auc(settings, sample, pool, &auc);
  OutputSystem& output = current_host().output();
  // noprint holds back the tables only; the graphs and the data-set rows are still produced.
  if (!bridge.noprint) print_auc_tables(output, settings, sample, auc);
  draw_roc_graphs(output, settings, sample, auc, pool);
  data_sets.write_group(sample, auc, pool);
  return auc.completion_code;
}

}  // namespace

int32_t analyse_roc_group(const RocBridge& bridge, bool time_dependent, RocDataSets& data_sets) {
  const RocModelAccess& access = *bridge.result->model_access;
  RocGroupFacts facts{};
  access.describe_group(access.context, &facts);
  // Declared outside the try block so that the pool outlives the vectors and results allocated
  // from it, also when an exception unwinds them.
  BridgePool work(current_host().pools(), "ROC analysis");
  if (work.pool() == nullptr) {
    write_roc_message(kRocOutOfMemory);
    return kCodeGroupMemory;
  }
  HostPool* pool = work.pool();
  try {
    PoolVector<ModelCoefficients> models{PoolAllocator<ModelCoefficients>(pool)};
    PoolVector<PoolVector<double>> coefficients{PoolAllocator<PoolVector<double>>(pool)};
    gather_models(bridge, facts, pool, &models, &coefficients);
    // Having no model is not an error: the group ends with a message and code 0, before any
    // observation is read.
    if (models.empty()) {
      write_roc_message(kRocNothingToCompare);
      return 0;
    }
    RocGroupSample sample(pool);
    collect_group_sample(access, facts.parameter_count, models, pool, &sample);
    const RocSettings& settings = *bridge.settings;
    if (settings.concordance_mode != 0) {
      ConcordanceResults concordance(pool);
      analyse_concordance(settings, sample, pool, &concordance);
      if (!bridge.noprint) print_concordance_tables(current_host().output(), settings, sample, concordance);
    }
    return time_dependent ? analyse_time_dependent(bridge, sample, data_sets, pool) : 0;
  } catch (const std::bad_alloc&) {
    // Concordance tables printed before memory ran out stay in the output; only the remaining work
    // is given up.
    write_roc_message(kRocOutOfMemory);
    return kCodeGroupMemory;
  }
}

bool wants_time_dependent_roc(const StatementNode* proc, const RocSettings& settings) {
  // The message is written on each call that finds the bit, whatever the answer. Without
  // ROCOPTIONS, plot bits 8 give the message and false, while 9 (8 + 1) gives the message and
  // true.
  if ((settings.plot_bits & kTicksBit) != 0) write_roc_message(kRocTicksNotDrawn);
  return (proc != nullptr && (proc->flags[kRocOptionsByte] & kRocOptionsBit) != 0) ||
         (settings.plot_bits & kCurveGraphs) != 0;
}

void describe_roc_method(const RocSettings& settings, RocDescription* d) {
  // Sized like the target field, so snprintf cuts a long text to what the copy at the end can
  // hold.
  char text[sizeof d->second];
  switch (settings.roc_method) {
    case kRocChamblessDiao:
      std::snprintf(text, sizeof text, "Chambless-Diao recursive estimator");
      break;
    case kRocIpcw:
      std::snprintf(text, sizeof text, "Inverse probability of censoring weights");
      break;
    case kRocKaplanMeier:
      std::snprintf(text, sizeof text, "Kaplan-Meier conditional on the risk score");
      break;
    case kRocNearestNeighbour:
      // Only a span strictly between 0 and 1 is shown as given; 0 or 1.5 shows the rule instead,
      // which for n = 32 comes to 0.25 * 0.5 = 0.125.
      if (settings.roc_span > 0 && settings.roc_span < 1)
        std::snprintf(text, sizeof text, "Nearest neighbour estimator, span %g%s", settings.roc_span,
                      settings.roc_asym != 0 ? ", asymmetric" : "");
      else
        std::snprintf(text, sizeof text, "Nearest neighbour estimator, span 0.25 n**(-1/5)%s",
                      settings.roc_asym != 0 ? ", asymmetric" : "");
      break;
    default:
      // An unknown method leaves the description untouched.
      return;
  }
  // Both texts are copied without their terminating null, so a reader has to go by the length
  // fields.
  const char* keyword = roc_method_keyword(static_cast<RocMethod>(settings.roc_method));
  d->first_length = static_cast<int32_t>(std::strlen(keyword));
  std::memcpy(d->first, keyword, static_cast<size_t>(d->first_length));
  d->second_length = static_cast<int32_t>(std::strlen(text));
  std::memcpy(d->second, text, static_cast<size_t>(d->second_length));
}

}  // namespace rt
