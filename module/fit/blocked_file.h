// Sizing and opening the blocked per-observation file of a BY group.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The page size that holds `largest_rows` rows of `record_length` bytes:
// the largest page when the rows do not fit in it, else the rows rounded up
// to a multiple of the page step, and never less than one row.
int32_t blocked_file_page_size(int32_t largest_rows, int32_t record_length, int32_t page_step, int32_t page_max);

// The blocked per-observation file of a BY group. Opening sets the row
// layout for the group's parameters, sizes the page for the largest stratum
// and opens the file; a file that cannot be opened, or whose page cannot
// hold one row, ends the step with 1020 after message 405/718. Closing
// clears the record.
void open_blocked_file(StepSettings* settings, PreparedData* data);
void close_blocked_file(PreparedData* data);
