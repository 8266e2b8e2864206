// The censoring distribution of each stratum under EVENTCODE=
// (censoring_survival.cpp), whose survival weighs the competing events in
// the risk sets of the subdistribution hazard.
#pragma once

#include "frontend/ground/procedure_state.h"

// The censoring-weight tables: installs the builder of the stratum's
// censoring times that the input's time form needs.
void install_event_time_hook(ProcedureState* state);
