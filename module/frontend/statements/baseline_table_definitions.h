// The definitions of the tables of the survival curves and of explained
// variation: ExplainedVariation (the EV request), ReferenceSet (the
// covariate values the baseline curves are computed at) and the data
// object BaselinePhantom that the survival plots draw.
#pragma once

#include "frontend/ground/procedure_state.h"

void define_explained_variation_table(StepSettings* settings, OutputSetup* output);
void define_reference_set_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                OutputSetup* output);
void define_baseplot_phantom_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                   InferenceResults* inference, OutputSetup* output);
// BaselinePhantom of the direct-adjusted curves (BASELINE ... DIRADJ): the
// stratum columns, with GROUP= the group number ("_Group_") and the GROUP=
// variable's level, then the time and the survival curve with its limits.
void define_diradj_plot_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                              OutputSetup* output);

// The number of model variables of the baseline reference row: the CLASS
// variables, the numeric variables and the OFFSET= variable.
int32_t reference_row_cells(const StepSettings* settings, const DesignRoom* design_room);
