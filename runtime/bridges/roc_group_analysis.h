// One BY group's ROC analysis: the models compared (the main model when it
// was fitted, and each ROC statement's refitted sub-model), their risk
// scores on the group's observations, and what the settings ask of them.
#pragma once

#include <cstdint>

#include "bridge_objects.h"
#include "bridges/roc_outputs.h"

namespace rt {

// Runs the analysis and puts out its tables, graphs and data-set rows.
// Returns the group's completion code: 0, or 116 when memory ran out.
int32_t analyse_roc_group(const RocBridge& bridge, RocOutputs& outputs);

// The model-information row of the time-dependent ROC method, when the
// settings ask for that analysis (else the lengths stay 0).
void describe_roc_method(const RocSettings& settings, RocDescription* description);

}  // namespace rt
