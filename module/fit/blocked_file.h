// Sizing and opening the blocked per-observation file of a BY group.
#pragma once

#include <cstdint>

// The page size that holds `largest_rows` rows of `record_length` bytes:
// the largest page when the rows do not fit in it, else the rows rounded up
// to a multiple of the page step, and never less than one row.
int32_t blocked_file_page_size(int32_t largest_rows, int32_t record_length, int32_t page_step, int32_t page_max);

// open_blocked_file and close_blocked_file, which the step driver calls for
// each BY group, are declared with the driver's other calls in
// frontend/subsystem_routines.h.
