#include "dataprep/per_event_risk_sets.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <functional>

#include "dataprep/observation_program.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "host/status_check.h"

namespace {

// The records of the strata that are not excluded.
int64_t walked_records(const PreparedData* data) {
  int64_t records = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) records += node->record_count;
  return records;
}

}  // namespace

PerEventRiskSets::PerEventRiskSets(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                   BayesRun* bayes_run)
    : ledger_(ledger),
      design_(design),
      data_(data),
      bayes_run_(bayes_run),
      layout_(risk_set_record_layout(settings, design, data)),
      reread_(layout_.kind != kLayoutExpanded),
      recompute_(layout_.kind == kLayoutRawValue),
      entry_times_(settings->time_input_kind != kTimeSingle),
      columns_(design->model.design->column_count),
      rows_(ledger, settings, design, data, recompute_ ? walked_records(data) : 0) {
  assert(layout_.kind == kLayoutExpanded || layout_.kind == kLayoutTimed || layout_.kind == kLayoutRawValue);
  // A re-read record is copied into the observation record, whose work
  // slots hold a whole design row behind its lead values.
  assert(!reread_ || 8 * (int64_t{layout_.values} + columns_) <= data->observation_record_bytes);
  // The statements' variables start missing, whatever an earlier pass or
  // evaluation left in them.
  if (recompute_) check_host_call(prepare_observation_program(settings, design, data));
}

bool PerEventRiskSets::next_stratum() {
  if (!first_stratum_) first_record_ += stratum_->record_count;
  stratum_ = first_stratum_ ? data_->strata_list : stratum_->next();
  first_stratum_ = false;
  while (stratum_ != nullptr && stratum_->excluded) stratum_ = stratum_->next();
  if (stratum_ == nullptr) return false;
  begin_stratum_records(&reader_, data_, bayes_run_, stratum_, layout_);
  begin_tied_groups(data_, bayes_run_, stratum_);
  groups_left_ = stratum_->group_count;
  previous_count_ = 0;
  return true;
}

bool PerEventRiskSets::next_event_time() {
  if (groups_left_ <= 0) return false;
  --groups_left_;
  entry_ = next_tied_group(data_, bayes_run_);
  // A count of 0 or less has no records: the time adds nothing.
  entry_.record_number = std::max(entry_.record_number, 0);
  const int32_t n = entry_.record_number;
  // With one time variable the candidates follow the previous group's
  // closing record; an expanded block from entry times ends with its
  // `exit_count` records of the time.
  candidates_from_ = entry_times_ ? n - entry_.exit_count : previous_count_;
  previous_count_ = n;
  read_ = 0;
  if (reread_) rewind_stratum_records(&reader_, stratum_, n);
  return true;
}

const double* PerEventRiskSets::next_member(bool* candidate) {
  while (read_ < entry_.record_number) {
    const double* record = next_stratum_record(&reader_);
    if (record == nullptr) break;
    ++read_;
    if (!reread_) {
      if (any_missing(record + layout_.values, columns_)) continue;
      *candidate = read_ > candidates_from_;
      return record;
    }
    const auto computed_row = [this](int64_t index, const double* stored, double t, const double* means) {
      return rows_.row_at_time(index, stored, t, means, design_->model.values, data_->design_row_buffer + 1);
    };
    if (admit(record, read_ - 1, entry_.time, candidates_from_, data_->observation_record, candidate, computed_row))
      return data_->observation_record;
  }
  read_ = entry_.record_number;
  return nullptr;
}

void PerEventRiskSets::keep_rows_ahead() {
  if (!recompute_ || !rows_.undecided()) return;
  bool answered = true;
  while (answered && next_stratum()) answered = keep_stratum_rows_ahead();
  // The walk itself starts from the first stratum.
  first_stratum_ = true;
  first_record_ = 0;
  stratum_ = nullptr;
  if (answered) rows_.note_every_time_answered();
}

