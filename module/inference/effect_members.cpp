#include "inference/effect_members.h"

#include <algorithm>

#include "design/description/design_model.h"

namespace {

bool lists(const int32_t* members, int32_t count, int32_t member) {
  return std::find(members, members + count, member) != members + count;
}

}  // namespace

bool member_shared(const ProcedureState* state, const DesignModel* design, int32_t effect, MemberKind kind,
                   int32_t member) {
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (e == effect || state->effect_status[e] >= '2') continue;
    const ModelEffect& other = design->effects[e];
    if ((kind == kNumericMember && lists(other.continuous, other.continuous_count, member)) ||
        (kind == kClassMember && lists(other.class_members, other.class_count, member)) ||
        (kind == kConstructedMember && lists(other.constructed, other.constructed_count, member)))
      return true;
  }
  return false;
}
