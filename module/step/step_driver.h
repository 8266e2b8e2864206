#pragma once

// The procedure's main routine: the host calls it once per step through the
// module descriptor. Its last act hands the step's completion code to the
// host.
void run_procedure_step();
