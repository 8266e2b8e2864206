/*
 * Loads one observation into the context's buffers and returns a bit mask of what stands against
 * using it; 0 means that no check objected. The two entry functions at the end differ in how the
 * value setter delivers the CLASS values, and both hand over to judge_observation. That function
 * finds the level indices, rescales the continuous values in place and then works out each
 * selected effect's product and level combination from those buffers, so levels and values must be
 * final before the effect loops run.
 */
#include "design/constructed/observation_values.h"

#include "design/constructed/constructed_member_check.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/class_level_tables.h"
#include "design/levels/design_context.h"
#include "design/levels/keyed_design_values.h"
#include "design/levels/level_value_caches.h"
#include "design/levels/level_workers.h"
#include "design/rows/design_rows.h"
#include "design/rows/level_combination_search.h"
#include "design/rows/selection_masks.h"
#include "host/number_routines.h"
#include "missing_values.h"

namespace {

// Compares addresses, not level numbers: a response is recognised because its slot pointer is the
// very element of context->levels that the caller has just filled.
bool is_response_level(const DesignContext* context, const int32_t* slot) {
  for (int32_t j = 0; j < context->response_count; ++j)
    if (context->response_level_slots != nullptr && context->response_level_slots[j] == slot) return true;
  return false;
}

bool value_missing(const VariableRef* ref) { return ref != nullptr && is_missing(ref->current_value); }

// A weight or frequency that cannot count the observation: missing, or
// not above 0 (below 0 when zero weights are kept).
bool unusable_count(double value, const DesignModel* design) {
  if (is_missing(value)) return true;
  return (design->pass_options & kPassCountNegative) != 0 ? value < 0 : !(value > 0);
}

void build_masks_for(DesignContext* context) {
  DesignModel* design = context->design;
  int32_t* numbers = allocate_array<int32_t>(context->input->pool, context->response_count);
  for (int32_t j = 0; j < context->response_count; ++j)
    numbers[j] = context->responses[j].variable != nullptr ? context->responses[j].variable->number : 0;
  build_selection_masks(design, context->input->pool, numbers, context->response_count);
}

void install_value_setter(DesignContext* context) {
  if (context->set_values == nullptr)
    wrap_closure(reinterpret_cast<void*>(&set_keyed_design_values), &context->set_values);
}

// Where the current observation's CLASS levels come from: its formatted
// values, or the kept caches by its raw values (the formatted values are
// then read only for a value the caches do not hold).
struct LevelSource {
  LevelWorkerSet* caches;
  bool formatted_read;
};

int32_t class_level(DesignContext* context, LevelSource& source, int32_t i) {
  // The caches are asked first. On a miss one "c" request fetches the formatted values, and the
  // flag in source keeps a later miss in the same observation from fetching them again.
  int32_t level = -1;
  if (source.caches != nullptr && cached_level(source.caches, i, &level)) return level;
  if (!source.formatted_read) {
    context_set_values(context)(context, "c", context->formatted_values);
    source.formatted_read = true;
  }
  return find_class_level(nullptr, &context->design->classes[i], context->formatted_values[i]);
}

// The verdict on the observation whose values the context holds.
int32_t judge_observation(DesignContext* context, LevelSource& source, double* responses, double* weight,
                          double* frequency) {
  DesignModel* design = context->design;
  int32_t mask = 0;

  // Which CLASS variables' absent levels count: all, unless the hook says.
  int32_t* counts = nullptr;
  if (design->class_count > 0 && context->observation_hook != nullptr) {
    // The hook gives one number per CLASS variable; a 0 lets that variable's level be absent
    // without marking the mask.
    counts = allocate_array<int32_t>(context->input->pool, design->class_count);
    reinterpret_cast<ObservationHookFn>(context->observation_hook)(counts, design->hook_datum, context);
  }

  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  bool effect_problem_due = false;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    if (!class_selected(design, i) || c.variable == nullptr) continue;
    int32_t& level = context->levels[i];
    level = class_level(context, source, i);
    if (level >= 0 || (counts != nullptr && counts[i] == 0)) continue;
    if (is_response_level(context, &level)) {
      mask |= kMaskResponseMissing;
      continue;
    }
    mask |= kMaskNoDesignRow | kMaskLevelAbsent;
    if (full_rank) {
      if (design->selection_masks == nullptr) build_masks_for(context);
      // Only noted here, since the check of the effects' members below can still withdraw it; the
      // bit itself is set near the end.
      if (class_marked_used(design, i)) effect_problem_due = true;
    }
  }

