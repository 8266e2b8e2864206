// The text of a stratum (stratum_text.cpp): each STRATA variable's name
// and its key.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct StratumNode;

// The text of a stratum: each STRATA variable's name and key, "name=key"
// ("name<key" and "name>=key" for the first and last interval of cut
// points), joined by `separator` blanks, into `buffer` of `size`
// characters; returns its length. Without STRATA, the text that stands
// for all observations.
int32_t stratum_text(const StepSettings* settings, StratumNode* stratum, int32_t separator, char* buffer,
                     int32_t size);
// The longest stratum text, with two blanks between items.
int32_t longest_stratum_text(const StepSettings* settings);
