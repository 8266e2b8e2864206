#include "dataprep/per_event_risk_sets.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dataprep/observation_program.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"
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

PerEventRiskSets::PerEventRiskSets(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run)
    : design_(design), data_(data), bayes_run_(bayes_run), layout_(risk_set_record_layout(settings, design, data)), reread_(layout_.kind != kLayoutExpanded),
      recompute_(layout_.kind == kLayoutRawValue), entry_times_(settings->time_input_kind != kTimeSingle),
      columns_(design->model.design->column_count), rows_(ledger, settings, design, data, recompute_ ? walked_records(data) : 0) {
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
