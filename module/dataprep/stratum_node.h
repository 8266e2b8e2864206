// One stratum of the current BY group, in a list from the BY-group pool made
// by the data preparation. The data preparation owns the record and adds
// the fields of its own passes; the fields named here are the ones other
// subsystems read.
#pragma once

#include <cstdint>

struct StratumNode {
  StratumNode* next;
  uint8_t skip;                // 1: left out of the per-stratum summaries
  int32_t records_written;     // risk-set records (two per observation with paired records)
  double frequency_sum;
  double events;               // with frequencies
  double event_missing;
  double competing_events;     // EVENTCODE= only
  int32_t event_time_count;    // distinct event times
  int32_t block_rows;          // rows the stratum writes to the blocked file
  double* means;               // one per parameter
  char* key;                   // the STRATA key texts side by side
};
