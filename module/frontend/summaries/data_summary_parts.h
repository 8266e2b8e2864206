// The tables of the data summaries, each printed for the current BY group
// from what its preparation left in the state and its strata.
#pragma once

#include "frontend/ground/procedure_state.h"

// ModelInfo, then NObs.
void print_model_info(ProcedureState* state);
// ClassLevelInfo: the levels of the CLASS variables the model uses.
void print_class_level_info(ProcedureState* state);
// ClassLevelInfoR: the levels of the RANDOM variable that have frailties.
void print_random_level_info(StepLedger* ledger, StepSettings* settings, OutputSetup* output);
// The event summary: one row per distinct (total, events) pattern of the
// strata, or one row per stratum with a Total row.
void print_event_patterns(StepSettings* settings, PreparedData* data, OutputSetup* output);
void print_event_summary(StepSettings* settings, PreparedData* data, OutputSetup* output);
// RiskSetInfo (ATRISK): per stratum the number at risk and the events at
// each event time, in ascending time.
void print_risk_set_info(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output);
// SimpleStatistics and ClassLevelFreq, per stratum with STRATA.
void print_simple_statistics(ProcedureState* state);
void print_class_level_freq(ProcedureState* state);
