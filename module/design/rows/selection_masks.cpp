/*
 * Keeps one character block that says which effects, constructed entries, continuous variables and
 * CLASS variables take part. The builder and the accessors each work out the section offsets from
 * the design's counts, so both must use the same layout, and the counts must not change once the
 * block is built. The builder leaves the marker at '0', so the queries that consult it accept
 * everything until the marker is set to '1'.
 */
#include "design/rows/selection_masks.h"

#include <cstring>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"

namespace {

constexpr char kUsed = '1';

// Also false when there is no block; the queries below test this first, so they do not touch a
// null pointer.
bool active(const DesignModel* d) { return d->selection_masks != nullptr && d->selection_masks[0] == kUsed; }
const char* effect_marks(const DesignModel* d) { return d->selection_masks + 1; }
// With 3 effects, 2 entries and 4 continuous variables, the effects are at 1 to 3, the entries at
// 4 and 5, the continuous variables at 6 to 9, and the CLASS variables start at 10.
const char* continuous_marks(const DesignModel* d) { return effect_marks(d) + d->effect_count + d->entry_count; }
const char* class_marks(const DesignModel* d) { return continuous_marks(d) + d->continuous_count; }

}  // namespace

bool every_effect_selected(const DesignModel* design) { return !active(design); }
bool effect_selected(const DesignModel* design, int32_t effect) {
  return !active(design) || effect_marks(design)[effect] == kUsed;
}
bool entry_selected(const DesignModel* design, int32_t entry) {
  return !active(design) || effect_marks(design)[design->effect_count + entry] == kUsed;
}
bool continuous_selected(const DesignModel* design, int32_t variable) {
  return !active(design) || continuous_marks(design)[variable] == kUsed;
}
bool class_selected(const DesignModel* design, int32_t variable) {
  return !active(design) || class_marks(design)[variable] == kUsed;
}
// Reads the mark whatever the marker says, and answers false without a block, where class_selected
// would answer true.
bool class_marked_used(const DesignModel* design, int32_t variable) {
  return design->selection_masks != nullptr && class_marks(design)[variable] == kUsed;
}

void build_selection_masks(DesignModel* design, HostPool* pool, const int32_t* response_numbers, int32_t count) {
  const double length =
      1.0 + design->effect_count + design->entry_count + design->continuous_count + design->class_count;
  char* masks = allocate_array<char>(pool, length);
  // Fills with the character '0', not a zero byte; this also sets the marker to inactive.
  std::memset(masks, '0', static_cast<size_t>(length));
  design->selection_masks = masks;
  char* effects = masks + 1;
  char* continuous = effects + design->effect_count + design->entry_count;
  char* classes = continuous + design->continuous_count;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    effects[r] = kUsed;
    for (int32_t k = 0; k < e.continuous_count; ++k) continuous[e.continuous[k]] = kUsed;
    for (int32_t i = 0; i < e.class_count; ++i) classes[e.class_members[i]] = kUsed;
    for (int32_t l = 0; l < e.constructed_count; ++l) {
      const ConstructedEffectEntry& entry = design->entries[e.constructed[l]];
      // Entries are marked only through an effect that uses them, so an entry in no effect stays
      // '0', as do variables that only it refers to.
      effects[design->effect_count + e.constructed[l]] = kUsed;
      for (int32_t k = 0; k < entry.numeric_count; ++k) continuous[entry.numeric_indices[k]] = kUsed;
      for (int32_t i = 0; i < entry.class_count; ++i) classes[entry.class_indices[i]] = kUsed;
      // A lag has CLASS variables of its own, which need not be among the entry's members, so they
      // are marked separately.
      if (entry.lag != nullptr) {
        for (int32_t i = 0; i < entry.lag->within_count; ++i) classes[entry.lag->within_classes[i]] = kUsed;
        classes[entry.lag->period_class] = kUsed;
      }
    }
  }
  // Responses are matched by variable number, and a CLASS variable without a variable entry is
  // passed over. Marks are only added here, so those set through the effects remain.
  for (int32_t i = 0; i < design->class_count; ++i) {
    const VariableEntry* v = design->classes[i].variable;
    for (int32_t j = 0; j < count && v != nullptr; ++j)
      if (v->number == response_numbers[j]) classes[i] = kUsed;
  }
}
