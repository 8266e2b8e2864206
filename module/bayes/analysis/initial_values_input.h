// The INITIAL= data set of the BAYES statement: the chains' start values,
// one row per chain (with GELMAN, every row of the BY group starts a chain
// of its own; without it, the first row starts the one chain), each with
// a `_SEED_` that may start the random stream afresh for its chain. A row
// holds a value per interval parameter ("Lambda1" ... on the hazard scale,
// "Alpha1" ... on the log-hazard scale) or per spline parameter ("Gamma1"
// ... of the spline baseline) and per design column; with BY
// variables each BY group reads its own rows and takes the values of the
// columns its design has.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Binds the data set, once per step. Each interval parameter must have its
// variable, a design column too without BY variables (with them a group's
// design may lack a column of the step's); a data set that lacks one ends
// the step after naming every variable it lacks.
void bind_initial_data_set(ProcedureState* state);

// The frailty model's INITIAL= data set, once per step: a value per design
// column, per level of the RANDOM variable (its frailty's name, "id12")
// and for the frailty variance "Theta"; a variable the data set lacks
// leaves its parameter to the default start.
void bind_frailty_initial_data_set(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room);
// The frailty chain's start from the BY group's first row: `start` holds
// the values of the run's `count` parameters `names` (the p coefficients,
// the frailties, then Theta), missing where the data set has none (every
// one when it has no rows). False after message 405/630 when the data set
// has no rows for the BY group.
bool read_frailty_initial_row(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                              const ColumnNameRef* names, int32_t p, int32_t count, double* start);

// The number of the BY group's rows, or -1 after message 405/630 when the
// data set has none for the group.
int32_t count_initial_rows(StepLedger* ledger, StepSettings* settings);
// Starts the group's rows again; false after message 405/630.
bool start_initial_rows(StepLedger* ledger, StepSettings* settings);
// The next row into `start` (n_parms values, the group's order) and its
// `_SEED_` (missing without one); false after the last.
bool read_initial_row(StepSettings* settings, DesignRoom* design, PreparedData* data, double* start, double* seed);
// Whether `start` can start a chain: 0, or 1 after a message, with the
// completion code raised to `missing_code` for a missing value (1012 for
// the first chain, unless the step failed numerically before; 112 for a
// later one) and to 112 for a hazard not above 0, which no chain can
// start from. Log hazards may be negative.
int32_t check_initial_start(StepLedger* ledger, StepSettings* settings, const double* start, int32_t missing_code);
