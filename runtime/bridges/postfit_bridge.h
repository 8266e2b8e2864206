// The post-fitting bridge ("qaxpadri"), built into the runtime: the
// analysis behind the ESTIMATE, LSMEANS, LSMESTIMATE, SLICE, STORE and CODE
// statements, on the linear-predictor (log-hazard) scale of each BY group's
// fit.
//
// The procedure drives it through the operations of the PostfitBridge
// object (bridge_objects.h):
//   entry          fills the operations table, the item store and the
//                  covariance-type record;
//   start (8)      reads the step's post-fitting statements;
//   reset (64)     at each BY group's start: forgets the last group's fit;
//   item (40)      keeps a copy of an item of the fit: the estimates (3),
//                  the covariance (6), the crossproducts (7) and the means
//                  of the numeric model variables (14, 15);
//   sized item (16) the dependency rows (9);
//   keep kind (48) the covariance just kept is the model-based one, and
//                  the robust one follows;
//   mark (24, 4)   the group's items are complete: the statements are
//                  evaluated, in order, on the group's fit (none when the
//                  fit did not converge); its completion code goes into
//                  the object;
//   clean-up (0)   at the step's end: frees everything.
// The rows that the statements' effects and levels stand for come from the
// procedure (postfit_model_access.h). Memory comes from host pools
// (bridge_memory.h); what runs out ends the group's analysis with a message
// and code 116, never the run.
#pragma once

#include <cstdint>

namespace rt::postfit {

int64_t postfit_bridge_entry(void* object, int64_t* work);

}  // namespace rt::postfit
