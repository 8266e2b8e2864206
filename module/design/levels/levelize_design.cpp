#include "design/levels/levelize_design.h"

#include <algorithm>
#include <cmath>

#include "design/constructed/constructed_data_pass.h"
#include "design/constructed/constructed_records.h"
#include "design/description/constructed_labels.h"
#include "design/description/design_model.h"
#include "design/description/effect_level_layout.h"
#include "design/description/parameter_names.h"
#include "design/description/unique_parameter_names.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/levels/design_levels.h"
#include "design/levels/level_combination_pass.h"
#include "design/levels/observation_source.h"
#include "design/rows/crossproduct_pass.h"
#include "host/pools.h"

namespace {

bool no_usable_observations(const DesignContext* context) {
  const DesignModel* design = context->design;
  if ((design->pass_options & kPassKeepUnusable) != 0) return false;
  if (context->observation_hook == nullptr)
    for (int32_t i = 0; i < design->class_count; ++i)
      if (design->classes[i].level_count == 0) return true;
  for (int32_t k = 0; k < design->continuous_count; ++k)
    if (design->continuous[k].variable != nullptr && design->continuous[k].range_status == 0) return true;
  return false;
}

void allocate_observation_arrays(DesignContext* context) {
  const DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  context->values = allocate_array<double>(pool, design->continuous_count);
  context->levels = allocate_array<int32_t>(pool, design->class_count);
  context->formatted_values = allocate_array<char*>(pool, design->class_count);
  for (int32_t i = 0; i < design->class_count; ++i)
    context->formatted_values[i] = allocate_array<char>(pool, design->classes[i].level_width);
  context->response_level_slots = allocate_array<int32_t*>(pool, context->response_count);
  if (context->response_count > 0) link_response_levels(context);
  context->max_levels = 0;
  for (int32_t i = 0; i < design->class_count; ++i)
    context->max_levels = std::max(context->max_levels, design->classes[i].level_count);
  context->coding_work = allocate_array<double>(pool, context->max_levels);
}

// The width of the level labels of a variable's coded columns: the stem
// and number of the orthogonal and polynomial codings, else the longest
// level text of a character variable.
void set_label_widths(DesignModel* design) {
  for (int32_t i = 0; i < design->class_count; ++i) {
    ClassVariable& c = design->classes[i];
    const double digits = std::log10(c.level_count + 0.5);
    c.longest_raw_length = 0;
    switch (c.param) {
      case kParamOrthEffect:
      case kParamOrthReference:
      case kParamPolynomial:
      case kParamOrthOrdinal: c.label_width = static_cast<int32_t>(digits + 5); break;
      case kParamOrthPolynomial:
      case kParamOrthBath: c.label_width = static_cast<int32_t>(digits + 6); break;
      default:
        c.label_width = 0;
        if (c.variable == nullptr || c.variable->type != kVariableCharacter) break;
        for (int32_t k = 0; k < c.level_count; ++k) {
          c.label_width = std::max(c.label_width, c.level_lengths[k]);
          c.longest_raw_length = std::max(c.longest_raw_length, c.raw_values[k].length);
        }
    }
  }
}

// The most bytes one column of effect `e` takes: its place in a design row,
// its row of the column-to-level map and what naming it takes, whether the
// levelization or its caller names the columns.
double column_bytes(const ModelEffect& e) {
  const int32_t members = e.constructed_count + e.class_count;
  return sizeof(double) + static_cast<double>(members) * sizeof(int32_t) + parameter_name_bytes(members) +
         unique_name_bytes();
}

// First column and column count of every effect, and the design's column
// count. Every effect's arrays may fit a block and still, all together, be
// more than the step can hold: the columns of the whole design are refused
// when what they take passes the largest size, before any is allocated.
void count_columns(DesignModel* design) {
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  design->first_member_all_levels = (design->flags & kDesignNoIntercept) != 0 ? 1 : 0;
  double total = 0;
  double bytes = 0;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    double class_part = 1;
    if (full_rank) {
      for (int32_t i = 0; i < e.crossed_count; ++i) class_part *= crossed_member_columns(design, &e, i);
      for (int32_t j = 0; j < e.nested_count; ++j) class_part *= design->classes[e.nested[j]].level_count;
    } else {
      class_part = e.combination_count;
    }
    double columns = class_part;
    for (int32_t l = 0; l < e.constructed_count; ++l) columns *= design->entries[e.constructed[l]].column_count;
    bytes += columns * column_bytes(e);
    if (bytes > kLargestAllocation) {
      host_write_message(kCatalogueDesignData, kMsgDesignTooLarge);
      host_end_step(kCodeStepMemory, 0);
      return;
    }
    e.first_column = static_cast<int32_t>(total);
    e.class_column_count = static_cast<int32_t>(class_part);
    e.column_count = static_cast<int32_t>(columns);
    total += columns;
  }
  design->column_count = static_cast<int32_t>(total);
}

