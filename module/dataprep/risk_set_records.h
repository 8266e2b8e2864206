// The records through which the preparation of one BY group hands its
// result to every later pass (the likelihood evaluators, the residual and
// baseline passes, the robust covariance, the data summaries).
//
// Per BY group the preparation writes, stratum after stratum, fixed-length
// rows of doubles (risk-set records) into `risk_record_file`, 24-byte tied-
// group entries into `tied_group_file` and, under ATRISK, 24-byte at-risk
// rows into `at_risk_file`; one StratumNode per stratum says where its
// records start, how many there are and what their sums are. Every node
// and vector comes from the BY-group pool and lives until the group ends.
//
// Reading one stratum (stratum_reader.h does this):
//   1. walk `strata_list` from its head, skipping a node whose `excluded`
//      is 1;
//   2. seek `risk_record_file` to `record_offset` and read `record_count`
//      records (`expanded_record_count` in an expanded layout) forward,
//      from `stratum_block` when `block_in_memory` is 1;
//   3. when the tied groups are needed, seek `tied_group_file` to
//      `group_offset` and read `group_count` entries;
//   4. take the per-stratum sums from the node.
//
// What a reader may rely on inside one stratum:
//   - records run in descending time; records of one time keep the input
//     order of their observations;
//   - in the plain layout the risk set of the tied group closed by a record
//     is every record from the stratum's start up to and including it (the
//     closing record is the last record of its time);
//   - the events of a tied group are the records with absolute status 1
//     after the previous closing record, up to and including its own;
//   - in the timed layouts a record belongs to the risk set of time t only
//     when its entry time is below t;
//   - in an expanded layout the blocks follow one another in entry order,
//     each holding its group's whole risk set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree_node.h"

struct DesignRoom;
struct PreparedData;
struct ProcedureState;
struct StepSettings;
struct CensoringTime;
struct CompetingStratumTerms;

// One observation of a stratum while the group is read: the byte position
// of its observation record in `raw_obs_file`. Cells come from blocks of
// the cell pool, so collecting strata allocates nothing per observation.
struct ObservationCell {
  ObservationCell* next;
  double position;
};

// One stratum of the BY group. Allocated from the group pool with room for
// the STRATA key fields and values behind its fixed fields (key_area()).
// While the strata are collected the first three fields are the links of a
// balanced tree keyed by the key area; once the tree is threaded into
// `strata_list` the first link is the list's next link.
struct StratumNode {
  TreeNode links;
  uint8_t excluded;              // 1: no pass ran and no reader uses it
  uint8_t arrival_ordered;       // 1 while observations arrived in non-increasing time
  double record_offset;          // of its first RiskSetRecord in risk_record_file
  ObservationCell* first_cell;   // its observations while the group is read (STRATA)
  ObservationCell* last_cell;
  int32_t obs_read;              // observations of the group that fell into it
  int32_t record_count;          // RiskSetRecords written (two per observation when paired)
  // Of the observations its pass did not use: those the programming
  // statements deleted, and those with a negative time.
  int32_t deleted_count;
  int32_t negative_time_count;
  int32_t event_time_count;      // EVENTCODE=: its distinct censoring times
  CensoringTime* censoring_times;  // EVENTCODE=: those times, ascending (group pool)
  CompetingStratumTerms* competing_terms;  // EVENTCODE=: what the fit leaves of the stratum (group pool)
  // EVENTCODE= under COVS(AGGREGATE) with entry times: per record 1 when it
  // is its subject's censoring (its subject's last record, censored).
  uint8_t* final_censorings;
  double freq_sum;               // FREQ sum of the valid observations
  double event_freq;             // FREQ sum of the events (complete at their own time)
  double missing_event_freq;     // FREQ sum of the events incomplete at their own time
  double competing_freq;         // FREQ sum of the competing events (EVENTCODE=)
  double largest_time;           // of the valid observations; from 0
  double* knots;                 // spline-baseline knots
  double time_per_event;         // written by the knot pass
  int32_t group_count;           // tied groups: TiedGroupEntries written
  double group_offset;           // of its TiedGroupEntries in tied_group_file
  int32_t expanded_record_count; // records of an expanded layout
  double* design_means;          // weighted means of the d design columns, then the OFFSET's
  double* numeric_means;         // weighted means of the numeric variables, then the OFFSET's
  double weight_sum;             // sum of FREQ x WEIGHT over the valid observations
  double last_time;              // smallest time seen while reading
  // While the group's records are held by the host's recorder
  // (held_risk_sets.h): the indices of the stratum's first record and first
  // tied-group entry in their sets.
  int64_t held_first_record;
  int64_t held_first_group;
  // Its number in the order in which the group's strata first appeared.
  int32_t appearance;

