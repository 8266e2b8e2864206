// Labels of the baseline outputs: the text that names a stratum in the
// titles of its graphs and output groups.
#pragma once

#include "frontend/ground/procedure_state.h"

// "At name=value" for each of one or two STRATA variables (blank-separated,
// the values trimmed), "At Stratum n" with the stratum's 1-based position
// in `strata_list` for more; null without STRATA variables.
TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum);

// The suffix of a graph title that names a covariate set: " for" and its
// ID= value, its covariates' values ("name=value" each, blank-separated:
// the numeric model variables, the OFFSET= variable, then the CLASS
// variables the model uses; `numeric` holds the numeric values, then the
// OFFSET= value) or, under ID=_OBS_, its observation number in
// COVARIATES=; a reference set (`reference`) is named by its one covariate
// and that covariate's value, or as the reference setting when it has
// more; null without any covariate. Formatted within kBaselineLabelLength
// characters.
TextObject* format_covariate_set_label(ProcedureState* state, const double* numeric, bool reference);
// The current COVARIATES= set's values as the label above gives them, into
// `covariates_values_text` (blank-padded), when the plot data names the
// sets by them.
void fill_covariate_values_text(StepSettings* settings, DesignRoom* design, InferenceResults* inference,
                                OutputSetup* output, const double* numeric);
// The short name of the current COVARIATES= set that labels its output
// group: its ID= value, else "Covariate Set" and its observation number.
TextObject* format_covariate_set_name(StepSettings* settings, InferenceResults* inference, OutputSetup* output);
// "Stratum N", the label of the output group of the stratum at position N
// of the strata list.
TextObject* format_stratum_group_label(int32_t position);
