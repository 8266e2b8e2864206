// The risk-set block file of one BY group: after a fit (and at beta = 0
// under COVS) the risk set of every event time of every stratum is
// condensed into one row of doubles, and the rows are kept in a host paged
// file, one page per block. The robust covariance, explained variation, the
// proportional-hazards residual test and ASSESS read these rows instead of
// summing the risk sets again for each observation.
//
// The output set-up makes the record once per step (COVS, EV or ZPH without
// EVENTCODE=); the step driver sizes and opens the paged file for each BY
// group before the fit (row_length, row_bytes, block_file, rows_per_block)
// and closes it after the analyses; the writers (fit/risk_set_blocks.h) fill
// it; readers walk it with fit/risk_set_block_rows.h, which also gives the
// row layout and the block numbering.
#pragma once

#include <cstdint>

#include "utility_file.h"

struct RiskSetBlockFile {
  int32_t row_length;        // doubles per row: p + 3, or 2p + 5 under TIES=EFRON; plus 1 with ZPH
  int32_t row_bytes;         // 8 x row_length
  PagedFile* block_file;     // the open paged file; null between groups
  int32_t stratum_blocks;    // blocks of the stratum written last
  int32_t rows_per_block;    // rows one page holds (at least 1)
  int32_t last_block_rows;   // rows in the last block of the stratum written last
};
