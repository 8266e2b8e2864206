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
// The slots (two bounds and one row per record) come once per BY group
// from the group pool and are shared by every pass over the group's
// records, so the statements run once per change of a row in the whole
// fit, not once per pass. Such statements have their risk sets read again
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

 private:
  // Makes every kept row of records [first, first + count) unknown.
  void forget(int64_t first, int64_t count);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  int32_t columns_ = 0;     // the design row's columns
  int32_t stride_ = 0;      // doubles per record: the two bounds, then the row
  double* slots_ = nullptr;
};
