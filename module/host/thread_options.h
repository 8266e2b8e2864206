// The switches that decide whether the module's threaded work (the design
// passes, the hypothesis rows, the fit) uses threads: the system options
// THREADS and CPUCOUNT, read anew at every call, and the test switches
// "_testthread" (every threaded component) and "_testthread" with a
// component's name after it.
#pragma once

#include <cstdint>

// THREADS (on when its value is not 0) and CPUCOUNT, truncated to an
// integer. Either option unreadable ends the step with 1012 after an
// internal error.
void read_thread_options(uint8_t* threads_on, int32_t* cpu_count);

// The test switches for component `name` (the first `width` characters;
// width 0 reads only the general switch): 1 on, 0 off, -1 neither set. Of
// two switches that are set the larger value wins; a switch holding a
// missing value counts as not set. A read that fails for any other reason
// than an unset switch ends the step as a failed host call does.
int32_t read_test_switch(const char* name, int32_t width);
