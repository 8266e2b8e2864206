// The design columns of one constructed entry for the context's current
// observation (its values and CLASS levels as load_observation_values left
// them), into the entry's current values.
#pragma once

struct ConstructedEffectEntry;
struct DesignContext;

// A continuation part of a split SPLINE or POLYNOMIAL computes the columns
// of its group's first part, once per row (the row builder clears the
// group's values_current flag first). Allocates nothing.
void compute_constructed_columns(DesignContext* context, ConstructedEffectEntry* entry);
