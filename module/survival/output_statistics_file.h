// The statistics file of the OUTPUT statement (`output_file`): one record
// per observation read in the BY group, at the position of its sequence
// number, so that the OUT= writer pairs the k-th observation of the group
// with the k-th record. The passes fill a full record: the sequence number,
// then the statistic row (4m + 10 values, m the model design's columns) in
// the layout the OUT= variables are bound to:
//   0 XBETA, 1 STDXBETA, 2.. RESSCH, m+2.. RESSCO, 2m+2 RESMART,
//   2m+3 RESDEV, 2m+4.. WTRESSCH, 3m+4.. DFBETA, 4m+4 LD, 4m+5 LMAX,
//   4m+6 SURVIVAL, 4m+7 LOGSURV, 4m+8 LOGLOGS, 4m+9 ATRISK.
// The file keeps only the runs of slots that OUTPUT asks for (XBETA
// always): RESMART= alone stores 3 doubles an observation, not 4m + 11.
// The routines below pack a full record when they write it and unpack it,
// the other slots missing, when they read it.
//
// The passes visit a stratum's observations in the stratum's order, which
// is not input order: they append the records to `raw_obs_file`, one
// stratum after another, and then sort them by sequence number into the
// statistics file. Appends and one sort cost far less than a write at a
// scattered position for every observation.
//
// Under ORDER=SORTED a record also carries its order key after the row: the
// place of its stratum in the strata list and its observation's time (the
// exit time of counting-process input). The sort then puts the records in
// the order OUT= lists them: stratum after stratum, each by descending time
// (a missing time last), observations of equal time in input order. That is
// the order of the risk sets, in every layout of them: the paired layout of
// counting-process input keeps a stratum's observations as they arrived,
// but its risk sets run by descending time all the same.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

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
  // Under ORDER=SORTED: the order key's two doubles (stratum, time), where
  // a full record holds them.
  bool sorted;
  static constexpr int32_t kOrderKeyDoubles = 2;
  int32_t order_key() const { return count() + 1; }
  int32_t order_key_doubles() const { return sorted ? kOrderKeyDoubles : 0; }
  // Doubles of one full record: the sequence number, the row and the order
  // key.
  int32_t record_doubles() const { return count() + 1 + order_key_doubles(); }

  // The runs of slots kept in the file, ascending, and how many slots they
  // hold.
  static constexpr int32_t kMostRuns = 8;
  int32_t run_first[kMostRuns];
  int32_t run_length[kMostRuns];
  int32_t runs;
  int32_t kept;
  // Doubles of one record in the file: the sequence number, the kept slots
  // and the order key.
  int32_t stored_doubles() const { return kept + 1 + order_key_doubles(); }
};

// The slots of the step's OUTPUT statement.
StatisticSlots statistic_slots(const StepSettings* settings, const DesignRoom* design);

// Sets every value of a statistic row to the missing value.
void set_statistics_missing(const StatisticSlots& slots, double* row);

// Under ORDER=SORTED, sets the order key of a full record: the index of its
// stratum in the strata list and its observation's time; nothing otherwise.
void set_order_key(const StatisticSlots& slots, double* record, int32_t stratum_index, double time);

// The byte offset of record `index` (from 0) in either file. The next
// record to append goes to the offset of the count appended so far: the
// file's position is no guide, for the influence pass leaves it after the
// last record it rewrote, which need not be the last appended.
double record_offset(const StatisticSlots& slots, int32_t index);

// Empties `raw_obs_file` for the records of the group's strata.
void start_statistics_records(PreparedData* data);
// Appends a record at `end` (the offset of the count of records appended
// before it). Writing a full record packs it in place: its slots are not
// read again.
void append_statistics_record(PreparedData* data, const StatisticSlots& slots, double end, double* record);
// Reads or rewrites the appended record at byte `offset`.
void read_appended_record(PreparedData* data, const StatisticSlots& slots, double offset, double* record);
void rewrite_appended_record(PreparedData* data, const StatisticSlots& slots, double offset, double* record);
// Sorts the `count` appended records into the statistics file, by
// sequence number or, under ORDER=SORTED, by their order keys, and empties
// `raw_obs_file`. A failed sort ends the step.
void order_statistics_records(PreparedData* data, OutputSetup* output, const StatisticSlots& slots, int32_t count);

// Reads the record at place `index` (from 0) of the statistics file: the
// record of sequence number index + 1, or under ORDER=SORTED the record
// that OUT= lists at that place.
void read_statistics_record(OutputSetup* output, const StatisticSlots& slots, int32_t index, double* record);