// The members of a MULTIMEMBER effect share one set of level columns: they
// must agree on whether missing values form a level. The step ends when
// they do not.
void check_multimember_missing_levels(const DesignModel* design) {
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    if (e.kind != kKindMultimember || e.class_count == 0) continue;
    int32_t with_missing = 0;
    for (int32_t m = 0; m < e.class_count; ++m)
      if (design->classes[e.class_indices[m]].missing_level != 0) ++with_missing;
    if (with_missing != 0 && with_missing != e.class_count) {
      host_write_message(kCatalogueEffects, kMsgMultimemberMissingLevels, e.name_length, e.name);
      host_end_step(kCodeUnsupported, 0);
    }
  }
}

void clear_standardization_sums(DesignModel* design) {
  for (StandardizationSums* sums : design->standardization) {
    if (sums == nullptr) continue;
    std::fill(sums->deviation_sums, sums->deviation_sums + design->continuous_count, 0.0);
    std::fill(sums->squared_deviation_sums, sums->squared_deviation_sums + design->continuous_count, 0.0);
  }
}

// The caches a threaded level pass kept serve the level-combination pass of
// this levelization only: they end with it, or when the levelization ends
// before it.
class KeptCachesEnd {
 public:
  explicit KeptCachesEnd(DesignContext* context) : context_(context) {}
  ~KeptCachesEnd() { release_kept_caches(context_); }
  KeptCachesEnd(const KeptCachesEnd&) = delete;
  KeptCachesEnd& operator=(const KeptCachesEnd&) = delete;

 private:
  DesignContext* context_;
};

}  // namespace

int32_t levelize_design(DesignContext* context) {
  DesignModel* design = context->design;
  design->lag_designs_ready = 0;
  check_multimember_missing_levels(design);
  clear_standardization_sums(design);
  const KeptCachesEnd caches_end(context);
  const int32_t levels = collect_design_levels(context);
  if (levels == kReferenceNotLevel) return kLevelizeReferenceNotLevel;
  if (levels != kLevelsCollected) return kLevelizeInputUnreadable;
  if (no_usable_observations(context)) return kLevelizeNoUsableObservations;

  allocate_observation_arrays(context);
  const bool combined = (design->flags & kDesignFullRank) != 0 || collect_level_combinations(context) == 0;
  release_kept_caches(context);
  if (!combined) return kLevelizeInputUnreadable;
  set_label_widths(design);
  if (fit_constructed_effects_to_data(context) != kConstructedFitted) return kLevelizeConstructedFailed;
  count_columns(design);

  if ((design->flags & kDesignCallerNames) == 0) {
    label_constructed_effects(context, 0, nullptr);
    layout_effect_levels(context, 0, nullptr);
    build_parameter_names(context, 0, nullptr);
    if (design->class_count > 0 || design->entry_count > 0) make_parameter_names_unique(context);
  }
  set_up_crossproduct_block(context);
  return kLevelizeDone;
}
