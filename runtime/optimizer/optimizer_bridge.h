// The nonlinear-optimizer bridge "qaxvesko": the entry that the host's
// module loader hands out for that name. It gives the OptimizerHandle its
// records (optimizer_records.h) and its operations:
//   clean-up   frees what the entry made;
//   run        the technique of the options on the callbacks;
//   reset      clears one user's problem before the next;
//   options    applies an NLOPTIONS statement;
//   check      0 when the problem can be run, else it says why not (log);
//   covariance the Hessian at the solution (mode 1) or its inverse (mode 2).
#pragma once

#include <cstdint>

namespace rt::optimizer {

// BridgeEntryFn: (handle, work) -> 0.
int64_t optimizer_bridge_entry(void* handle, int64_t* work);

}  // namespace rt::optimizer
