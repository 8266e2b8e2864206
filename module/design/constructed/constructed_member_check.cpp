/*
 * Decides whether the current observation gives usable columns for the design's effects.
 * effects_have_valid_members walks the selected effects and hands those with constructed members
 * to check_constructed_members, which picks a test by entry kind and records the outcome in the
 * caller's mask and the effect's empty_member byte. The LAG test only reads the level held in the
 * entry's LagSpec, so the lookup for this observation has to come first.
 */
#include "design/constructed/constructed_member_check.h"

#include "design/constructed/constructed_records.h"
#include "design/constructed/lag_designs.h"
#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/levels/design_context.h"
#include "design/rows/selection_masks.h"
#include "missing_values.h"

namespace {

bool any_numeric_missing(const DesignContext* context, const ConstructedEffectEntry& e) {
  for (int32_t k = 0; k < e.numeric_count; ++k)
    if (is_missing(context->values[e.numeric_indices[k]])) return true;
  return false;
}

// A MULTIMEMBER member: its weights (when it has them) present where a
// level is, their sum usable under STDIZE, and some member with a level
// unless NOEFFECT accepts none.
bool multimember_valid(const DesignContext* context, const ConstructedEffectEntry& e, int32_t* mask,
                       ModelEffect& effect) {
  const bool weighted = e.numeric_count != 0;
  bool any_level = false;
  double weights = 0;
  for (int32_t c = 0; c < e.class_count; ++c) {
    // A member without a level is skipped before its weight is read, so a missing weight there
    // does not fail the entry. Weight c belongs to CLASS variable c, so a weighted entry needs a
    // numeric index for each CLASS index.
    if (context->levels[e.class_indices[c]] < 0) continue;
    any_level = true;
    if (!weighted) continue;
    const double w = context->values[e.numeric_indices[c]];
    if (is_missing(w)) return false;
    weights += w;
  }
  // A zero sum matters only under standardization: weights 1 and -1 add up to 0 and fail there,
  // but pass without it.
  if (any_level) return !(e.standardize_rows != 0 && weighted && weights == 0);
  if (e.no_effect == 0) return false;
  *mask |= kMaskEmptyMember;
  effect.empty_member = 1;
  return true;
}

bool collection_valid(const DesignContext* context, const ConstructedEffectEntry& e) {
  for (int32_t c = 0; c < e.class_count; ++c)
    if (context->levels[e.class_indices[c]] < 0) return false;
  return !any_numeric_missing(context, e);
}

}  // namespace

int32_t check_constructed_members(int32_t* mask, const DesignContext* context, DesignModel* design, int32_t effect) {
  if ((*mask & kMaskEffectProblem) != 0) return 0;
  ModelEffect& e = design->effects[effect];
  e.empty_member = 0;
  for (int32_t l = 0; l < e.constructed_count; ++l) {
    const ConstructedEffectEntry& entry = design->entries[e.constructed[l]];
    bool valid = true;
    switch (entry.kind) {
      case kKindMultimember: valid = multimember_valid(context, entry, mask, e); break;
      case kKindCollection: valid = collection_valid(context, entry); break;
      case kKindSpline:
      case kKindPolynomial: valid = !any_numeric_missing(context, entry); break;
      // Until the lag designs are ready there is no lagged level to judge, so LAG entries pass.
      case kKindLag: valid = design->lag_designs_ready == 0 || entry.lag->current_level != kLagNotFound; break;
      default: break;
    }
    if (!valid) {
      *mask |= kMaskNoDesignRow | kMaskEffectProblem;
      return 0;
    }
  }
  return 1;
}

bool effects_have_valid_members(int32_t* mask, const DesignContext* context) {
  DesignModel* design = context->design;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    if (!effect_selected(design, r)) continue;
    const ModelEffect& e = design->effects[r];
    if (e.constructed_count > 0 && check_constructed_members(mask, context, design, r) == 0) return false;
    // An absent CLASS level fails the effect without changing the mask; only constructed members
    // mark it.
    for (int32_t i = 0; i < e.class_count; ++i)
      if (context->levels[e.class_members[i]] == -1) return false;
  }
  return true;
}

bool look_up_lagged_levels(const DesignContext* context) {
  const DesignModel* design = context->design;
  if (design->lag_designs_ready == 0) return true;
  // The loop goes on after a failed lookup, so the remaining selected LAG entries are still looked
  // up for this observation.
  bool found = true;
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    if (e.kind != kKindLag || !entry_selected(design, i)) continue;
    if (look_up_lagged_level(context, e.lag) == kLagNotFound) found = false;
  }
  return found;
}
