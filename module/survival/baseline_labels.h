// Labels of the baseline outputs: the text that names a stratum in the
// titles of its graphs and output groups.
#pragma once

#include "frontend/procedure_state.h"

// Longest label; a longer one is cut to this many characters, the last
// three of them "...".
inline constexpr int32_t kStratumLabelLength = 256;

// "At name=value" for each of one or two STRATA variables (blank-separated,
// the values trimmed), "At Stratum n" with the stratum's 1-based position
// in `strata_list` for more; null without STRATA variables.
TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum);
