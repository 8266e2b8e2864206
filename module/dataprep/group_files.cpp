/*
 * Passes each utility-file status through a check that reports it, writes a message and ends the
 * step. The wrappers hand no status back, so callers have none to test.
 */
#include "dataprep/group_files.h"

#include "dataprep/preparation_messages.h"
#include "host/host_entries.h"

namespace {

void check_file_status(HostStatus status, const char* failed) {
  // Only a negative status is a failure here; zero and positive ones pass.
  if (status >= 0) return;
  host_report_status(0, status);
  host_write_message(kCatalogueProcedure, kMessageGroupFileFailed, failed);
  host_end_step(kCodeFileFailure, 0);
}

}  // namespace

void seek_group_file(UtilityHandle file, double offset) {
  check_file_status(host_utility_seek(file, offset), "positioned");
}

void read_group_file(UtilityHandle file, void* buffer, int64_t bytes) {
  check_file_status(host_utility_read(file, buffer, bytes), "read");
}

void write_group_file(UtilityHandle file, const void* buffer, int64_t bytes) {
  check_file_status(host_utility_write(file, buffer, bytes), "written");
}

// Rewinding and emptying are the same host call, told apart only by the option: mixing them up
// would discard records still to be read.
void rewind_group_file(UtilityHandle file) { check_file_status(host_utility_reset(file, kUtilityRewind), "rewound"); }

void empty_group_file(UtilityHandle file) { check_file_status(host_utility_reset(file, kUtilityDiscard), "emptied"); }

void release_group_file(UtilityHandle file) { check_file_status(host_utility_release(file, 1), "released"); }

void check_stratum_sort(HostStatus status) {
  // Stricter than check_file_status: a positive status ends the step as well.
  if (status == 0) return;
  host_report_status(0, status);
  host_write_message(kCatalogueProcedure, kMessageStratumSortFailed);
  host_end_step(kCodeFileFailure, 0);
}

double group_file_position(UtilityHandle file) {
  double position = 0;
  check_file_status(host_utility_position(file, &position), "positioned");
  return position;
}
