// Reading the covariate sets of BASELINE COVARIATES=: the BY group's
// observations of the data set, each moved into the fields its binding
// names (the numeric model variables and OFFSET= in
// `covariates_numeric_values`, the CLASS variables' formatted values in
// `covariates_class_values`), and the design row of one set.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Positions COVARIATES= at the BY group's covariate sets (when it has the
// input's BY variables) or at its start. False, after a warning and with
// the completion code raised to 4, when it has none for the group.
bool start_covariate_sets(StepLedger* ledger, StepSettings* settings);

// Reads the next covariate set into the bound fields; false at the end.
bool read_covariate_set(StepSettings* settings, InferenceResults* inference);

// The design row of a covariate set: the CLASS levels of its formatted
// values (side by side, as wide as the step design's level texts) into
// `levels`, then the row. CLASS variable `imposed_class` (none when
// negative) takes level `imposed_level` whatever the set holds. 1 when a
// value is not a level or the row cannot be built, else 0.
int32_t compute_covariate_set_xbeta(DesignRoom* design_room, const double* numeric, const char* class_values,
                                    int32_t* levels, double* row, int32_t imposed_class = -1,
                                    int32_t imposed_level = 0);
