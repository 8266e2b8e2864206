/*
 * Fills a RocBridge with the operations of the ROC analysis and keeps their shared state in a pool
 * of its own. The start reads the ROC statements once for the step; for a BY group, the reset
 * drops the previous sub-models, the design step builds the group's list of them, and the run
 * analyses it. Clean-up finishes the data sets and destroys the pool. The completion code rises
 * within a group and is set anew by the reset.
 */
#include "bridges/roc_bridge.h"

#include <algorithm>
#include <new>

#include "bridge_objects.h"
#include "bridges/bridge_memory.h"
#include "bridges/roc_group_analysis.h"
#include "bridges/roc_messages.h"
#include "bridges/roc_statements.h"
#include "host/host.h"
#include "memory/pool_registry.h"
#include "roc_model_access.h"

namespace rt::roc {
namespace {

// Everything the bridge keeps for a step, from the step's pool of its own.
struct BridgeState {
  BridgeState(HostPool* pool, const RocBridge& bridge)
      : pool(pool), statements(PoolAllocator<RocStatement>(pool)), nodes(PoolAllocator<RocModelNode>(pool)),
        effects(PoolAllocator<int32_t>(pool)),
        data_sets(bridge.settings, bridge.result != nullptr ? bridge.result->input_data : nullptr) {}
  HostPool* pool;
  BridgeOperations operations{};
  RocDescription description{};
  PoolVector<RocStatement> statements;
  // The BY group's sub-models: one node per analysable ROC statement, and
  // their effect lists one after the other.
  PoolVector<RocModelNode> nodes;
  PoolVector<int32_t> effects;
  // The step asks for the time-dependent ROC curves.
  bool time_dependent = false;
  // The code of a start that failed: every BY group reports it, since
  // none can be analysed.
  int32_t start_code = 0;
  // The warning of ROC statements the start left out, which every BY group
  // reports again so that the step's code holds it.
  int32_t statements_code = 0;
  RocDataSets data_sets;
};

BridgeState* state_of(RocBridge* bridge) {
  return bridge != nullptr ? static_cast<BridgeState*>(bridge->bridge_state) : nullptr;
}

// A later, milder code does not hide a graver one; reset_group assigns the code outright instead.
void raise_code(RocBridge* bridge, int32_t code) { bridge->completion_code = std::max(bridge->completion_code, code); }

// ---- the operations

int64_t start_step(RocBridge* bridge, const StatementNode* first) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 1;
  try {
    // The warning is only stored here: reset_group assigns the completion code for each group and
    // would wipe out a code raised now.
    if (read_roc_statements(first, s->pool, &s->statements)) s->statements_code = kCodeWarning;
    if (bridge->settings == nullptr) return 0;
    s->time_dependent = wants_time_dependent_roc(first, *bridge->settings);
    if (s->time_dependent) {
      describe_roc_method(*bridge->settings, &s->description);
      bridge->description = &s->description;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    write_roc_message(kRocOutOfMemory);
    // Kept as well as raised, so that reset_group can report it again and set_design and run know
    // to do nothing.
    s->start_code = kCodeGroupMemory;
    raise_code(bridge, kCodeGroupMemory);
    return 1;
  }
}

int64_t reset_group(RocBridge* bridge) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 0;
  bridge->models = nullptr;
  bridge->completion_code = std::max(s->start_code, s->statements_code);
  s->nodes.clear();
  s->effects.clear();
  return 0;
}

// One node per ROC statement whose effects the group's design has; the
// nodes are linked once every one is made (the vectors then stay put).
int64_t set_design(RocBridge* bridge, void*) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr || s->start_code != 0 || bridge->result == nullptr || bridge->result->model_access == nullptr)
    return 0;
  const RocModelAccess& access = *bridge->result->model_access;
  try {
    const int32_t most = std::max(access.effect_count(access.context), 0);
    PoolVector<int32_t> found(static_cast<size_t>(most), PoolAllocator<int32_t>(s->pool));
    PoolVector<size_t> starts(PoolAllocator<size_t>(s->pool));
    PoolVector<const RocStatement*> named(PoolAllocator<const RocStatement*>(s->pool));
    for (const RocStatement& statement : s->statements) {
      const size_t start = s->effects.size();
      for (const EffectNode* effect : statement.effects) {
        const int32_t n = access.find_effects(access.context, effect, found.data(), most);
        s->effects.insert(s->effects.end(), found.begin(), found.begin() + n);
      }
      // The effects of one statement may overlap, so its own stretch of the list is sorted and
      // freed of duplicates: 4, 2, 2 becomes 2, 4. The stretches of earlier statements lie before
      // start and stay as they are.
      std::sort(s->effects.begin() + static_cast<ptrdiff_t>(start), s->effects.end());
      s->effects.erase(std::unique(s->effects.begin() + static_cast<ptrdiff_t>(start), s->effects.end()),
                       s->effects.end());
      // Nothing matched in this group's design: the statement is left out with a warning and
      // records no start, so the next one begins at the same place.
      if (s->effects.size() == start) {
        write_roc_message(kRocEffectsNotInModel, statement.label.c_str());
        raise_code(bridge, kCodeWarning);
        continue;
      }
      starts.push_back(start);
      named.push_back(&statement);
    }
    s->nodes.assign(named.size(), RocModelNode{});
    for (size_t k = 0; k < named.size(); ++k) {
      RocModelNode& node = s->nodes[k];
      // A stretch ends where the next begins: starts 0 and 2 with 5 effects in all give counts 2
      // and 3. Pointers into the list are taken only now, since adding effects could have moved
      // it.
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : s->effects.size();
      node.effect_count = static_cast<int32_t>(end - starts[k]);
      node.effect_indices = s->effects.data() + starts[k];
      node.label = named[k]->label.c_str();
      node.next = k + 1 < named.size() ? &s->nodes[k + 1] : nullptr;
    }
    bridge->models = s->nodes.empty() ? nullptr : s->nodes.data();
  } catch (const std::bad_alloc&) {
    // No half-linked list is left behind; the group has no sub-models, and its code tells of the
    // failure.
    s->nodes.clear();
    bridge->models = nullptr;
    write_roc_message(kRocOutOfMemory);
    raise_code(bridge, kCodeGroupMemory);
  }
  return 0;
}

