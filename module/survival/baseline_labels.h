// Labels of the baseline outputs: the text that names a stratum in the
// titles of its graphs and output groups.
#pragma once

#include "frontend/ground/procedure_state.h"

// Longest label; a longer one is cut to this many characters, the last
// three of them "...".
inline constexpr int32_t kStratumLabelLength = 256;

// "At name=value" for each of one or two STRATA variables (blank-separated,
// the values trimmed), "At Stratum n" with the stratum's 1-based position
// in `strata_list` for more; null without STRATA variables.
TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum);

// The suffix of a graph title that names a covariate set: " for" and its
// ID= value, or its observation number in COVARIATES=; a reference set
// (`reference`) is named by its one covariate and that covariate's value
// (`numeric`: the numeric model variables, then the OFFSET= value), or as
// the reference setting when it has more; null without any covariate.
// Formatted within kStratumLabelLength characters.
TextObject* format_covariate_set_label(ProcedureState* state, const double* numeric, bool reference);
// The short name of the current COVARIATES= set that labels its output
// group: its ID= value, else "Covariate Set" and its observation number.
TextObject* format_covariate_set_name(ProcedureState* state);
// "Stratum N", the label of the output group of the stratum at position N
// of the strata list.
TextObject* format_stratum_group_label(int32_t position);
