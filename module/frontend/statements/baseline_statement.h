// The BASELINE statement (baseline_statement.cpp): the statistics of the
// covariate-set curves it asks for and its settings.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct StatisticRequest;

// The BASELINE statement's part of process_output_baseline.
int32_t process_baseline_statement(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                                   StatementNode* node, StatisticRequest** statistics);
