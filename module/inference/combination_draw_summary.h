// The posterior of a linear combination L'b of the coefficients, summarised
// over the kept draws by the chain library in the same way wherever it is
// asked for (HAZARDRATIO under BAYES, the post-fitting statements): the
// mean and standard deviation, the BAYES statement's percentiles, and the
// equal-tail and HPD intervals at one alpha.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct McmcSummary;

// The summary record for `kept` draws at `alpha`; null after the library's
// message (the group's completion code raised to 116) when its memory could
// not be had.
McmcSummary* make_combination_summary(StepLedger* ledger, StepSettings* settings, double alpha, int32_t kept);

// exp of one draw's combination; missing (a draw the library leaves out)
// when the combination is not a number or its exponential would overflow.
double exp_of_draw(double combination);
