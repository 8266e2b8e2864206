#include "bridges/engine_bridge.h"

#include <algorithm>
#include <new>

#include "bridge_objects.h"
#include "bridges/bridge_memory.h"
#include "data/data_set_store.h"
#include "engine_fit_access.h"
#include "host/host.h"
#include "data/input_data_set.h"
#include "missing_values.h"
#include "memory/pool_registry.h"

namespace rt::engine {
namespace {

constexpr int32_t kEngineMessageCatalogue = 405;
constexpr int32_t kEngineOutOfMemory = 9240;

// Everything the bridge keeps for a step, from a pool of its own.
struct BridgeState {
  explicit BridgeState(HostPool* pool) : pool(pool), competing(PoolAllocator<double>(pool)) {}
  HostPool* pool;
  BridgeOperations operations{};
  // The status values counted as censored. Kept here, not on the stack of
  // an operation: a step that ends inside the procedure's road runs the
  // clean-up, which destroys the pool, before it unwinds the operation.
  PoolVector<double> competing;
  bool fits_begun = false;
  // The code of a start that failed: every BY group reports it, since none
  // can be fitted.
  int32_t start_code = 0;
};

BridgeState* state_of(EngineBridge* bridge) {
  return bridge != nullptr ? static_cast<BridgeState*>(bridge->bridge_state) : nullptr;
}

bool is_one_of(double value, const double* values, int32_t count) {
  return std::find(values, values + count, value) != values + count;
}

// The status values of the whole input (every BY group, so that each
// group's fit names the same censoring values) that are neither missing,
// nor the event code, nor a censoring value of the MODEL statement, in
// increasing order.
void find_competing_status_values(const EngineStepFacts& facts, void* input_data, PoolVector<double>* values) {
  const InputDataSet* input = current_host().data_sets().input(input_data);
  if (input == nullptr || facts.status_variable <= 0) return;
  const DataTable& table = input->table();
  const auto index = static_cast<size_t>(facts.status_variable - 1);
  if (index >= table.variables.size() || table.variables[index].type != kVariableNumeric) return;
  for (int64_t row = 0; row < table.observation_count; ++row) {
    const double status = input->number_at(static_cast<int>(index), row);
    if (is_missing(status) || status == facts.event_code ||
        is_one_of(status, facts.censor_values, facts.censor_value_count))
      continue;
    values->push_back(status);
  }
  std::sort(values->begin(), values->end());
  values->erase(std::unique(values->begin(), values->end()), values->end());
}

// The first group starts the fits: the competing values become censoring
// values of every group's fit.
void begin_fits(EngineBridge* bridge, BridgeState* s) {
  const EngineFitAccess& access = *bridge->fit_access;
  EngineStepFacts facts{};
  access.describe_step(access.context, &facts);
  try {
    find_competing_status_values(facts, bridge->input != nullptr ? bridge->input->input_data : nullptr,
                                 &s->competing);
  } catch (const std::bad_alloc&) {
    current_host().tables().installed<host_service::host_write_message>()(kEngineMessageCatalogue,
                                                                           kEngineOutOfMemory);
    s->start_code = kCodeGroupMemory;
    return;
  }
  access.begin_fits(access.context, s->competing.data(), static_cast<int32_t>(s->competing.size()));
  s->fits_begun = true;
}

// ---- the operations

int64_t set_input(EngineBridge*, EngineInputRecord*) { return 0; }

int64_t run_group(EngineBridge* bridge) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr || bridge->fit_access == nullptr) return 0;
  if (!s->fits_begun && s->start_code == 0) begin_fits(bridge, s);
  if (!s->fits_begun) {
    bridge->completion_code = s->start_code;
    return 0;
  }
  const EngineFitAccess& access = *bridge->fit_access;
  bridge->completion_code = access.fit_group(access.context);
  return 0;
}

int64_t clean_up(EngineBridge* bridge, int64_t) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 0;
  HostPool* pool = s->pool;
  bridge->operations = nullptr;
  bridge->bridge_state = nullptr;
  s->~BridgeState();
  current_host().pools().destroy(pool);
  return 0;
}

}  // namespace

int64_t engine_bridge_entry(void* object, int64_t*) {
  auto* bridge = static_cast<EngineBridge*>(object);
  if (bridge == nullptr) return 1;
  PoolRegistry& pools = current_host().pools();
  HostPool* pool = pools.create("alternative engine", kPoolKindByGroup);
  if (pool == nullptr) return 1;
  void* block = pool->allocate(pool, sizeof(BridgeState), kPoolTested);
  if (block == nullptr) {
    pools.destroy(pool);
    return 1;
  }
  auto* s = new (block) BridgeState(pool);
  auto slot = [&](int32_t offset, auto routine) { s->operations.slot[offset / 8] = reinterpret_cast<void*>(routine); };
  slot(kEngineCleanUp, &clean_up);
  slot(kEngineSetInput, &set_input);
  slot(kEngineRunGroup, &run_group);
  bridge->operations = &s->operations;
  bridge->bridge_state = s;
  return 0;
}

}  // namespace rt::engine
