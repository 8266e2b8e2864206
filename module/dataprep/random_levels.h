// The levels of the RANDOM variable in a BY group: the records each level
// has among those the group uses, and from them the frailties of the fit,
// one per level with records, numbered in level order.
#pragma once

#include <cstdint>

struct AcceptedObservation;
struct ProcedureState;
struct StepLedger;
struct PreparedData;
struct StepSettings;

// The group's per-level counts, zeroed; false after a refused array (the
// group fails with 116).
bool prepare_random_levels(StepLedger* ledger, StepSettings* settings);
// Whether the random-effect members of the likelihood give each record one
// indicator column per frailty: all but BRESLOW and EFRON over the plain
// layout without entry times, whose terms are summed without the columns
// (likelihood/frailty_likelihood.h).
bool frailties_as_columns(const StepSettings* settings);
// The longest row an evaluation of the group forms: the design columns,
// and one per level of the RANDOM variable when the frailties are columns.
int32_t evaluation_row_width(const StepSettings* settings, const PreparedData* data);

// One accepted observation's record: its level counts it, and its weight
// (FREQ x WEIGHT) when it is an event.
void count_random_level(StepSettings* settings, const AcceptedObservation& obs);
// After the passes: each level's frailty (-1 for a level without records),
// the frailty count and the events of each frailty. False after a refused
// array.
bool number_frailties(StepLedger* ledger, StepSettings* settings);
