/*
 * Keeps a centred design row together with the closed time interval it holds for, so that the
 * statements run again only for a time outside the kept intervals. The constructor takes or makes
 * the slots in PreparedData; row_at_time and keep_row_by_trial fill them, and kept_row only reads.
 * Null slots_ means that nothing is kept. The group's flag timed_rows_answer_every_time is 0 while
 * undecided, 1 once the kept rows answer every time, and -1 once they may not.
 */
#include "dataprep/timed_design_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dataprep/observation_program.h"
#include "dataprep/risk_set_records.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/status_check.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Pool blocks are sized in 32-bit counts.
constexpr int64_t kLargestSlotBytes = 2147483647;

}  // namespace

bool program_time_followed(StepSettings* settings, PreparedData* data) {
  if (data->time_value_address == nullptr) return false;
  int32_t follows = 0;
  check_host_call(host_follow_program_time(&settings->program_workspace, data->time_value_address, &follows));
  return follows != 0;
}

TimedDesignRows::TimedDesignRows(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                 int64_t records)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      columns_(design->model.design->column_count),
      entry_doubles_(2 + columns_) {
  if (records <= 0 || !program_time_followed(settings, data)) return;
  if (data->timed_row_slots == nullptr || data->timed_row_records < records) {
    // With 5 columns an entry takes 7 doubles and a record 2 * 7 * 8 = 112 bytes, so at most
    // 19173961 records fit the 32-bit size; beyond that slots_ stays null and rows are computed at
    // each time.
    const int64_t bytes = 8 * records * kEntriesPerRecord * entry_doubles_;
    if (bytes > kLargestSlotBytes) return;
    auto* slots = static_cast<double*>(pool_alloc(ledger->group_pool, static_cast<int32_t>(bytes), kPoolMayFail));
    if (slots == nullptr) return;
    // The old block goes back only once the larger one is there, so a failed allocation leaves
    // `data` with a block and a record count that still agree.
    if (data->timed_row_slots != nullptr) pool_free(ledger->group_pool, data->timed_row_slots);
    data->timed_row_slots = slots;
    data->timed_row_records = records;
    data->timed_rows_answer_every_time = 0;
    slots_ = slots;
    forget(0, records);
    return;
  }
  slots_ = data->timed_row_slots;
}

void TimedDesignRows::forget(int64_t first, int64_t count) {
  if (slots_ == nullptr) return;
  for (int64_t k = first; k < first + count; ++k)
    for (int32_t e = 0; e < kEntriesPerRecord; ++e) {
      double* entry = entry_of(k, e);
      // The inverted interval marks an entry empty: it holds no time, and keeps_none tests for it.
      // The row behind it is left as it was.
      entry[0] = kInfinity;
      entry[1] = -kInfinity;
    }
}

double* TimedDesignRows::entry_for(int64_t index, double time) const {
  if (slots_ == nullptr) return nullptr;
  for (int32_t e = 0; e < kEntriesPerRecord; ++e) {
    double* entry = entry_of(index, e);
    if (entry[0] <= time && time <= entry[1]) return entry;
  }
  return nullptr;
}

const double* TimedDesignRows::kept_row(int64_t index, double time) const {
  const double* entry = entry_for(index, time);
  return entry != nullptr ? entry + 2 : nullptr;
}

const double* TimedDesignRows::row_at_time(int64_t index, const double* stored, double time, const double* means,
                                           double* values, double* scratch) {
  if (slots_ == nullptr) {
    compute_row_at_time(ledger_, settings_, design_, data_, stored, time, values, scratch);
    centre_row(columns_, means, scratch);
    return scratch;
  }
  // A kept row comes back centred by the means of the call that computed it, so calls that share
  // slots must pass the same means.
  if (const double* kept = kept_row(index, time)) return kept;
  // The row goes into an entry that keeps none, else in place of the kept
  // row whose times lie farthest from this one.
  const auto distance = [time](const double* entry) {
    // For an entry kept over [2, 5], time 9 gives max(2 - 9, 9 - 5) = 4 and time 1 gives 1; an
    // empty entry gives -1.
    return keeps_none(entry) ? -1.0 : std::max(entry[0] - time, time - entry[1]);
  };
  double* slot = entry_of(index, 0);
  for (int32_t e = 1; e < kEntriesPerRecord; ++e) {
    double* other = entry_of(index, e);
    if (distance(slot) >= 0 && (distance(other) < 0 || distance(other) > distance(slot))) slot = other;
  }
  if (distance(slot) >= 0) lose_a_kept_row();
  double* row = slot + 2;
  // The run overwrites the row in place, so the old bounds must go first: they would otherwise
  // vouch for values that are no longer there.
  slot[0] = kInfinity;
  slot[1] = -kInfinity;
  const bool ran = compute_row_at_time(ledger_, settings_, design_, data_, stored, time, values, row);
  centre_row(columns_, means, row);
  // After a failed run the window stays inverted and the test below fails: the caller still gets
  // the row, but the entry remains empty.
  double window[2] = {kInfinity, -kInfinity};
  if (ran) check_host_call(host_program_time_window(&settings_->program_workspace, window));
  if (window[0] <= time && time <= window[1]) {
    slot[0] = window[0];
    slot[1] = window[1];
  } else {
    lose_a_kept_row();
  }
  return row;
}

bool TimedDesignRows::keep_row_by_trial(int64_t index, const double* stored, double time, const double* means,
                                        double* values, double* low) {
  if (slots_ == nullptr) return false;
  if (const double* kept = entry_for(index, time)) {
    *low = kept[0];
    return true;
  }
  double* free_entry = nullptr;
  for (int32_t e = 0; e < kEntriesPerRecord && free_entry == nullptr; ++e)
    if (keeps_none(entry_of(index, e))) free_entry = entry_of(index, e);
  if (free_entry == nullptr) return false;
  double* row = free_entry + 2;
  // A refused trial may have written into the row, yet the bounds are still inverted, so the entry
  // goes on counting as empty.
  if (!try_row_at_time(settings_, design_, data_, stored, time, values, row)) return false;
  centre_row(columns_, means, row);
  double window[2] = {kInfinity, -kInfinity};
  check_host_call(host_program_time_window(&settings_->program_workspace, window));
  // A clean trial's window holds its time.
  free_entry[0] = window[0];
  free_entry[1] = window[1];
  *low = window[0];
  return true;
}

bool TimedDesignRows::undecided() const { return slots_ != nullptr && data_->timed_rows_answer_every_time == 0; }

void TimedDesignRows::note_every_time_answered() {
  if (undecided()) data_->timed_rows_answer_every_time = 1;
}

// A row is not kept, or a kept one is replaced: the kept rows may no
// longer answer every time, from now on.
void TimedDesignRows::lose_a_kept_row() {
  all_kept_ = false;
  // At 0 the flag stays as it is: note_whole_walk turns the loss into -1 through all_kept_.
  if (data_->timed_rows_answer_every_time == 1) data_->timed_rows_answer_every_time = -1;
}

void TimedDesignRows::note_whole_walk() {
  if (slots_ != nullptr && data_->timed_rows_answer_every_time == 0)
    data_->timed_rows_answer_every_time = all_kept_ ? 1 : -1;
}

bool TimedDesignRows::answer_every_time() const {
  return slots_ != nullptr && data_->timed_rows_answer_every_time == 1;
}
