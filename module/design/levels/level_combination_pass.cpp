#include "design/levels/level_combination_pass.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/design_context.h"
#include "design/levels/level_workers.h"
#include "design/rows/level_combination_search.h"
#include "design/rows/tree_keys.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kPassPoolKind = 4102;
constexpr int32_t kPassPoolBlock = 1024;

// The per-effect trees of the pass, one spare node per effect waiting for
// the next key, and the buffers the observation read fills.
struct CombinationTrees {
  HostPool* pool;
  TreeNode** roots;
  CombinationNode** spares;
  double* responses;
  double* weight;
  double* frequency;
};

// Observations whose only faults are absent levels of variables no effect
// uses may still give combinations; with the pass option that keeps
// unusable observations, every observation does.
bool accepted(const DesignModel* design, int32_t mask) {
  if ((design->pass_options & kPassKeepUnusable) != 0) return true;
  return (mask & ~(kMaskLevelAbsent | kMaskEmptyMember)) == 0;
}

// Reads the next observation the pass accepts into the context's levels,
// finding them through the kept caches when there are any: false at the
// end of the data.
bool next_accepted(DesignContext* context, const CombinationTrees& t, LevelWorkerSet* caches) {
  while (context_next_observation(context, nullptr, nullptr) != 0) {
    const int32_t mask = caches != nullptr
                             ? load_observation_values_from_caches(context, caches, t.responses, t.weight, t.frequency)
                             : load_observation_values(context, t.responses, t.weight, t.frequency);
    if (accepted(context->design, mask)) return true;
  }
  return false;
}

// The spare node of effect r, taken from the pass pool when the last one
// became a node of the tree.
CombinationNode* spare_node(CombinationTrees& t, const ModelEffect& e, int32_t r) {
  if (t.spares[r] == nullptr)
    t.spares[r] =
        static_cast<CombinationNode*>(allocate_cleared(t.pool, static_cast<double>(combination_node_bytes(e)), 1));
  return t.spares[r];
}

// Inserts the spare node's key into effect r's tree: a new key counts one
// combination and keeps the node.
void insert_spare(CombinationTrees& t, ModelEffect& e, int32_t r) {
  CombinationNode* node = t.spares[r];
  if (ztrebld(&t.roots[r], &node->header, 4 * e.class_count, kCombinationKeyOffset, compare_int_keys) ==
      &node->header) {
    ++e.combination_count;
    t.spares[r] = nullptr;
  }
}

void add_observation(DesignContext* context, CombinationTrees& t) {
  DesignModel* design = context->design;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    if (e.class_count == 0) continue;
    if (fill_combination_key(design, e, context->levels, spare_node(t, e, r)->key)) insert_spare(t, e, r);
  }
}

int32_t read_serially(DesignContext* context, CombinationTrees& t) {
  const int32_t status = context_rewind(context, nullptr, nullptr);
  while (status == 0 && next_accepted(context, t, nullptr)) add_observation(context, t);
  return status;
}

// The workers' trees into the pass's, effect by effect, worker by worker.
void merge_worker_trees(DesignContext* context, LevelWorkerSet* set, CombinationTrees& t) {
  DesignModel* design = context->design;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    if (e.class_count == 0) continue;
    for (int32_t w = 0; w < set->worker_count; ++w) {
      TreeNode* root = set->workers[w].level_trees[r];
      for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) {
        std::memcpy(spare_node(t, e, r)->key, reinterpret_cast<const CombinationNode*>(n)->key,
                    4 * static_cast<size_t>(e.class_count));
        insert_spare(t, e, r);
      }
    }
  }
}

