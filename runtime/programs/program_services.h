// The programming-statement services of table 148: the step's workspace,
// the compile of its programming statements against the input data set,
// the symbols of the compiled statements, a run for the current
// observation, program errors and the discard.
//
// The compiled statements live from the compile (148/2) to the end of the
// step; a discard (148/59) after a failed run clears the variables and
// leaves them usable. At the end of the step the host writes its notes on
// operations that gave missing values.
#pragma once

namespace rt {
class Host;
void install_program_services(Host& host);
}  // namespace rt
