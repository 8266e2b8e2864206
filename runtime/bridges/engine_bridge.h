// The alternative engine ("qaxmitev"), built into the runtime: the
// cause-specific fits of EVENTCODE(COX)=. An observation whose status is the
// event code is an event of the cause; every other status value, the
// competing causes with the MODEL statement's censoring values, is a
// censoring. The engine fits no model of its own: it finds the status
// values of the input that are neither the event code nor a censoring
// value, has the procedure count them as censored, and runs each BY group
// through the procedure's ordinary road (engine_fit_access.h), so that the
// fit, its ties, options, tests and tables are the plain step's.
//
// The procedure drives it through the operations of the EngineBridge
// object (bridge_objects.h):
//   entry            fills the operations table;
//   set input (16)   after loading: nothing to do before the BY groups;
//   run group (24)   once per BY group: the first reads the status values
//                    and starts the fits; each fits the group; the step's
//                    completion code goes into the object;
//   clean-up (0)     at the step's end: frees everything.
// Memory comes from a host pool (bridge_memory.h); when the status values
// cannot be held, no group is fitted and each reports code 116.
#pragma once

#include <cstdint>

namespace rt::engine {

int64_t engine_bridge_entry(void* object, int64_t* work);

}  // namespace rt::engine
