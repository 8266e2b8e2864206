/*
 * Builds a table of lagged levels by row and period for each LAG effect and looks observations up
 * in it. collect_lag_rows gathers the combinations of within levels in trees and numbers them,
 * build_lag_design allocates the cells from the row counts and fills them in another pass, and
 * look_up_lagged_level reads them for the current observation. For a LAG with key trees this order
 * is required, since the later steps use the key buffer and row numbers that the first leaves in
 * the LagSpec. A cell holds the level plus one, so zero is left to mean that no level was
 * recorded.
 */
#include "design/constructed/lag_designs.h"

#include <cstddef>

#include "design/constructed/constructed_effects.h"
#include "design/constructed/constructed_records.h"
#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/design_context.h"
#include "design/rows/tree_keys.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "missing_values.h"

namespace {

constexpr int32_t kKeyOffset = static_cast<int32_t>(offsetof(LagKeyNode, key));

// The key length in bytes, four for each within level: two WITHIN variables give 8.
int32_t key_length(const LagSpec& lag) { return 4 * lag.within_count; }

// The key trails the fixed part of the node, so the allocation grows with the number of within
// levels: three of them need kKeyOffset + 12 bytes.
LagKeyNode* new_key_node(HostPool* pool, const LagSpec& lag) {
  auto* node = static_cast<LagKeyNode*>(allocate_cleared(pool, kKeyOffset + 4.0 * lag.within_count, 1));
  node->occurrences = 1;
  return node;
}

// The key of the current observation: its within levels; false when one is
// not a level.
bool fill_key(const DesignContext* context, const LagSpec& lag, LagKeyNode* node) {
  for (int32_t i = 0; i < lag.within_count; ++i) {
    node->key[i] = context->levels[lag.within_classes[i]];
    // On false the key is only partly written, so callers drop the observation; the next call
    // starts again from the first level.
    if (node->key[i] < 0) return false;
  }
  return true;
}

bool keeps_key_tree(const LagSpec& lag) { return lag.within_count > 1 || lag.role_zero_table != nullptr; }

// The design an observation belongs to: the design-role-0 design when its
// role value is 0; null when the role value is missing.
LagDesignTable* design_of(const DesignContext* context, LagSpec& lag) {
  if (lag.role_zero_table == nullptr) return &lag.main_table;
  const double role = context->values[lag.role_variable];
  if (is_missing(role)) return nullptr;
  return role == 0 ? lag.role_zero_table : &lag.main_table;
}

// Replaces the order of arrival with the order of the keys. If (2,0) arrives before (0,1), they
// hold rows 0 and 1 at first, then 1 and 0. This must be done before cells are filled, because the
// row number is the cell index.
void number_rows(LagDesignTable* table) {
  int32_t row = 0;
  for (TreeNode* n = ZTREORD(table->key_tree); n != nullptr; n = ZTREORD(table->key_tree))
    reinterpret_cast<LagKeyNode*>(n)->row = row++;
}

// Without a role variable the name is empty but not null, so a message can still take its length
// and text.
EffectName role_name(const DesignModel* design, const LagSpec& lag) {
  const VariableEntry* v = lag.role_variable >= 0 ? design->continuous[lag.role_variable].variable : nullptr;
  return v != nullptr ? EffectName{v->name, v->name_length} : EffectName{"", 0};
}

int32_t fail_design(const DesignModel* design, const ConstructedEffectEntry& e, int32_t number) {
  const EffectName role = role_name(design, *e.lag);
  host_write_message(kCatalogueEffects, number, e.display_length, e.display_name, role.length, role.text);
  return 5;
}

// The row of the current observation in `table`, or -1 to skip it.
int32_t row_of(const DesignContext* context, LagSpec& lag, LagDesignTable* table) {
  // Without a tree the within level is itself the row. It can be negative, which both callers
  // reject.
  if (!keeps_key_tree(lag)) return context->levels[lag.within_classes[0]];
  // The search key is written to the buffer of the LagSpec, so two searches on the same LAG must
  // not run at once.
  if (!fill_key(context, lag, lag.key_buffer)) return -1;
  TreeNode* node = find_tree_node(&table->key_tree, lag.key_buffer, key_length(lag), kKeyOffset, compare_int_keys);
  return node != nullptr ? reinterpret_cast<LagKeyNode*>(node)->row : -1;
}

}  // namespace

