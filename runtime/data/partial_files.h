// The run's unfinished files: each output file is written under a hidden
// name beside its target and renamed over it only when complete (see
// replacing_file.h). While it is being written its name is kept here, so
// that a run interrupted by SIGINT or SIGTERM removes it before the process
// ends, as the signal would have ended it, and leaves no half file behind.
//
// The names are kept in a fixed table that the signal handler reads without
// locks or allocation: it only unlinks the names it finds and raises the
// signal again. A name that finds no free place (more than kPartialFileSlots
// files being written at once) is not removed on an interrupt.
#pragma once

#include <string>

namespace rt {

inline constexpr int kPartialFileSlots = 64;

// Keeps `path` until release_partial_file; returns its place, or -1 when
// the table is full or the path is too long to keep.
int keep_partial_file(const std::string& path);
void release_partial_file(int place);

// Installs the handlers of SIGINT and SIGTERM that remove the kept files
// and then end the process by the same signal. The tolma command calls it
// once at its start.
void remove_partial_files_on_interrupt();

}  // namespace rt