// The serial read with the level indices of every accepted observation
// handed to the workers, batch k to worker k modulo the worker count; the
// levels come from the caches the level pass kept. True when every batch
// was processed; false when a worker failed.
bool read_into_batches(DesignContext* context, LevelWorkerSet* set, CombinationTrees& t, int32_t* status) {
  const auto level_bytes = static_cast<size_t>(set->class_count) * sizeof(int32_t);
  int32_t current = 0;
  *status = context_rewind(context, nullptr, nullptr);
  if (*status != 0) return true;
  if (!wait_until_idle(set, &set->workers[current])) return false;
  while (next_accepted(context, t, context->worker_set)) {
    LevelBatch* batch = &set->workers[current].batch;
    std::memcpy(batch->records + static_cast<int64_t>(batch->record_count) * set->record_size, context->levels,
                level_bytes);
    ++batch->record_count;
    if (!post_when_full(set, &current)) return false;
  }
  return post_last_and_wait_all(set, current);
}

// The threaded read: false when a worker failed (reported; the trees are
// untouched and the serial read is to run).
bool read_threaded(DesignContext* context, LevelWorkerSet* set, CombinationTrees& t, int32_t* status) {
  WorkersOnUnwind guard(set);
  const bool done = read_into_batches(context, set, t, status);
  if (done && *status == 0 && context->read_failed == 0) merge_worker_trees(context, set, t);
  guard.dismiss();
  finish_level_workers(set, context->design);
  return done;
}

// The effect's table from its tree, in key order: crossed levels first in
// each row, then nested.
void build_table(const DesignModel* design, HostPool* pool, ModelEffect& e, TreeNode* root) {
  const int32_t m = e.class_count;
  e.combinations = allocate_array<int32_t>(pool, static_cast<double>(m) * e.combination_count);
  int32_t* row = e.combinations;
  for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root), row += m) {
    const int32_t* key = reinterpret_cast<CombinationNode*>(n)->key;
    std::copy(key + e.nested_count, key + m, row);
    std::copy(key, key + e.nested_count, row + e.crossed_count);
  }
  set_combination_multipliers(design, &e);
}

}  // namespace

int64_t combination_node_bytes(const ModelEffect& e) {
  return kCombinationKeyOffset + 4 * static_cast<int64_t>(e.class_count);
}

bool fill_combination_key(const DesignModel* design, const ModelEffect& e, const int32_t* levels, int32_t* key) {
  for (int32_t j = 0; j < e.nested_count; ++j) key[j] = levels[e.nested[j]];
  for (int32_t i = 0; i < e.crossed_count; ++i) key[e.nested_count + i] = levels[e.crossed[i]];
  return (design->pass_options & kPassKeepUnusable) == 0 ||
         std::none_of(key, key + e.class_count, [](int32_t level) { return level < 0; });
}

int32_t collect_level_combinations(DesignContext* context) {
  DesignModel* design = context->design;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    e.combination_count = e.class_count == 0 ? 1 : 0;
    e.combinations = nullptr;
    e.radix = nullptr;
  }
  if (design->class_count == 0) return 0;

  CombinationTrees t{};
  t.pool = create_pool_or_end_step(kPassPoolBlock, kPassPoolKind, "the level combinations");
  t.roots = allocate_array<TreeNode*>(t.pool, design->effect_count);
  t.spares = allocate_array<CombinationNode*>(t.pool, design->effect_count);
  if ((design->flags & kDesignNoResponses) == 0) {
    t.responses = allocate_array<double>(t.pool, context->response_count);
    t.weight = allocate_array<double>(t.pool, 1);
    t.frequency = allocate_array<double>(t.pool, 1);
  }

  int32_t status = 0;
  LevelWorkerSet* set = context->threaded == 1 ? prepare_combination_workers(context) : nullptr;
  if (set == nullptr || !read_threaded(context, set, t, &status)) status = read_serially(context, t);
  // Partial data never passes for the whole: a failed restart or read
  // leaves every table empty.
  if (status != 0 || context->read_failed != 0) {
    for (int32_t r = 0; r < design->effect_count; ++r)
      if (design->effects[r].class_count > 0) design->effects[r].combination_count = 0;
    host_destroy_pool(t.pool);
    return 1;
  }
  for (int32_t r = 0; r < design->effect_count; ++r)
    if (design->effects[r].class_count > 0) build_table(design, context->input->pool, design->effects[r], t.roots[r]);
  host_destroy_pool(t.pool);
  return 0;
}
