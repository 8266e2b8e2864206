// Writing the risk-set block file: the rows of every stratum with events
// at the current coefficients (`beta`), replacing those of the previous
// write. The rows and blocks are those of fit/risk_set_block_rows.h.
//
// write_risk_set_blocks is the driver: it runs after
// every fit that is not a TYPE1 sub-fit, and at beta = 0 under COVS before
// the fit. The plain and paired layouts, whose records come in descending
// time, take one pass per stratum for all its event times; the timed,
// raw-value and expanded layouts of per-event input have each event time's
// risk set summed on its own.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/risk_set_block_file.h"

// Places one stratum's rows in its blocks: the pages are made in ascending
// order, then the rows are handed out from the stratum's last row
// backwards, the order in which descending-time records close their event
// times. Sets `stratum_blocks` and `last_block_rows`.
class BlockRowWriter {
 public:
  BlockRowWriter(RiskSetBlockFile* file, int32_t blocks_before, int32_t row_count);

  // The next row, one before the row handed out last; `row_count` calls
  // in all.
  double* previous_row();
  // Gives the held page up, written. (Not a destructor: a page failure ends
  // the step, and the host discards the pages of a step that ends.)
  void finish();

 private:
  void hold(int64_t page);

  RiskSetBlockFile* file_;
  int64_t first_page_;
  int64_t page_ = 0;      // the page held, 0 for none
  char* address_ = nullptr;
  int32_t next_row_ = 0;  // the row of the held page handed out next
};

// The rows of the current coefficients into `file`.
void write_risk_set_blocks(ProcedureState* state, RiskSetBlockFile* file);
