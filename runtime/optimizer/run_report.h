// What the optimizer prints of a run under NLOPTIONS: at print level 1 a
// summary table ("IterStop": technique, iterations, calls, objective,
// largest gradient) and a line saying which criterion was met or why the
// run failed; at level 2 also the iteration history ("IterHist"). Tables
// go to the output manager of the handle's names record, under its template
// root ("Quor.Tolma.IterStop"); nothing is printed without one.
#pragma once

#include <cstdint>

#include "optimizer/technique_outcome.h"
#include "optimizer_records.h"

namespace rt::optimizer {

void print_run_report(const OptimizerHandle* handle, int32_t technique, int32_t status,
                      const TechniqueOutcome& outcome);

// The reason a run failed, for the log and the report.
const char* run_status_text(int32_t status);

}  // namespace rt::optimizer
