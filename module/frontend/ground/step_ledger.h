// The step's bookkeeping: the running completion code, the pools, the BY
// group under way and the clock of its long analysis. Filled by the step's
// driver (module/step/); every floor raises codes and takes memory through
// it.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct StepLedger {
  int32_t completion_code;     // running maximum of the codes raised in the step
  int32_t max_name_length;     // the host's longest variable name
  uint8_t terminated;          // 1 once the termination handler has run
  int32_t by_group_number;     // current BY group, from 1
  HostPool* step_pool;
  HostPool* group_pool;
  HostPool* work_pool;
  int32_t group_note_count;
  // The long analysis of the group under way (a sampler, a frailty fit,
  // ASSESS's draws, profile-likelihood limits), restarted by each as it
  // begins: when its progress note is due.
  ProgressClock analysis_clock;
};
