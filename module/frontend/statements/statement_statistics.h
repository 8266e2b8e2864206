// What the OUTPUT and BASELINE statement handlers share: the names given to
// a statistic keyword, the checks of METHOD= and the notes on the method of
// the survival estimate.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statistic_requests.h"

struct TextListBlock;

// The list of names given to the statistic keyword of `slot`.
const TextListBlock* statistic_name_list(const StatementNode* node, int32_t slot);
// The keyword's first name reads "_ALL_" (any case).
bool statistic_names_all(const StatementNode* node, int32_t slot);
// The name of a statistic with one variable: the first name given to its
// keyword (`keyword`, of the statement `statement`), length 0 when none.
// The names after the first are not used: a warning says so, and the
// step's completion code is raised to 4.
StatisticVariableName first_statistic_name(StepLedger* ledger, const StatementNode* node, int32_t slot,
                                           const char* keyword, const char* statement);

// Notes on the survival estimate where the product-limit method cannot be
// used, or where the input form changes what the values mean. `wanted`
// marks SURVIVAL=, LOGSURV= and LOGLOGS=; `cif` a cumulative incidence;
// `method` is METHOD= before the product-limit method is replaced.
void note_survival_estimate_method(StepLedger* ledger, StepSettings* settings, const bool wanted[3], bool cif,
                                   int32_t method, const char* statement);

// METHOD= as read (1 PL, 2 BRESLOW, 3 the tie-corrected estimate) after
// the checks both statements make: a note that EVENTCODE= ignores it, and
// the tie-corrected estimate turned into BRESLOW's under NOTRUNCATE, with a
// note. The notes on the method take the value returned.
int32_t checked_survival_method(StepSettings* settings, int32_t method, const char* statement);
// The method the survival values are computed with: the product-limit
// method cannot be used with counting-process input, weights or
// NOTRUNCATE, and BRESLOW's stands in for it there.
int32_t computed_survival_method(const StepSettings* settings, int32_t method);
