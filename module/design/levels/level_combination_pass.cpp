#include "design/levels/level_combination_pass.h"

#include <algorithm>
#include <cstddef>

#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/design_context.h"
#include "design/rows/level_combination_search.h"
#include "design/rows/tree_keys.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kPassPoolKind = 4102;
constexpr int32_t kPassPoolBlock = 1024;

// One distinct combination of an effect: its key is the nested members'
// levels, then the crossed members'.
struct CombinationNode {
  TreeNode header;
  int32_t key[1];
};
constexpr int32_t kKeyOffset = static_cast<int32_t>(offsetof(CombinationNode, key));

// Observations whose only faults are absent levels of variables no effect
// uses may still give combinations; with the pass option that keeps
// unusable observations, every observation does.
bool accepted(const DesignModel* design, int32_t mask) {
  if ((design->pass_options & kPassKeepUnusable) != 0) return true;
  return (mask & ~(kMaskLevelAbsent | kMaskEmptyMember)) == 0;
}

void add_combination(const DesignContext* context, ModelEffect& e, HostPool* pool, TreeNode** root,
                     CombinationNode** spare) {
  const int32_t m = e.class_count;
  if (*spare == nullptr)
    *spare = static_cast<CombinationNode*>(allocate_cleared(pool, kKeyOffset + 4.0 * m, 1));
  CombinationNode* node = *spare;
  for (int32_t j = 0; j < e.nested_count; ++j) node->key[j] = context->levels[e.nested[j]];
  for (int32_t i = 0; i < e.crossed_count; ++i) node->key[e.nested_count + i] = context->levels[e.crossed[i]];
  if ((context->design->pass_options & kPassKeepUnusable) != 0 &&
      std::any_of(node->key, node->key + m, [](int32_t level) { return level < 0; }))
    return;
  if (ztrebld(root, &node->header, 4 * m, kKeyOffset, compare_int_keys) == &node->header) {
    ++e.combination_count;
    *spare = nullptr;
  }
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

int32_t collect_level_combinations(DesignContext* context) {
  DesignModel* design = context->design;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    e.combination_count = e.class_count == 0 ? 1 : 0;
    e.combinations = nullptr;
    e.radix = nullptr;
  }
  if (design->class_count == 0) return 0;

  HostPool* pass_pool = create_pool_or_end_step(kPassPoolBlock, kPassPoolKind, "the level combinations");
  auto** roots = allocate_array<TreeNode*>(pass_pool, design->effect_count);
  auto** spares = allocate_array<CombinationNode*>(pass_pool, design->effect_count);
  double* responses = nullptr;
  double* weight = nullptr;
  double* frequency = nullptr;
  if ((design->flags & kDesignNoResponses) == 0) {
    responses = allocate_array<double>(pass_pool, context->response_count);
    weight = allocate_array<double>(pass_pool, 1);
    frequency = allocate_array<double>(pass_pool, 1);
  }

  int32_t status = context_rewind(context, nullptr, nullptr);
  while (status == 0 && context_next_observation(context, nullptr, nullptr) != 0) {
    const int32_t mask = load_observation_values(context, responses, weight, frequency);
    if (!accepted(design, mask)) continue;
    for (int32_t r = 0; r < design->effect_count; ++r)
      if (design->effects[r].class_count > 0)
        add_combination(context, design->effects[r], pass_pool, &roots[r], &spares[r]);
  }
  // Partial data never passes for the whole: a failed restart or read
  // leaves every table empty.
  if (status != 0 || context->read_failed != 0) {
    for (int32_t r = 0; r < design->effect_count; ++r)
      if (design->effects[r].class_count > 0) design->effects[r].combination_count = 0;
    host_destroy_pool(pass_pool);
    return 1;
  }
  for (int32_t r = 0; r < design->effect_count; ++r)
    if (design->effects[r].class_count > 0) build_table(design, context->input->pool, design->effects[r], roots[r]);
  host_destroy_pool(pass_pool);
  return 0;
}
