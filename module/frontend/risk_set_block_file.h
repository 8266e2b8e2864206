// The blocked per-observation file of one BY group: after a fit, each
// stratum's per-observation rows are written into a host paged file in
// blocks of `rows_per_block` rows, for the robust covariance and the
// residual-based tests. The output set-up makes the record; the driver
// sizes and opens the file before each fit and closes it after the
// analyses that read it.
#pragma once

#include <cstdint>

#include "utility_file.h"

struct RiskSetBlockFile {
  int32_t row_width;         // doubles per row
  int32_t record_length;     // bytes per row: 8 x row_width
  int32_t writer_word;       // used by the block writers and readers
  PagedFile* handle;         // the open paged file; null between groups
  int32_t block_count;       // blocks of the stratum being written
  int32_t rows_per_block;    // rows one page holds (at least 1)
  int32_t last_block_rows;   // rows in that stratum's last block
};
