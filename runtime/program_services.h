// The programming-statement services of table 148 that every step uses:
// the workspace, the question whether the step has programming statements,
// and the compile that follows. The compiler and interpreter of programming
// statements are not part of this runtime yet: a step that holds
// programming statements is rejected at the compile with a log line saying
// so, and the procedure ends the step.
#pragma once

namespace rt {
class Host;
void install_program_services(Host& host);
}  // namespace rt
