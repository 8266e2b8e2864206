// The ROC bridge ("qaxrulon"), built into the runtime: the analysis behind
// the PROC statement's CONCORDANCE, ROCOPTIONS and PLOTS=ROC/AUC/AUCDIFF
// requests and the ROC statements.
//
// The procedure drives it through the operations of the RocBridge object
// (bridge_objects.h), in this order:
//   entry          fills the operations table and the description record;
//   start (40)     reads the step's ROC statements;
//   reset (64)     at each BY group's start: forgets the last group's models;
//   design (48)    after the fit: one RocModelNode per ROC statement, its
//                  effects found in the group's design, for the procedure
//                  to refit;
//   run (56)       after the refits: compares the main model and every
//                  refitted sub-model on the group's observations and puts
//                  out the tables, graphs and data-set rows asked for; its
//                  completion code goes into the object;
//   clean-up (0)   at the step's end: keeps the output data sets when the
//                  step went through, and frees everything.
// Memory comes from host pools (bridge_memory.h); what runs out ends the
// group's analysis with a message and code 116, never the run.
#pragma once

#include <cstdint>

namespace rt::roc {

int64_t roc_bridge_entry(void* object, int64_t* work);

}  // namespace rt::roc
