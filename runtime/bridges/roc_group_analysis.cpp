#include "bridges/roc_group_analysis.h"

#include <cstring>
#include <new>

#include "bridges/concordance_analysis.h"
#include "bridges/roc_messages.h"
#include "bridges/roc_report.h"
#include "bridges/roc_sample.h"
#include "host.h"
#include "output_system.h"
#include "pool_registry.h"
#include "roc_model_access.h"

namespace rt {
namespace {

// The models of the group: the main model unless it has no estimates, then
// every sub-model that was refitted. A sub-model's k estimates are spread
// over the parameters its status marks '1'.
void gather_models(const RocBridge& bridge, const RocGroupFacts& facts, HostPool* pool,
                   PoolVector<ModelCoefficients>* models, PoolVector<PoolVector<double>>* coefficients) {
  const RocSettings& settings = *bridge.settings;
  if (settings.label != nullptr) {
    if (bridge.result->no_fit)
      write_roc_message(kRocMainModelLeftOut, "NOFIT is in effect");
    else if (!facts.fit_converged)
      write_roc_message(kRocMainModelLeftOut, "its fit did not converge");
    else
      models->push_back({settings.label->label, bridge.result->coefficients});
  }
  const auto p = static_cast<size_t>(facts.parameter_count);
  for (const RocModelNode* node = bridge.models; node != nullptr; node = node->next) {
    if (node->status != 0 || node->parameter_status == nullptr || node->parameter_count != facts.parameter_count)
      continue;
    PoolVector<double>& beta = coefficients->emplace_back(p, 0.0, PoolAllocator<double>(pool));
    for (size_t j = 0, k = 0; j < p; ++j)
      if (node->parameter_status[j] == '1') beta[j] = node->estimates[k++];
    models->push_back({node->label, beta.data()});
  }
}

}  // namespace

int32_t analyse_roc_group(const RocBridge& bridge, RocOutputs&) {
  const RocModelAccess& access = *bridge.result->model_access;
  RocGroupFacts facts{};
  access.describe_group(access.context, &facts);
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
    if (models.empty()) {
      write_roc_message(kRocNothingToCompare);
      return 0;
    }
    RocGroupSample sample(pool);
    collect_group_sample(access, facts.parameter_count, models, pool, &sample);
    const RocSettings& settings = *bridge.settings;
    OutputSystem& output = current_host().output();
    if (settings.concordance_mode != 0) {
      ConcordanceResults concordance(pool);
      analyse_concordance(settings, sample, pool, &concordance);
      if (!bridge.noprint) print_concordance_tables(output, settings, sample, concordance);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    write_roc_message(kRocOutOfMemory);
    return kCodeGroupMemory;
  }
}

void describe_roc_method(const RocSettings&, RocDescription*) {}

}  // namespace rt