  if (!look_up_lagged_levels(context)) mask |= kMaskNoDesignRow;
  // Absent levels and failed lookups of variables that no effect's columns
  // depend on leave the observation usable.
  if ((mask & kMaskNoDesignRow) != 0 && design->entry_count > 0 && effects_have_valid_members(&mask, context)) {
    // Only this bit is cleared here, so 0x0A becomes 0x08. The numeric checks come later and can
    // set it again for a missing continuous value or offset.
    mask &= ~kMaskNoDesignRow;
    effect_problem_due = false;
  }

  for (int32_t k = 0; k < design->continuous_count; ++k) {
    const ClassVariable& v = design->continuous[k];
    if (!continuous_selected(design, k) || v.variable == nullptr) continue;
    double& x = context->values[k];
    if (is_missing(x)) {
      mask |= kMaskNoDesignRow | kMaskNumericMissing;
    } else if ((design->flags & kDesignNotRescaled) == 0) {
      // The value is overwritten, so this may run only once per delivery. With midpoint 50 and
      // half_range 10, 65 becomes 1.5; a half_range of 0 gives 0 instead of a division by zero.
      x = v.half_range > 0 ? (x - v.midpoint) / v.half_range : 0;
    }
  }

  if (value_missing(context->offset_var)) mask |= kMaskNoDesignRow;
  if (value_missing(context->censor_var) || value_missing(context->extra_var)) mask |= kMaskResponseMissing;
  if (responses != nullptr && any_missing(responses, context->response_count) != 0) mask |= kMaskResponseMissing;
  if (weight != nullptr && context->weights != nullptr && unusable_count(*weight, design)) mask |= kMaskUnusableWeight;
  if (frequency != nullptr && context->freq != nullptr && unusable_count(*frequency, design))
    mask |= kMaskUnusableWeight;

  for (int32_t r = 0; r < design->effect_count; ++r) {
    if (!effect_selected(design, r)) continue;
    const ModelEffect& e = design->effects[r];
    if (e.constructed_count > 0) check_constructed_members(&mask, context, design, r);
    // Reads the rescaled values, so this loop must follow the one over the continuous variables.
    const double product = effect_continuous_product(design, e, context->values, true);
    design->effect_work[r].continuous_product = product;
    if (is_missing(product)) mask |= kMaskEffectProblem;
  }

  if (!full_rank) {
    for (int32_t r = 0; r < design->effect_count; ++r) {
      if (!effect_selected(design, r)) continue;
      const ModelEffect& e = design->effects[r];
      int32_t index = -1;
      // An effect without CLASS variables has the single index 0, and one without columns keeps
      // -1. For the others an index at or above combination_count means that the current levels
      // form no listed combination.
      if (e.column_count > 0) index = e.class_count == 0 ? 0 : find_level_combination(&e, context->levels);
      design->effect_work[r].combination = index;
      if (e.class_count > 0 && e.combinations != nullptr && index >= e.combination_count)
        mask |= kMaskNoDesignRow | kMaskEffectProblem;
    }
  }

  if (effect_problem_due) mask |= kMaskEffectProblem;
  if (counts != nullptr) pool_free(context->input->pool, counts);
  return mask;
}

}  // namespace

int32_t load_observation_values(DesignContext* context, double* responses, double* weight, double* frequency) {
  install_value_setter(context);
  // The arguments must follow the letters one by one: z values, c formatted values, y responses, w
  // weight, f frequency.
  context_set_values(context)(context, "zcywf", context->values, context->formatted_values, responses, weight,
                              frequency);
  LevelSource source{nullptr, true};
  return judge_observation(context, source, responses, weight, frequency);
}

int32_t load_observation_values_from_caches(DesignContext* context, LevelWorkerSet* caches, double* responses,
                                            double* weight, double* frequency) {
  install_value_setter(context);
  // Raw CLASS numbers (u) and texts (b) go into the cache set's own buffers for cached_level. The
  // formatted values are not delivered, hence the false flag below.
  context_set_values(context)(context, "zuywfb", context->values, caches->raw_numbers, responses, weight, frequency,
                              caches->raw_texts);
  LevelSource source{caches, false};
  return judge_observation(context, source, responses, weight, frequency);
}
