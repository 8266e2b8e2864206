#include "design/rows/crossproduct_pass.h"

#include <algorithm>

#include "design/constructed/observation_values.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/rows/crossproduct_results.h"
#include "design/rows/design_rows.h"
#include "design/rows/selection_masks.h"
#include "host_status.h"
#include "numeric/vector_kernels.h"

namespace {

// Mask bits that keep an observation out of the crossproduct: weight,
// design row, response and effect problems.
constexpr int32_t kRejectingBits = kMaskUnusableWeight | kMaskNoDesignRow | kMaskResponseMissing | kMaskEffectProblem;

// 0.98 of 2,147,483,647 bytes: the largest packed matrix the service makes.
constexpr double kLargestCrossproductBytes = 2104533974.06;

inline int64_t packed_index(int64_t i, int64_t j) { return j + i * (i + 1) / 2; }

// The crossproduct row of design column c: itself, or its map entry.
inline int32_t mapped_column(const CrossproductBlock& block, int32_t c) {
  return block.column_map != nullptr ? block.column_map[c] : c;
}

// The crossproduct row of effect r's one nonzero column for the current
// observation, or -1 when the effect adds nothing.
int32_t sparse_column(const DesignContext* context, int32_t r) {
  const DesignModel* design = context->design;
  const ModelEffect& e = design->effects[r];
  const int32_t offset = design->effect_work[r].combination;
  if (e.column_count <= 0 || offset < 0 || offset >= e.column_count || !effect_selected(design, r)) return -1;
  return mapped_column(context->cross, e.first_column + offset);
}

// Less-than-full-rank designs without constructed effects: every effect
// has at most one nonzero column per observation, its continuous product,
// at the column of its level combination. Only those columns are touched.
void accumulate_sparse_row(DesignContext* context, double* cross, double w) {
  const CrossproductBlock& block = context->cross;
  const DesignModel* design = context->design;
  const EffectWork* work = design->effect_work;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const int32_t ce = sparse_column(context, e);
    if (ce < 0) continue;
    const double wv = w * work[e].continuous_product;
    for (int32_t f = 0; f <= e; ++f) {
      const int32_t cf = sparse_column(context, f);
      if (cf < 0) continue;
      cross[packed_index(std::max(ce, cf), std::min(ce, cf))] += wv * work[f].continuous_product;
    }
  }
  for (int32_t i = 0; i < block.extra_count; ++i) {
    const int64_t r = block.order + i;
    const double wy = w * block.extra_values[i];
    for (int32_t f = 0; f < design->effect_count; ++f) {
      const int32_t cf = sparse_column(context, f);
      if (cf >= 0) cross[packed_index(r, cf)] += wy * work[f].continuous_product;
    }
    for (int32_t j = 0; j <= i; ++j) cross[packed_index(r, block.order + j)] += wy * block.extra_values[j];
  }
  ++context->rows_accumulated;
}

// Full-rank designs and designs with constructed effects: the whole design
// row, bordered by the extra values, as one rank-one update. With a column
// map the design columns are first added into their mapped rows. A row
// holding a missing value, or a weight of 0 or missing, adds nothing.
void accumulate_row_crossproduct(DesignContext* context, double* work, double* cross, double w) {
  const CrossproductBlock& block = context->cross;
  const int32_t columns = context->design->column_count;
  build_design_row(context, context->values, context->levels, work);
  double* row = work;
  if (block.column_map != nullptr) {
    if (has_missing_pattern(work, columns)) return;
    row = work + columns;
    std::fill(row, row + block.order, 0.0);
    for (int32_t c = 0; c < columns; ++c)
      if (block.column_map[c] >= 0) row[block.column_map[c]] += work[c];
  }
  std::copy(block.extra_values, block.extra_values + block.extra_count, row + block.order);
  context->rows_accumulated += packed_rank1_update(row, block.order + block.extra_count, w, cross);
}

// With a map the order is one past its largest entry, so that no design
// row shares its place with the first extra value.
int32_t crossproduct_order(const DesignContext* context) {
  const DesignModel* design = context->design;
  const CrossproductBlock& block = context->cross;
  if (block.column_map == nullptr) return design->column_count;
  int32_t order = 0;
  for (int32_t c = 0; c < design->column_count; ++c) order = std::max(order, block.column_map[c] + 1);
  return order;
}