int32_t collect_lag_rows(DesignContext* context) {
  DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  for (int32_t i = 0; i < design->lag_count; ++i) {
    LagSpec& lag = *design->lags[i];
    lag.key_buffer = new_key_node(pool, lag);
    lag.main_table = LagDesignTable{};
    if (lag.role_zero_table != nullptr) {
      *lag.role_zero_table = LagDesignTable{};
      // The role value is read as given, 0 meaning 0, whatever the rescaling.
      design->continuous[lag.role_variable].midpoint = 0;
      design->continuous[lag.role_variable].half_range = 1;
    }
  }
  // A spare node per design of every LAG: a node is taken anew only when
  // its key was new.
  auto** spares = allocate_array<LagKeyNode*>(pool, 2.0 * design->lag_count);
  int32_t status = context_rewind(context, nullptr, nullptr);
  bool failed = false;
  while (!failed && status == 0 && context_next_observation(context, nullptr, nullptr) != 0) {
    [[maybe_unused]] const int32_t mask = load_observation_values(context, nullptr, nullptr, nullptr);  // levels only
    for (int32_t i = 0; i < design->lag_count && !failed; ++i) {
      LagSpec& lag = *design->lags[i];
      LagDesignTable* table = design_of(context, lag);
      // A missing role value puts the observation in neither design, so it adds no row.
      if (table == nullptr) continue;
      // Two spares for each LAG, the main design first: LAG 1 uses entry 2 for its main design and
      // entry 3 for design role 0.
      LagKeyNode*& spare = spares[2 * i + (table == &lag.main_table ? 0 : 1)];
      if (spare == nullptr) spare = new_key_node(pool, lag);
      if (!fill_key(context, lag, spare)) continue;
      spare->row = table->row_count;
      // When the returned node is the spare itself, the key was new: the tree now holds the node,
      // and the spare must be dropped so that it is not overwritten. Another node means the key
      // was already there and the spare can be reused; null ends the pass as a failure.
      TreeNode* held = ztrebld(&table->key_tree, &spare->header, key_length(lag), kKeyOffset, compare_int_keys);
      failed = held == nullptr;
      if (held == &spare->header) {
        ++table->row_count;
        spare = nullptr;
      }
    }
  }
  pool_free(pool, spares);
  if (failed || status != 0 || context->read_failed != 0) return 1;
  // Numbering waits until the input has been read to its end, since a later key can sort before
  // earlier ones.
  for (int32_t i = 0; i < design->lag_count; ++i) {
    number_rows(&design->lags[i]->main_table);
    if (design->lags[i]->role_zero_table != nullptr) number_rows(design->lags[i]->role_zero_table);
  }
  return 0;
}

