// The censoring-weight tables of a step (EVENTCODE=, EV or ZPH): a utility
// file of per-record time, status, weight and frequency, the start-stop
// file of counting-process input, and the hook that builds the tables per
// stratum. The output set-up makes the record; the fields the driver
// touches are named here.
#pragma once

#include "utility_file.h"

struct ProcedureState;
struct StratumNode;

using EventTimeBuildFn = void (*)(ProcedureState* state, StratumNode* stratum);

struct EventTimeTable {
  UtilityHandle record_file;   // emptied at each BY group end
  UtilityHandle start_stop_file;
  EventTimeBuildFn build_hook;
};
