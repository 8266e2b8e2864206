// The statistics file of the OUTPUT statement (`output_file`): one record
// per observation read in the BY group, at the position of its sequence
// number, so that the OUT= writer pairs the k-th observation of the group
// with the k-th record. A record holds the sequence number, then the
// statistic row (4m + 10 values, m the model design's columns) in the
// layout the OUT= variables are bound to:
//   0 XBETA, 1 STDXBETA, 2.. RESSCH, m+2.. RESSCO, 2m+2 RESMART,
//   2m+3 RESDEV, 2m+4.. WTRESSCH, 3m+4.. DFBETA, 4m+4 LD, 4m+5 LMAX,
//   4m+6 SURVIVAL, 4m+7 LOGSURV, 4m+8 LOGLOGS, 4m+9 ATRISK.
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"

struct StatisticSlots {
  int32_t m;
  int32_t xbeta() const { return 0; }
  int32_t stdxbeta() const { return 1; }
  int32_t schoenfeld() const { return 2; }
  int32_t score() const { return m + 2; }
  int32_t martingale() const { return 2 * m + 2; }
  int32_t deviance() const { return 2 * m + 3; }
  int32_t weighted_schoenfeld() const { return 2 * m + 4; }
  int32_t dfbeta() const { return 3 * m + 4; }
  int32_t ld() const { return 4 * m + 4; }
  int32_t lmax() const { return 4 * m + 5; }
  int32_t survival() const { return 4 * m + 6; }
  int32_t log_survival() const { return 4 * m + 7; }
  int32_t log_log_survival() const { return 4 * m + 8; }
  int32_t at_risk() const { return 4 * m + 9; }
  int32_t count() const { return 4 * m + 10; }
  // Doubles of one record: the sequence number and the row.
  int32_t record_doubles() const { return count() + 1; }
};

inline StatisticSlots statistic_slots(const ProcedureState* state) {
  return StatisticSlots{state->model_design->column_count};
}

// Sets every value of a statistic row to the missing value.
void set_statistics_missing(const StatisticSlots& slots, double* row);

// Fills the file with a record of missing statistics for each of the
// group's `count` observations.
void write_missing_statistics(ProcedureState* state, const StatisticSlots& slots, double* record, int32_t count);

// Writes or reads the record of sequence number `sequence` (from 1).
void write_statistics_record(ProcedureState* state, const StatisticSlots& slots, const double* record);
void read_statistics_record(ProcedureState* state, const StatisticSlots& slots, int32_t sequence, double* record);