int32_t build_lag_design(DesignContext* context, ConstructedEffectEntry* entry) {
  DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  LagSpec& lag = *entry->lag;
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  const int32_t levels = design->classes[lag.lagged_class].level_count;
  // Full rank drops one column: four levels give three columns instead of four.
  entry->column_count = full_rank ? levels - 1 : levels;
  entry->current_values = allocate_array<double>(pool, entry->column_count);
  entry->value_count = entry->column_count;
  lag.period_count = design->classes[lag.period_class].level_count;
  // With alternative input the columns are set up but no cells are allocated, which is why the
  // lookup tests for null cells.
  if ((design->flags & kDesignAlternativeInput) != 0) return 0;

  LagDesignTable* main = &lag.main_table;
  LagDesignTable* role = lag.role_zero_table;
  // No tree supplies a row count here, so each level of the one within variable gets a row.
  if (lag.within_count == 1 && role == nullptr) main->row_count = design->classes[lag.within_classes[0]].level_count;
  lag.current_level = kLagNotFound;
  if (main->row_count == 0)
    return fail_design(design, *entry, role != nullptr ? kMsgLagRoleWithoutRows : kMsgLagWithoutRows);
  const int32_t periods = lag.period_count;
  // Cells lie row by row: with 5 periods, row 2 and period 3 share cell 13. The product is formed
  // in double so that it cannot overflow 32 bits.
  main->cells = allocate_array<int32_t>(pool, static_cast<double>(main->row_count) * periods);
  if (role != nullptr) role->cells = allocate_array<int32_t>(pool, static_cast<double>(role->row_count) * periods);

  auto* responses = allocate_array<double>(pool, context->response_count);
  int32_t result = 0;
  int32_t status = context_rewind(context, nullptr, nullptr);
  while (result == 0 && status == 0 && context_next_observation(context, nullptr, nullptr) != 0) {
    [[maybe_unused]] const int32_t mask = load_observation_values(context, responses, nullptr, nullptr);  // levels only
    const int32_t p = context->levels[lag.period_class];
    if (p < 0) continue;
    LagDesignTable* table = design_of(context, lag);
    if (table == nullptr) continue;
    // An observation of the design-role-0 design is not one the model fits:
    // it must have a missing response.
    if (table == role && any_missing(responses, context->response_count) == 0) {
      result = fail_design(design, *entry, kMsgRoleZeroWithResponse);
      break;
    }
    const int32_t row = row_of(context, lag, table);
    // The bounds are checked before the cell is addressed, since a bad row or period would land in
    // another row or outside the array.
    if (row < 0 || row >= table->row_count || p >= periods) continue;
    int32_t& cell = table->cells[static_cast<int64_t>(row) * periods + p];
    // Only a recorded level makes a cell occupied. An observation whose lagged level is negative
    // leaves zero, so a later one may still fill the cell.
    if (cell != 0) {
      if (role == nullptr) {
        host_write_message(kCatalogueEffects, kMsgLagCellTwice, entry->display_length, entry->display_name);
        result = 5;
      } else {
        result = fail_design(design, *entry, table == role ? kMsgLagCellTwiceRoleZero : kMsgLagCellTwiceRoleOne);
      }
      break;
    }
    const int32_t level = context->levels[lag.lagged_class];
    cell = level >= 0 ? level + 1 : 0;
  }
  pool_free(pool, responses);
  if (result == 0 && (status != 0 || context->read_failed != 0)) result = 5;
  return result;
}

int32_t look_up_lagged_level(const DesignContext* context, LagSpec* lag) {
  lag->current_level = kLagNotFound;
  LagDesignTable* table = design_of(context, *lag);
  if (table == nullptr) return kLagNotFound;
  // A LAG that needs a tree but has none yields no row, without a search.
  const int32_t row = table->key_tree != nullptr || !keeps_key_tree(*lag) ? row_of(context, *lag, table) : -1;
  const int32_t p = context->levels[lag->period_class];
  if (row < 0 || p < 0) return kLagNotFound;
  // Must come before the cell is read: with a lag of 2, periods 0 and 1 would give a negative
  // period index.
  if (p < lag->lag_count) return lag->current_level = kLagBeforeFirstPeriod;
  if (row >= table->row_count || p >= lag->period_count || table->cells == nullptr) return kLagNotFound;
  // With 4 periods, a lag of 1, row 2 and period 3, cell 2 * 4 + 2 = 10 is read. A stored 3 gives
  // level 2, and an empty cell gives -1.
  lag->current_level = table->cells[static_cast<int64_t>(row) * lag->period_count + (p - lag->lag_count)] - 1;
  return lag->current_level;
}
