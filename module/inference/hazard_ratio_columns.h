// What the HAZARDRATIO tables of a maximum-likelihood fit and of a
// posterior sample share: the table object with its leading columns (the
// statement's label, the comparison's description and, with E, one column
// per coefficient of L), and the table's instance with the statement's
// label, the variable's name and the level as dynamic variables.
#pragma once

#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/procedure_state.h"
#include "host_object.h"
#include "inference/hazard_ratio_comparisons.h"

// Creates the table object "HazardRatios" in `slot`, labelled by the
// variable, with the leading columns; `coefficients` receives the E
// columns' fields (p doubles). Null when its memory cannot be had.
HostObject* define_comparison_columns(StepLedger* ledger, DesignRoom* design, PreparedData* data, OutputSetup* output,
                                      const HazardRatioRequest* r, HazardRatioComparisonSet* set, HostObject** slot,
                                      double** coefficients);
HostObject* open_hazard_ratio_instance(OutputSetup* output, const HazardRatioRequest* r,
                                       HazardRatioComparisonSet* set, HostObject* table, const char* template_name);
