// The risk set of every event time, for the readers of per-event input:
// covariates that programming statements compute from the time, and
// counting-process or ENTRYTIME= input outside the paired layout. The
// preparation leaves such input in one of three layouts
// (risk_set_records.h), and the walk hands out the same thing from each:
//
//   expanded   one block per tied group holding the group's whole risk set,
//              centred, the covariates evaluated at the group's time: the
//              blocks are read once, in order;
//   timed      one record per observation, its exit and entry times in
//              front, uncentred: the stratum is read again from its first
//              record for every event time t (the entry's record count
//              reaches the last record whose time is t), and a record is at
//              risk at t only when its entry time is below t;
//   raw-value  one record per observation holding the stored inputs of the
//              programming statements: read again for every event time as
//              the timed layout, and each record's design row computed at t
//              by running the statements for it, or kept from an earlier
//              time while the statements give the same row
//              (timed_design_rows.h).
//
// For each event time the walk hands out the records at risk, each with its
// design row centred by the stratum's means at the design position of
// risk_set_record_layout() (the OFFSET value centred too), so that
// RecordRows reads them as it reads plain records. A record with a missing
// design value at t is not at risk at t. Each record handed out says
// whether it may be one of the time's events (a candidate): with entry
// times, a record whose exit time is t; with one time variable, a record
// after the previous group's closing record. A candidate whose status is
// an event (absolute code 1) is an event of the time.
//
// A failed run of the programming statements is reported, raises the
// completion code to 4 and leaves the record's covariates missing at that
// time (run_observation_program), so a lost event is never silent. The
// statements' variables are set afresh before every walk: nothing another
// pass left in them counts. Records and entries come through the group
// files, whose failures end the step (group_files.h).
//
// Use:
//   PerEventRiskSets walk(&state->ledger, &state->settings, &state->design, &state->data, &state->bayes_run);
//   while (walk.next_stratum())
//     while (walk.next_event_time()) {
//       bool candidate;
//       while (const double* record = walk.next_member(&candidate)) ...
//     }
#pragma once

#include <algorithm>
#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "dataprep/timed_design_rows.h"
#include "frontend/ground/bayes_run.h"
#include "frontend/ground/design_room.h"
#include "frontend/ground/prepared_data.h"
#include "frontend/ground/step_ledger.h"
#include "frontend/ground/step_settings.h"

struct ProcedureState;
struct StratumNode;

class PerEventRiskSets {
 public:
  PerEventRiskSets(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run);

  // The next stratum that is not excluded; false after the last.
  bool next_stratum();
  const StratumNode* stratum() const { return stratum_; }

  // The stratum's next tied group; false after its last.
  bool next_event_time();
  double event_time() const { return entry_.time; }
  // TIES=DISCRETE: the largest group size of this time and the stratum's
  // later ones, which bounds this time's events.
  int32_t largest_group_size() const { return entry_.largest_group_size; }

  // The next record at risk at the current event time, valid until the next
  // call; null after the time's last record.
  const double* next_member(bool* candidate);

  // The expanded layout with the stratum held in memory: its first record,
  // the groups' blocks following one another in the order of their event
  // times; null otherwise. A walk may then read each time's block in place
  // (its record_count() records, the candidates after the first
  // candidates_from(), a record with a missing design value not at risk)
  // instead of through next_member.
  const char* stratum_block() const { return reread_ ? nullptr : reader_.first_in_block; }
  // The timed or raw-value layout with the stratum held in memory and every
  // record's row at every event time at hand without running the
  // statements (they compute none, or the kept rows answer every time):
  // the stratum's first record; null otherwise. A walk may then read each
  // time's records in place, the first record_count() of the stratum, and
  // take them through admit_held, from any thread.
  const char* reread_block() const;
  // Record `i` of the stratum (at `record`, in the block) at event time t,
  // the time's candidates after its first `candidates_from` records:
  // whether it is at risk then; if so, it is written into `work` (room for
  // one observation record) as next_member hands it out, and *candidate
  // set. Reads only the walk and the kept rows.
  bool admit_held(const double* record, int32_t i, double t, int32_t candidates_from, double* work,
                  bool* candidate) const;
  // The doubles of a record admit_held writes.
  int32_t admitted_doubles() const { return std::max(layout_.length, layout_.values + columns_); }
  // Before the walk, with rows that the statements compute and no whole
  // walk yet to say whether the kept rows answer every time: makes the
  // runs the walk would make, in its order (event time after time, records
  // in order), as trials, each kept when clean, until one is not or a
  // record would need a third row, or a stratum is read from its file.
  // When every record at risk at every event time then has its row kept,
  // this walk and every later one take the kept rows (reread_block), and
  // no run of the statements counts twice: a trial that is not clean
  // leaves no trace, and the walk makes it as a run of its own.
  void keep_rows_ahead();
  // After every stratum's every event time was walked through next_member.
  void note_whole_walk() { rows_.note_whole_walk(); }
  int32_t record_bytes() const { return reader_.record_bytes; }
  int32_t record_count() const { return entry_.record_number; }
  int32_t candidates_from() const { return candidates_from_; }
  int32_t design_columns() const { return columns_; }

 private:
  template <class RowAt>
  bool admit(const double* record, int32_t i, double t, int32_t candidates_from, double* work, bool* candidate,
             const RowAt& row_at) const;
  // keep_rows_ahead for the current stratum: false when it stopped.
  bool keep_stratum_rows_ahead();

  StepLedger* ledger_;
  DesignRoom* design_;
  PreparedData* data_;
  BayesRun* bayes_run_;
  RiskSetRecord layout_;
  bool reread_;          // timed and raw-value layouts
  bool recompute_;       // raw-value: the design row is computed per time
  bool entry_times_;
  int32_t columns_;      // d, the MODEL design's columns
  TimedDesignRows rows_;  // raw-value: the kept rows, indexed over the strata in list order
  int64_t first_record_ = 0;  // the index of the stratum's first record there
  StratumNode* stratum_ = nullptr;
  bool first_stratum_ = true;
  StratumReader reader_{};
  int32_t groups_left_ = 0;
  TiedGroupEntry entry_{};
  int32_t previous_count_ = 0;   // the previous entry's record count
  int32_t read_ = 0;             // records of the current time read so far
  int32_t candidates_from_ = 0;  // with the count rule: the records after this many
};
