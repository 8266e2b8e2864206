// ATRISK: per tied group of a stratum, the FREQ sums of the records at risk
// and of the events at its time, appended to `at_risk_file` in the
// stratum's entry order (descending time).
#pragma once

#include "dataprep/pass_records.h"
#include "dataprep/risk_set_records.h"

struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;

// `records` are the stratum's records as the pass wrote them (layout
// `layout`, uncentred); the stratum's tied-group entries are in
// `tied_group_file`. `program_values` has room for the design's numeric
// values (used when programs compute them at each time).
void write_at_risk_counts(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, const StratumNode* node, PassRecords& records,
                          const RiskSetRecord& layout, double* program_values);
