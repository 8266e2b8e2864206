// The selection masks of a design: which effects, constructed entries,
// continuous variables and CLASS variables the design rows and the
// validity tests consider. One block: a marker ('1' when the masks are
// active), then one character per effect, per constructed entry, per
// continuous variable and per CLASS variable; '0' excludes.
#pragma once

#include <cstdint>

struct DesignModel;
struct HostPool;

// True when the masks are not active: every effect and variable counts.
bool every_effect_selected(const DesignModel* design);
bool effect_selected(const DesignModel* design, int32_t effect);
bool entry_selected(const DesignModel* design, int32_t entry);
bool continuous_selected(const DesignModel* design, int32_t variable);
bool class_selected(const DesignModel* design, int32_t variable);
// Whether the built masks (active or not) mark a CLASS variable as used.
bool class_marked_used(const DesignModel* design, int32_t variable);

// Builds the masks, inactive, marking what the model effects use and the
// CLASS variables that are also responses (`response_numbers`, `count`
// variable numbers).
void build_selection_masks(DesignModel* design, HostPool* pool, const int32_t* response_numbers, int32_t count);
