// The rows of the risk-set block file
// (frontend/ground/risk_set_block_file.h) and how readers walk them.
//
// One row per event time t of a stratum, p = param_count:
//
//   TIES other than EFRON, p + 3 doubles
//     0          t
//     1          d = sum of FREQ x WEIGHT over the events at t
//     2          1 / S0, S0 taken as at least kRiskSumFloor
//     3 .. p+2   the mean row S1 / S0
//   TIES=EFRON, 2p + 5 doubles
//     0          t
//     1          d, as above
//     2          S0 of the whole risk set
//     3 .. p+2   S1 of the whole risk set (sums, not divided)
//     p+3        m = sum of FREQ over the events at t (the tied events)
//     p+4        S0 over the events at t only
//     p+5 .. 2p+4  S1 over the events at t only
//   With ZPH a last double follows that the writers leave alone: the ZPH
//   test keeps a transformed t there.
//
// The sums run over the risk set R(t): S0 = sum r, S1 = sum r x, with
// r = F x W x exp(eta) (F the FREQ, W the WEIGHT value as the risk-set
// records hold it, so rescaled under NORMALIZE), eta = OFFSET + x'beta, x
// the design row centred by the stratum's means (the OFFSET centred by its
// mean) and exp capped by capped_risk_score. Every reader uses the same
// centring.
//
// Blocks: a stratum that is excluded or has no events (stratum_has_blocks)
// takes none; the others take ceil(group_count / rows_per_block) blocks,
// numbered from 1 for the BY group in strata_list order, a stratum's blocks
// after those of the strata before it. Inside a stratum the rows run in
// ascending time: row k of the stratum is row k % R of its block
// k / R + 1 (R = rows_per_block); the rest of the last block is unused.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "frontend/ground/risk_set_block_file.h"
#include "host_status.h"

// Row values.
inline constexpr int32_t kBlockRowTime = 0;
inline constexpr int32_t kBlockRowEventWeight = 1;
inline constexpr int32_t kBlockRowRiskSum = 2;  // 1 / S0, or S0 under EFRON
inline constexpr int32_t kBlockRowRiskRow = 3;  // S1 / S0, or S1 under EFRON
inline int32_t efron_tied_count_index(int32_t p) { return p + 3; }
inline int32_t efron_tied_risk_sum_index(int32_t p) { return p + 4; }
inline int32_t efron_tied_risk_row_index(int32_t p) { return p + 5; }

// Doubles the writers fill per row.
inline int32_t written_row_length(int32_t p, bool efron) { return efron ? 2 * p + 5 : p + 3; }

// A linear predictor at or above half the logarithm of the largest double
// gives the square root of the largest double as its exponential, so that a
// sum of risk scores and its products with a centred row cannot overflow.
inline constexpr double kRiskScoreCapPredictor = 354.891356446692;
inline constexpr double kRiskScoreCap = 1.3407807929942596e154;
double capped_risk_score(double eta);

// Whether the stratum has rows, and how many blocks they take.
bool stratum_has_blocks(const StratumNode* stratum);
int32_t stratum_block_count(const RiskSetBlockFile* file, const StratumNode* stratum);

// A page operation's status: nonzero is reported, negative also ends the
// step (code 1020) with a message saying what could not be done.
void check_block_page_status(HostStatus status, const char* failed);
// A sort of the robust passes that failed (the status is nonzero) ends the
// step (code 1020) with a message naming what was sorted: records in any
// other order would give wrong clusters or rows.
[[noreturn]] void end_step_sort_failed(HostStatus status, const char* sorted);

// Reads one stratum's rows in any order, holding one page at a time (with a
// single block, the page stays held for the whole stratum).
class BlockRowReader {
 public:
  // The stratum's rows start in block `first_block` (numbered from 1).
  BlockRowReader(const RiskSetBlockFile* file, int32_t first_block, int32_t row_count)
      : file_(file), first_block_(first_block), row_count_(row_count) {}

  int32_t row_count() const { return row_count_; }
  // Row `index` of the stratum (0 is its smallest event time); valid until
  // a row of another block is asked for.
  const double* row(int32_t index);
  // Gives the held page back. (Not a destructor: a page failure ends the
  // step, and the host discards the pages of a step that ends.)
  void finish();

 private:
  const RiskSetBlockFile* file_;
  int32_t first_block_;  // page number of the stratum's first block
  int32_t row_count_;
  int64_t held_page_ = 0;
  const char* page_ = nullptr;
};