// The stratum's records at risk at each event time are its first
// record_count() (their number never falls from one time to the next,
// the times falling), those with entry times only while the time is above
// the entry. So record i is at risk from the first time whose count
// exceeds i to the last above its entry, and needs a row at the first of
// them, then at the first below the lowest time its row is kept for, and
// so on. The records' next times wait in a heap ordered by time, then by
// record, which hands out the runs in the walk's order.
bool PerEventRiskSets::keep_stratum_rows_ahead() {
  if (records_from_file(reader_)) return false;
  const int32_t groups = stratum_->group_count;
  if (groups <= 0) return true;
  const int64_t records = stratum_->record_count;
  const double bytes = groups * (sizeof(double) + sizeof(int32_t)) + records * (sizeof(int32_t) + sizeof(uint64_t));
  if (bytes > INT32_MAX) return false;
  auto* memory = static_cast<char*>(pool_alloc(ledger_->group_pool, static_cast<int32_t>(bytes), kPoolMayFail));
  if (memory == nullptr) return false;
  auto* times = reinterpret_cast<double*>(memory);
  auto* heap = reinterpret_cast<uint64_t*>(times + groups);
  auto* counts = reinterpret_cast<int32_t*>(heap + records);
  auto* ends = counts + groups;
  for (int32_t g = 0; next_event_time(); ++g) {
    times[g] = entry_.time;
    counts[g] = static_cast<int32_t>(std::min<int64_t>(entry_.record_number, records));
  }
  const auto record_at = [this](int64_t i) {
    return reinterpret_cast<const double*>(reader_.first_in_block + i * reader_.record_bytes);
  };
  const auto place = [](int64_t g, int64_t i) { return static_cast<uint64_t>(g) << 32 | static_cast<uint64_t>(i); };
  const auto earliest_on_top = std::greater<uint64_t>();
  int64_t queued = 0;
  for (int32_t i = 0; i < counts[groups - 1]; ++i) {
    const int32_t first = static_cast<int32_t>(std::upper_bound(counts, counts + groups, i) - counts);
    const double entry = entry_times_ ? record_at(i)[layout_.entry_time] : 0;
    ends[i] =
        entry_times_
            ? static_cast<int32_t>(
                  std::partition_point(times + first, times + groups, [entry](double t) { return entry < t; }) - times)
            : groups;
    if (first < ends[i]) heap[queued++] = place(first, i);
  }
  std::make_heap(heap, heap + queued, earliest_on_top);
  bool kept_all = true;
  while (kept_all && queued > 0) {
    std::pop_heap(heap, heap + queued, earliest_on_top);
    const uint64_t next = heap[--queued];
    const auto g = static_cast<int32_t>(next >> 32);
    const auto i = static_cast<int32_t>(next & 0xffffffffu);
    double low = 0;
    kept_all = rows_.keep_row_by_trial(first_record_ + i, record_at(i) + layout_.values, times[g],
                                       stratum_->design_means, design_->model.values, &low);
    const auto after = static_cast<int32_t>(
        std::partition_point(times + g + 1, times + ends[i], [low](double t) { return !(t < low); }) - times);
    if (kept_all && after < ends[i]) {
      heap[queued++] = place(after, i);
      std::push_heap(heap, heap + queued, earliest_on_top);
    }
  }
  pool_free(ledger_->group_pool, memory);
  return kept_all;
}

const char* PerEventRiskSets::reread_block() const {
  if (!reread_ || records_from_file(reader_) || (recompute_ && !rows_.answer_every_time())) return nullptr;
  return reader_.first_in_block;
}

bool PerEventRiskSets::admit_held(const double* record, int32_t i, double t, int32_t candidates_from, double* work,
                                  bool* candidate) const {
  const auto kept_row = [this](int64_t index, const double*, double time, const double*) {
    const double* kept = rows_.kept_row(index, time);
    assert(kept != nullptr);
    return kept;
  };
  return admit(record, i, t, candidates_from, work, candidate, kept_row);
}

// Record i of the stratum (at `record`, which may be `work`) at the event
// time t: at risk when it entered before t; its lead values copied into
// `work` and, when the statements compute the design row, the row that
// `row_at(index, stored values, t, means)` gives (centred) in place of the
// stored values, else the stored row; complete; then centred by the
// stratum's means, which the preparation subtracts from the rows it stores
// centred.
template <class RowAt>
bool PerEventRiskSets::admit(const double* record, int32_t i, double t, int32_t candidates_from, double* work,
                             bool* candidate, const RowAt& row_at) const {
  if (entry_times_ && !(record[layout_.entry_time] < t)) return false;
  const double* means = stratum_->design_means;
  const int32_t copied = recompute_ ? layout_.values : layout_.length;
  if (record != work) std::memcpy(work, record, 8 * static_cast<size_t>(copied));
  if (recompute_) {
    const double* row = row_at(first_record_ + i, record + layout_.values, t, means);
    std::memcpy(work + layout_.values, row, 8 * static_cast<size_t>(columns_));
  }
  if (any_missing(work + layout_.values, columns_)) return false;
  if (recompute_)
    centre_offset(layout_, columns_, means, work);
  else
    centre_record(layout_, columns_, means, work);
  *candidate = entry_times_ ? record[layout_.exit_time] == t : i >= candidates_from;
  return true;
}
