// The utility-file calls of the data preparation and of the readers of its
// records. A failed call is never taken for success: its status is
// reported, a message says what could not be done, and the step ends with
// completion code 1020 (a utility-file failure).
#pragma once

#include <cstdint>

#include "host_status.h"
#include "utility_file.h"

void seek_group_file(UtilityHandle file, double offset);
void read_group_file(UtilityHandle file, void* buffer, int64_t bytes);
void write_group_file(UtilityHandle file, const void* buffer, int64_t bytes);
void rewind_group_file(UtilityHandle file);
// Discards the file's contents; the next write starts at its beginning.
void empty_group_file(UtilityHandle file);
// The current byte position (after appends, the length of the file).
double group_file_position(UtilityHandle file);
// Gives a utility file that a pass made for itself back to the host.
void release_group_file(UtilityHandle file);

// A sort of a stratum's records that failed ends the step (code 1020):
// records left in their input order would get wrong tie codes.
void check_stratum_sort(HostStatus status);