int64_t run(RocBridge* bridge, int64_t) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr || s->start_code != 0 || bridge->result == nullptr || bridge->result->model_access == nullptr)
    return 0;
  raise_code(bridge, analyse_roc_group(*bridge, s->time_dependent, s->data_sets));
  return 0;
}

int64_t clean_up(RocBridge* bridge, int64_t) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 0;
  // Comes first, while the state still lives; the data sets are told whether the step's code is
  // still below the one that ends it.
  s->data_sets.finish(current_host().step().running_code() < kCodeStepEndsNow);
  // The state lies inside this pool, so the pointer is copied out first. The destructor runs by
  // hand before the pool goes, as the vectors return their memory to it, and bridge_state is
  // cleared so that a second call finds nothing to do.
  HostPool* pool = s->pool;
  bridge->operations = nullptr;
  bridge->description = nullptr;
  bridge->models = nullptr;
  bridge->bridge_state = nullptr;
  s->~BridgeState();
  current_host().pools().destroy(pool);
  return 0;
}

}  // namespace

int64_t roc_bridge_entry(void* object, int64_t*) {
  auto* bridge = static_cast<RocBridge*>(object);
  if (bridge == nullptr) return 1;
  PoolRegistry& pools = current_host().pools();
  HostPool* pool = pools.create("ROC bridge", kPoolKindByGroup);
  if (pool == nullptr) return 1;
  void* block = pool->allocate(pool, sizeof(BridgeState), kPoolTested);
  if (block == nullptr) {
    pools.destroy(pool);
    return 1;
  }
  auto* s = new (block) BridgeState(pool, *bridge);
  // Slots are given by byte offset, eight bytes apiece, so offset 16 fills slot 2. The cast drops
  // the routine's type, so each routine must match the signature its slot is called with.
  auto slot = [&](int32_t offset, auto routine) { s->operations.slot[offset / 8] = reinterpret_cast<void*>(routine); };
  slot(kRocCleanUp, &clean_up);
  slot(kRocStartStep, &start_step);
  slot(kRocSetDesign, &set_design);
  slot(kRocRun, &run);
  slot(kRocResetGroup, &reset_group);
  bridge->operations = &s->operations;
  bridge->bridge_state = s;
  return 0;
}

}  // namespace rt::roc
