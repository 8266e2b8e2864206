// The design rows that programming statements compute from the time, kept
// from one event time to the next while the statements give the same row.
//
// When the statements read the time only by comparing it with other values
// (host_follow_program_time), a run at event time t also says over which
// closed interval of times it would give the same results. A record's row
// is then kept with that interval, and a later event time inside it takes
// the kept row instead of running the statements again: a covariate that
// switches at a value runs once on each side of it. The row is the one a
// run at that time gives, so the model is the same. A run that failed or
// gave a missing value keeps nothing, so that it is made, reported and
// counted again at every time, as without keeping.
//
// The slots (two entries per record, each two bounds and a row) come once
// per BY group from the group pool and are shared by every pass over the
// group's records, so the statements run once per change of a row in the
// whole fit, not once per pass: a covariate that switches once keeps both
// of its rows. Once a walk of every event time has kept every row it
// computed and replaced none, the kept rows answer every later walk
// without running the statements, so that the walk can be shared among
// threads (event_time_chunks.h). Trials of the runs that the group's first
// walk would make can say so before it (keep_row_by_trial), so that the
// first walk is shared among threads too. Such statements have their risk sets read again
// at every event time (risk_set_layout_choice.h), one record per
// observation, rather than written out per event time. Without the memory, or when the statements read
// the time in any other way, every row is computed at its time.
#pragma once

#include <cstdint>

struct DesignRoom;
struct PreparedData;
struct StepLedger;
struct StepSettings;

// Whether the statements read the time only by comparing it, so that rows
// are kept. A failed host call ends the step.
bool program_time_followed(StepSettings* settings, PreparedData* data);

class TimedDesignRows {
 public:
  // Slots for `records` records, indexed 0 to records - 1: the group's,
  // made by the first pass that asks and kept for the later ones.
  TimedDesignRows(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, int64_t records);

  // The design row of the stored observation of record `index` at `time`,
  // centred by `means` (a missing value stays missing): the kept row, or
  // the statements' run at `time` (values as compute_row_at_time leaves
  // them in `values`), centred once when it is computed. Valid until the
  // next call for the same record.
  const double* row_at_time(int64_t index, const double* stored, double time, const double* means, double* values,
                            double* scratch);
  // The kept row of record `index` at `time`, centred; null when none is
  // kept for it. Reads only, so any thread may call it while no thread
  // calls row_at_time.
  const double* kept_row(int64_t index, double time) const;

  // Before the group's first whole walk: a row kept for record `index` at
  // `time` without a run of the statements that counts: the kept row, else
  // a clean trial's (try_row_at_time) in an entry that keeps none; *low is
  // the lowest time it is kept for. False, keeping nothing new, when both
  // entries keep other rows or the trial is not clean: the walk then makes
  // that run and reports it as it always has.
  bool keep_row_by_trial(int64_t index, const double* stored, double time, const double* means, double* values,
                         double* low);
  // Whether no whole walk has said yet whether the kept rows answer every
  // time (note_whole_walk), and there are slots to keep rows in.
  bool undecided() const;
  // Trials have kept a row for every record at risk at every event time:
  // the kept rows answer every walk from now on.
  void note_every_time_answered();

  // Called after a walk has asked for the row of every record at risk at
  // every event time of every stratum: the group's first such walk notes
  // whether every row it was given is kept still.
  void note_whole_walk();
  // Whether the group's first whole walk noted so: kept_row then answers
  // for every record at risk at every event time.
  bool answer_every_time() const;

 private:
  static constexpr int32_t kEntriesPerRecord = 2;
  double* entry_of(int64_t index, int32_t e) const { return slots_ + (index * kEntriesPerRecord + e) * entry_doubles_; }
  // The entry of record `index` whose times hold `time`; null when none.
  double* entry_for(int64_t index, double time) const;
  static bool keeps_none(const double* entry) { return entry[0] > entry[1]; }
  // Makes every kept row of records [first, first + count) unknown.
  void forget(int64_t first, int64_t count);
  void lose_a_kept_row();

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  int32_t columns_ = 0;        // the design row's columns
  int32_t entry_doubles_ = 0;  // doubles per entry: the two bounds, then the row
  double* slots_ = nullptr;
  // Every row handed out so far was kept, and no kept row was replaced.
  bool all_kept_ = true;
};
