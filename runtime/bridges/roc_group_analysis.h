// One BY group's ROC analysis: the models compared (the main model when it
// was fitted, and each ROC statement's refitted sub-model), their risk
// scores on the group's observations, and what the settings ask of them:
// the concordance, and the time-dependent ROC curves and areas with their
// tables, graphs and data sets.
#pragma once

#include <cstdint>

#include "bridge_objects.h"
#include "bridges/roc_data_sets.h"

struct StatementNode;

namespace rt {

// Runs the analysis and puts out its tables, graphs and data-set rows;
// `time_dependent` when the step asks for the ROC curves. Returns the
// group's completion code: 0, 4 after a warning, or 116 when memory ran
// out.
int32_t analyse_roc_group(const RocBridge& bridge, bool time_dependent, RocDataSets& data_sets);

// Whether the PROC statement asks for the time-dependent ROC analysis
// (ROCOPTIONS, or a ROC, AUC or AUCDIFF graph).
bool wants_time_dependent_roc(const StatementNode* proc, const RocSettings& settings);

// The model-information row of the time-dependent ROC method: the method's
// keyword and what it estimates.
void describe_roc_method(const RocSettings& settings, RocDescription* description);

}  // namespace rt
