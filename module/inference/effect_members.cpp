/*
 * Answers two questions about the effects of the current model by scanning the design's effect
 * list: whether a variable also sits in another effect, and which effect a statement means. Both
 * scans pass over effects whose `effect_status` is '2' or higher, so the answers can change as
 * selection moves effects in and out.
 */
#include "inference/effect_members.h"

#include <algorithm>

#include <cstring>

#include "design/description/design_model.h"
#include "effect_syntax.h"
#include "host/text_routines.h"

namespace {

bool lists(const int32_t* members, int32_t count, int32_t member) {
  return std::find(members, members + count, member) != members + count;
}

}  // namespace

bool member_shared(const FitState* fit, const DesignModel* design, int32_t effect, MemberKind kind,
                   int32_t member) {
  for (int32_t e = 0; e < design->effect_count; ++e) {
    // The effect itself is skipped, as it would always find its own member.
    if (e == effect || fit->effect_status[e] >= '2') continue;
    const ModelEffect& other = design->effects[e];
    // Members are compared only within their own kind, because the same number in two lists need
    // not mean the same variable.
    if ((kind == kNumericMember && lists(other.continuous, other.continuous_count, member)) ||
        (kind == kClassMember && lists(other.class_members, other.class_count, member)) ||
        (kind == kConstructedMember && lists(other.constructed, other.constructed_count, member)))
      return true;
  }
  return false;
}

int32_t find_model_effect(const DesignRoom* design_room, const FitState* fit, const EffectNode* node) {
  const DesignModel* design = design_room->model.design;
  const auto length = static_cast<int32_t>(node->name_length);
  const auto trimmed = static_cast<int32_t>(trimmed_length(node->name, length));
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (fit->effect_status[e] > '1') continue;
    const char* name = design->effects[e].name;
    const auto name_length = static_cast<int32_t>(std::strlen(name));
    // Names match at full length or once trailing blanks are dropped: "AGE" and "age  " differ in
    // length, 3 against 5, but both trim to 3 and then compare equal.
    const bool same = (name_length == length && compare_names_upcased(name, name_length, node->name, length, 0) == 0) ||
                      (trimmed_length(name, name_length) == trimmed &&
                       compare_names_upcased(name, trimmed, node->name, trimmed, 0) == 0);
    if (same) return e;
  }
  return -1;
}
