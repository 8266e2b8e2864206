// Streaming one stratum's risk-set records, in the order they were written
// (descending time). When the group's largest stratum fits in memory the
// whole stratum is read in one read into `stratum_block` and the records
// are handed out from there; otherwise each record is read from
// `risk_record_file` into `observation_record`, in turn or at any index
// (stratum_record_at). A failed seek or read ends the step
// (group_files.h): a reader never sees a short stratum.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"

struct PreparedData;
struct BayesRun;

struct StratumReader {
  PreparedData* data;
  BayesRun* bayes_run;
  int32_t record_bytes;
  int32_t remaining;
  const char* next_in_block;   // null when the records come from the file
  const char* first_in_block;  // the stratum's first record in the block
  int64_t held_next;           // records held by the recorder: the next one's index
  // Records from the file: where the stratum's first record is, the index
  // of the next record handed out, and of the record the file is at.
  double file_offset;
  int32_t next_index;
  int32_t file_index;
};

// The stratum's records: its `record_count`, or `expanded_record_count` in
// the expanded layout.
int32_t stratum_record_total(const StratumNode* stratum, const RiskSetRecord& layout);
// Whether begin_stratum_records would hand the stratum's records out from
// the block and keep every record the block holds now: they are held
// already, or read in after them. The records of several strata are then
// in memory at once.
bool stratum_keeps_block(const PreparedData* data, const StratumNode* stratum, const RiskSetRecord& layout);

// Positions the reader at the stratum's first record: its `record_count`
// records, or `expanded_record_count` in the expanded layout.
void begin_stratum_records(StratumReader* reader, PreparedData* data, BayesRun* bayes_run, const StratumNode* stratum,
                           const RiskSetRecord& layout);
// The next record (valid until the following call), or null after the last.
const double* next_stratum_record(StratumReader* reader);
// Whether the reader reads the stratum's records from the file.
bool records_from_file(const StratumReader& reader);
// The stratum's record `index` (valid until the next record is read), for
// a reader whose records come from the file; the records that
// next_stratum_record hands out go on from where they were.
const double* stratum_record_at(StratumReader* reader, int32_t index);
// Back to the stratum's first record, to read its first `count` records
// again: from the block already read, or from the file.
void rewind_stratum_records(StratumReader* reader, const StratumNode* stratum, int32_t count);

// The stratum's tied-group entries are read the same way: positions
// `tied_group_file` at the stratum's first entry, and reads the next one.
void begin_tied_groups(PreparedData* data, BayesRun* bayes_run, const StratumNode* stratum);
TiedGroupEntry next_tied_group(PreparedData* data, BayesRun* bayes_run);