  StratumNode* next() const { return reinterpret_cast<StratumNode*>(links.left); }
  // The STRATA key fields (`strata_key_width` bytes; after collection the
  // display labels), then the STRATA values of its first observation.
  char* key_area() { return reinterpret_cast<char*>(this + 1); }
  const char* key_area() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(offsetof(StratumNode, links) == 0);
static_assert(sizeof(StratumNode) % 8 == 0, "the key area must start on a double");

// Status codes of a risk-set record (its status value). A record is an
// event when the absolute code is 1; a code above 0 closes a tied group,
// and every time with an event has exactly one closing record.
enum RiskSetStatus : int32_t {
  kRecordCensored = 0,          // not the last record of its time, or of a time without events
  kRecordTiedEvent = -1,        // an event followed by another record of its time
  kRecordClosingEvent = 1,      // an event, the last record of its time
  kRecordClosingCensored = 2,   // censored, the last record of a time with events
  kRecordCompetingEvent = 3,    // EVENTCODE=: -3 and 3
  kRecordEntry = -9,            // paired layout: the record leaves the risk sets
};

// One tied group of a stratum, written in record order (descending time).
struct TiedGroupEntry {
  double time;
  // Plain, timed and raw-value layouts: the 1-based number within the
  // stratum of the group's closing record (its risk set is the stratum's
  // first that-many records); expanded layouts: the records of its block.
  int32_t record_number;
  // Expanded layouts from entry times: the block's records whose exit time
  // is the group's time; else 0.
  int32_t exit_count;
  // TIES=DISCRETE with group sizes: the largest group size (FREQ sum of
  // the events) over this group and the stratum's later groups; else 0.
  int32_t largest_group_size;
  int32_t reserved;
};
static_assert(sizeof(TiedGroupEntry) == 24);
static_assert(offsetof(TiedGroupEntry, record_number) == 8);
static_assert(offsetof(TiedGroupEntry, exit_count) == 12);
static_assert(offsetof(TiedGroupEntry, largest_group_size) == 16);

// ATRISK: one row per tied group of every stratum in strata order.
struct AtRiskRow {
  double time;
  double at_risk_freq;           // FREQ sum of the records at risk at that time
  double event_freq;             // FREQ sum of the events at that time
};
static_assert(sizeof(AtRiskRow) == 24);

// The layouts of a risk-set record. Every value is a double; the layout in
// force follows from the group's data (time input, programming statements,
// MULTIPASS):
//   plain      status, FREQ, WEIGHT, OFFSET, RANDOM level (each when present),
//              then the d design values, centred by the stratum's means;
//   timed      the time values (exit, entry), then the plain record uncentred;
//   raw-value  the time values with entry times, then the lead values and the
//              observation record's stored numeric values and CLASS level
//              words, from which readers recompute the design row;
//   expanded   per tied group one block of plain records holding the group's
//              whole risk set;
//   competing  (EVENTCODE=) under COVS(AGGREGATE) the subject's ID values
//              first (their doubles' bytes), then the time values, the lead
//              values and the uncentred design row (or, when the programs
//              read the time, the stored values), and last the censoring
//              weight G: the censoring survival at the record's own time.
enum RiskSetLayoutKind : int32_t {
  kLayoutPlain = 0,
  kLayoutTimed = 1,
  kLayoutRawValue = 2,
  kLayoutExpanded = 3,
  kLayoutCompeting = 4,
};

// Where each value of a risk-set record sits (indices into its row of
// doubles; -1 for a value the layout does not hold).
struct RiskSetRecord {
  int32_t kind;                  // RiskSetLayoutKind
  int32_t exit_time;             // timed and raw-value layouts
  int32_t entry_time;            // with entry times
  int32_t status;
  int32_t freq;
  int32_t weight;
  int32_t offset;
  int32_t random_level;
  int32_t values;                // the first design value (raw-value: the first stored value)
  int32_t value_count;           // d design values, or the stored values
  int32_t length;                // doubles in one record
  uint8_t centred;               // design values stored minus the stratum's means
  uint8_t stored_values;         // the values are the stored ones, not the design row
  int32_t subject_key;           // competing layout under COVS(AGGREGATE): the ID values' first double
  int32_t censoring_weight;      // competing layout: G
};

// The layout the group's records are written in.
RiskSetRecord risk_set_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data);
// The layout of a given kind for the group's record description.
RiskSetRecord risk_set_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                                    RiskSetLayoutKind kind);

// Record values: the status code as an integer, and the FREQ, WEIGHT and
// OFFSET values (1.0, 1.0 and 0.0 when the layout has none).
inline int32_t record_status(const RiskSetRecord& layout, const double* row) {
  return static_cast<int32_t>(row[layout.status]);
}
inline double record_freq(const RiskSetRecord& layout, const double* row) {
  return layout.freq >= 0 ? row[layout.freq] : 1.0;
}
inline double record_weight(const RiskSetRecord& layout, const double* row) {
  return layout.weight >= 0 ? row[layout.weight] : 1.0;
}
inline double record_offset_value(const RiskSetRecord& layout, const double* row) {
  return layout.offset >= 0 ? row[layout.offset] : 0.0;
}
inline double record_censoring_weight(const RiskSetRecord& layout, const double* row) {
  return layout.censoring_weight >= 0 ? row[layout.censoring_weight] : 1.0;
}

// Centres a record in place: each of its `columns` design values less its
// column's mean in `means` (a missing value stays missing), the OFFSET
// value less the OFFSET's mean (means[columns]).
void centre_record(const RiskSetRecord& layout, int32_t columns, const double* means, double* record);
// The two halves of centre_record: a design row of `columns` values, and
// the record's OFFSET value.
void centre_row(int32_t columns, const double* means, double* row);
void centre_offset(const RiskSetRecord& layout, int32_t columns, const double* means, double* record);
