// The post-fit analyses that revisit the observations the fit used: the
// BY group's accepted observations stratum by stratum, judged by the rules
// of the data preparation, and work arrays from the group's pool.
#pragma once

#include <cstdint>

#include "dataprep/group_files.h"
#include "dataprep/pass_context.h"
#include "fit/risk_set_block_rows.h"
#include "frontend/ground/procedure_state.h"
#include "host/pools.h"

// Calls `visit(stratum, index of its first risk-set row among the group's
// rows, obs)` for every observation of a stratum with risk-set rows that
// the data preparation accepts, strata in list order. `program_values` has
// room for the design's numeric variables.
template <typename Visit>
void for_each_accepted(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                       double* program_values, Visit visit) {
  double offset = 0;
  int32_t first_row = 0;
  double* record = data->observation_record;
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum_has_blocks(stratum)) {
      seek_group_file(data->sorted_obs_file, offset);
      PassContext pass = validation_context(ledger, settings, design, data, stratum, program_values);
      for (int32_t k = 0; k < stratum->obs_read; ++k) {
        read_group_file(data->sorted_obs_file, record, data->record_bytes);
        AcceptedObservation obs{};
        if (accept_observation(pass, record, &obs)) visit(stratum, first_row, obs);
      }
      first_row += stratum->group_count;
    }
    offset += static_cast<double>(stratum->obs_read) * data->record_bytes;
  }
}

// `count` zeroed doubles (at least one) from the group's pool; a size
// beyond what can be allocated ends the step.
inline double* group_doubles(StepLedger* ledger, double count) {
  return static_cast<double*>(
      pool_alloc(ledger->group_pool, step_allocation_size(count < 1 ? 1 : count, 8), kPoolZeroed));
}

// The observations of the strata with risk-set rows, and the rows.
double accepted_observation_bound(const PreparedData* data);
int32_t risk_set_row_total(const PreparedData* data);