void wrap_if_empty(void* routine, void** slot) {
  if (*slot == nullptr) wrap_closure(routine, slot);
}

}  // namespace

int32_t accept_observation_first_slot(DesignContext* context, double* extra_values, void*) {
  return (load_observation_values(context, extra_values, nullptr, nullptr) & kRejectingBits) == 0 ? 1 : 0;
}

int32_t accept_observation_second_slot(DesignContext* context, double* weight, void*) {
  return (load_observation_values(context, nullptr, weight, nullptr) & kRejectingBits) == 0 ? 1 : 0;
}

void check_crossproduct_size(int64_t n) {
  if (4.0 * static_cast<double>(n) * (static_cast<double>(n) + 1.0) <= kLargestCrossproductBytes) return;
  host_write_message(kCatalogueDesignData, kMsgDesignTooLarge);
  host_end_step(kCodeSetupFailure, 0);
}

void register_crossproduct_callbacks(CrossproductBlock* block) {
  wrap_closure(reinterpret_cast<void*>(&run_crossproduct_pass), &block->run_pass);
  wrap_closure(reinterpret_cast<void*>(&factor_crossproduct), &block->factor);
  wrap_closure(reinterpret_cast<void*>(&extract_coefficients), &block->coefficients);
  wrap_closure(reinterpret_cast<void*>(&extract_residual_sscp), &block->residual_sscp);
  wrap_closure(reinterpret_cast<void*>(&extract_extra_sscp), &block->extra_sscp);
  wrap_closure(reinterpret_cast<void*>(&evaluate_linear_function), &block->linear_function);
}

void set_up_crossproduct_block(DesignContext* context) {
  CrossproductBlock& block = context->cross;
  wrap_if_empty(reinterpret_cast<void*>(&accept_observation_first_slot), &block.row_callback);
  wrap_if_empty(reinterpret_cast<void*>(&accept_observation_second_slot), &block.observation_callback);
  block.extra_count = context->response_count;
  block.extra_values = allocate_array<double>(context->input->pool, block.extra_count);
  block.cache = nullptr;
  register_crossproduct_callbacks(&block);
}

double* run_crossproduct_pass(DesignContext* context) {
  CrossproductBlock& block = context->cross;
  if (block.row_callback == nullptr || block.observation_callback == nullptr) return nullptr;
  const DesignModel* design = context->design;
  block.order = crossproduct_order(context);
  const int64_t n = static_cast<int64_t>(block.order) + block.extra_count;
  check_crossproduct_size(n);
  HostPool* pool = context->input->pool;
  double* cross = allocate_array<double>(pool, static_cast<double>(n) * (n + 1) / 2);

  const bool dense = (design->flags & kDesignFullRank) != 0 || design->entry_count > 0;
  double* work = nullptr;
  if (dense) {
    const double mapped = block.column_map != nullptr ? block.order : 0;
    work = allocate_array<double>(design_global_pool(), design->column_count + mapped + block.extra_count);
  }
  const auto accepted = reinterpret_cast<CrossproductObservationFn>(block.observation_callback);
  const auto gives_row = reinterpret_cast<CrossproductRowFn>(block.row_callback);

  context->rows_accumulated = 0;
  const int32_t status = context_rewind(context, nullptr, nullptr);
  while (status == 0 && context_next_observation(context, nullptr, nullptr) == 1) {
    // Each observation starts from weight 1: a weight the callback did not
    // store is never one an earlier observation left behind.
    double weight = 1.0;
    if (accepted(context, &weight, block.observation_arg) == 0) continue;
    if (block.weight_threshold >= weight) weight = 0.0;
    if (gives_row(context, block.extra_values, block.row_arg) == 0) continue;
    if (dense)
      accumulate_row_crossproduct(context, work, cross, weight);
    else
      accumulate_sparse_row(context, cross, weight);
  }
  if (work != nullptr) pool_free(design_global_pool(), work);
  if (status != 0 || context->read_failed != 0) {
    if (cross != nullptr) pool_free(pool, cross);
    return nullptr;
  }
  return cross;
}
