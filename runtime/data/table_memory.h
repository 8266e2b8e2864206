// The memory a data set read from CSV text will take, judged before it is
// read from the file's size and its first stretch, so that a data set the
// memory cannot hold goes to a work file at once (data_table.h), with a
// note of the memory it would need, instead of being read until the system
// stops the run for want of memory.
//
// Each observation holds a double per variable (a character value at
// least as much); the observations are the file's lines after the header,
// counted in the first stretch and scaled to the file's size. A data set
// may take half of the memory the run may have (process_memory_bytes):
// the step's records, which go to work files past their own budget
// (stream_memory.h), its sort and its fit need the rest.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

struct TableEstimate {
  double observations = 0;
  int64_t variables = 0;
  double bytes = 0;
};

// The bytes one data set held in memory may take: half of
// process_memory_bytes.
double data_set_memory_share();

// From the open file of `size` bytes (read at offset 0, the descriptor's
// position left alone); an unreadable start estimates nothing.
TableEstimate estimate_table(int descriptor, int64_t size);

// Empty when a table of the estimate fits in `largest` bytes (0: half of
// process_memory_bytes), else why it does not: "holding it would
// take about 16.4 GB of memory (some 100000000 observations of 22
// variables), more than the 11.8 GB a data set may take: half of the
// 23.5 GB this run may have".
std::string table_beyond_memory(const TableEstimate& estimate, uint64_t largest);

}  // namespace rt
