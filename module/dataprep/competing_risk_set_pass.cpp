// The per-stratum pass of the EVENTCODE= model (the subdistribution
// hazard of one cause among competing causes). It does what the default
// pass does (validation, design rows, tie codes, tied-group entries,
// stratum statistics) with these differences:
//   - each valid record is an event of the cause (class 1: its status is
//     the EVENTCODE= value, or no censoring values were given), censored
//     (class 0: its status is a censoring value) or a competing event
//     (class -3: any other status); the competing values are collected
//     for the model information;
//   - the status codes: -1 and 1 an event (1 the last record of its time),
//     0 and 2 censored, -3 and 3 a competing event, where 2 and 3 mark the
//     last record of a time with an event of the cause: a positive code
//     closes the time's tied group;
//   - the records keep their times and an uncentred design row, and carry
//     last the censoring weight G of their time: the censoring survival
//     (Kaplan-Meier, or its cumulative-hazard form) of the stratum at the
//     largest censoring time not after the record's time, censorings at
//     that time included, 1 before the first;
//   - under COVS(AGGREGATE) the records begin with the subject's ID
//     values, and with entry times only the last record of a subject can
//     count as its censoring.
// The records go through `scratch_file` while the censoring times are not
// known, then into `risk_record_file` with their G.
#include <algorithm>
#include <cstring>
#include <optional>

#include "dataprep/group_arrays.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/id_values.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_pass.h"
#include "dataprep/special_passes.h"
#include "design/levels/balanced_tree.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/event_time_table.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/status_check.h"

namespace {

// A censored record that ends its subject (COVS(AGGREGATE) with entry times).
constexpr double kClassSubjectCensored = 4;
// A tree node of the competing values: the header, then the value.
struct CompetingValueNode {
  TreeNode header;
  double value;
};
// Compares the value as a double: missing values first, by kind.
constexpr int32_t kDoubleKey = -1;

class CompetingRiskSetPass {
 public:
  CompetingRiskSetPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                       InferenceResults* inference, OutputSetup* output, StratumNode* node, int32_t flags);
  ~CompetingRiskSetPass();
  int32_t run(double offset);

 private:
  bool allocate();
  void note_competing_value(double value);
  void make_record(const double* observation, const AcceptedObservation& obs, double* out) const;
  void settle_pending(const double* next_time, GroupFileWriter& records, GroupFileWriter& entries);
  void mark_subjects_last_censorings();
  bool build_censoring_times();
  void copy_with_weights();

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  InferenceResults* inference_;
  StratumNode* node_;
  RiskSetRecord layout_;
  PassContext pass_{};
  GroupArrays arrays_;
  double* buffers_ = nullptr;     // the observation read, the next and the pending record
  double* read_ = nullptr;
  double* next_ = nullptr;
  double* pending_ = nullptr;
  EventTimeWorkRecord* work_ = nullptr;  // per record: time, class, FREQ, WEIGHT, entry time
  char* ids_ = nullptr;                  // per record its ID values, for the subject marking
  CensoringTime* censoring_ = nullptr;
  bool has_pending_ = false;
  double pending_time_ = 0;
  double pending_class_ = 0;
  bool event_in_time_ = false;  // an earlier record of the pending time is an event
  int32_t accepted_ = 0;
  int32_t written_ = 0;
  int32_t group_count_ = 0;
  bool subject_marking_;
};

CompetingRiskSetPass::CompetingRiskSetPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                           PreparedData* data, InferenceResults* inference, OutputSetup* output,
                                           StratumNode* node, int32_t flags)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      inference_(inference),
      node_(node),
      layout_(risk_set_record_layout(settings, design, data)),
      arrays_(ledger) {
  subject_marking_ = settings->time_input_kind != kTimeSingle && (settings->cov_kind & kCovarianceAggregated) != 0;
  const int32_t record_doubles = std::max(data->record_bytes / 8, layout_.length);
  const int32_t doubles = 3 * record_doubles + stratum_pass_work_doubles(design);
  buffers_ = static_cast<double*>(pool_alloc(ledger->work_pool, step_allocation_size(doubles, 8), kPoolZeroed));
  pass_ = stratum_pass_context(ledger, settings, design, data, output, node, flags,
                               buffers_ != nullptr ? buffers_ + 3 * record_doubles : nullptr);
  if (buffers_ == nullptr) return;
  read_ = buffers_;
  next_ = buffers_ + record_doubles;
  pending_ = buffers_ + 2 * record_doubles;
}

CompetingRiskSetPass::~CompetingRiskSetPass() {
  if (buffers_ != nullptr) pool_free(ledger_->work_pool, buffers_);
  if (work_ != nullptr) pool_free(ledger_->group_pool, work_);
  if (ids_ != nullptr) pool_free(ledger_->group_pool, ids_);
}

bool CompetingRiskSetPass::allocate() {
  const double n = node_->obs_read;
  const char* name = "the censoring weights of EVENTCODE=";
  work_ = arrays_.make<EventTimeWorkRecord>(n, name);
  if (subject_marking_) ids_ = arrays_.make<char>(n * settings_->id_value_bytes, name);
  return buffers_ != nullptr && !arrays_.failed();
}

// The distinct competing values of the BY group, each once.
void CompetingRiskSetPass::note_competing_value(double value) {
  auto* node =
      static_cast<CompetingValueNode*>(pool_alloc(ledger_->group_pool, sizeof(CompetingValueNode), kPoolZeroed));
  if (node == nullptr) end_step_without_memory("the competing values of EVENTCODE=");
  node->value = value;
  auto** root = reinterpret_cast<TreeNode**>(&data_->competing_values);
  TreeNode* kept = ztrebld(root, &node->header, kDoubleKey, offsetof(CompetingValueNode, value), nullptr);
  if (kept == &node->header)
    ++data_->competing_value_count;
  else if (kept != nullptr)
    pool_free(ledger_->group_pool, node);
}

// The record's values: the ID values, the times, the lead values (the
// status code is set when the record is settled), then the design row, or
// the stored values from which readers compute it at each time.
void CompetingRiskSetPass::make_record(const double* observation, const AcceptedObservation& obs, double* out) const {
  if (layout_.subject_key >= 0)
    std::memcpy(out + layout_.subject_key, observation + 1, static_cast<size_t>(settings_->id_value_bytes));
  out[layout_.exit_time] = obs.time;
  if (layout_.entry_time >= 0) out[layout_.entry_time] = obs.entry_time;
  out[layout_.status] = 0;
  if (layout_.freq >= 0) out[layout_.freq] = obs.freq;
  if (layout_.weight >= 0) out[layout_.weight] = obs.weight;
  if (layout_.offset >= 0) out[layout_.offset] = obs.offset;
  const double* values = layout_.stored_values ? observation + first_model_slot(data_) : obs.row;
  std::memcpy(out + layout_.values, values, 8 * static_cast<size_t>(layout_.value_count));
  out[layout_.censoring_weight] = 1.0;
}

// The pending record's code, now that the next record's time is known
// (null after the last record): the last record of a time with an event
// closes the time's tied group.
void CompetingRiskSetPass::settle_pending(const double* next_time, GroupFileWriter& records,
                                          GroupFileWriter& entries) {
  double code = pending_class_;
  if (next_time == nullptr || pending_time_ > *next_time) {
    if (pending_class_ == kCompetingClassEvent)
      code = kRecordClosingEvent;
    else if (event_in_time_)
      code = pending_class_ == kCompetingClassCensored ? kRecordClosingCensored : kRecordCompetingEvent;
    event_in_time_ = false;
  } else if (pending_class_ == kCompetingClassEvent) {
    code = kRecordTiedEvent;
    event_in_time_ = true;
  }
  pending_[layout_.status] = code;
  records.write(pending_, 8 * static_cast<int64_t>(layout_.length));
  ++written_;
  if (code <= 0) return;
  const TiedGroupEntry entry{pending_time_, written_, 0, 0, 0};
  entries.write(&entry, sizeof entry);
  ++group_count_;
}

// With entry times under COVS(AGGREGATE) a subject is censored only by its
// last record: the latest record of each subject, when censored, becomes
// the censoring of the subject, and its other censored records do not
// count as censorings.
void CompetingRiskSetPass::mark_subjects_last_censorings() {
  const int32_t n = written_;
  auto* order = arrays_.make<int32_t>(n, "the subjects of EVENTCODE=");
  if (order == nullptr) return;
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  const int64_t bytes = settings_->id_value_bytes;
  const char* ids = ids_;
  const StepSettings* settings = settings_;
  const EventTimeWorkRecord* work = work_;
  std::sort(order, order + n, [&](int32_t a, int32_t b) {
    const int32_t c = compare_id_values(settings, ids + a * bytes, ids + b * bytes);
    if (c != 0) return c < 0;
    if (work[a].time != work[b].time) return work[a].time > work[b].time;
    return a < b;
  });
  uint8_t* finals = arrays_.make<uint8_t>(n, "the subjects of EVENTCODE=");
  for (int32_t k = 0; k < n && finals != nullptr; ++k) {
    const int32_t i = order[k];
    const bool latest = k == 0 || compare_id_values(settings, ids + order[k - 1] * bytes, ids + i * bytes) != 0;
    if (latest && work_[i].status == kCompetingClassCensored) {
      work_[i].status = kClassSubjectCensored;
      finals[i] = 1;
    }
  }
  node_->final_censorings = finals;
  pool_free(ledger_->group_pool, order);
}

bool CompetingRiskSetPass::build_censoring_times() {
  censoring_ = arrays_.make<CensoringTime>(written_, "the censoring weights of EVENTCODE=");
  if (censoring_ == nullptr) return false;
  const double chosen = subject_marking_ ? kClassSubjectCensored : kCompetingClassCensored;
  const int32_t k = inference_->event_time_table->build_hook(ledger_, settings_, work_, written_, chosen, censoring_);
  if (k < 0) return false;
  node_->event_time_count = k;
  node_->censoring_times = censoring_;
  return true;
}

// Every record gets the censoring survival at the largest censoring time
// not after its own time: both run in descending time, so one merge
// serves the stratum.
void CompetingRiskSetPass::copy_with_weights() {
  const int64_t bytes = 8 * static_cast<int64_t>(layout_.length);
  rewind_group_file(data_->scratch_file);
  GroupFileReader scratch(ledger_->work_pool, data_->scratch_file, bytes * written_);
  seek_group_file(data_->risk_record_file, node_->record_offset);
  GroupFileWriter records(ledger_->work_pool, data_->risk_record_file, node_->record_offset);
  int32_t next_time = node_->event_time_count - 1;
  for (int32_t i = 0; i < written_; ++i) {
    scratch.read(pending_, bytes);
    const double t = pending_[layout_.exit_time];
    while (next_time >= 0 && censoring_[next_time].time > t) --next_time;
    pending_[layout_.censoring_weight] = next_time >= 0 ? censoring_[next_time].survival : 1.0;
    records.write(pending_, bytes);
  }
  records.finish();
}

int32_t CompetingRiskSetPass::run(double offset) {
  if (!allocate()) {
    if (buffers_ == nullptr) host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "risk-set pass buffers");
    raise_completion_code(ledger_, kCodeGroupMemory);
    return 1;
  }
  if (settings_->has_program_statements) check_host_call(prepare_observation_program(settings_, design_, data_));
  seek_group_file(data_->sorted_obs_file, offset);
  empty_group_file(data_->scratch_file);
  node_->largest_time = 0;
  reset_stratum_statistics(pass_);
  data_->design_row_buffer[0] = 1.0;

  GroupFileReader observations(ledger_->work_pool, data_->sorted_obs_file,
                               static_cast<int64_t>(node_->obs_read) * data_->record_bytes);
  GroupFileWriter records(ledger_->work_pool, data_->scratch_file, 0);
  seek_group_file(data_->tied_group_file, node_->group_offset);
  GroupFileWriter entries(ledger_->work_pool, data_->tied_group_file, node_->group_offset);
  const double* lead = read_ + data_->time_slot + data_->time_count;
  for (int32_t k = 0; k < node_->obs_read; ++k) {
    observations.read(read_, data_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass_, read_, &obs)) continue;
    const double cls = competing_status_class(settings_, lead[0]);
    // The stratum's event counts are those of the cause.
    obs.event = cls == kCompetingClassEvent;
    if (cls == kCompetingClassCompeting) {
      node_->competing_freq += obs.freq;
      note_competing_value(lead[0]);
    }
    add_observation_statistics(pass_, obs);
    const int32_t index = accepted_++;
    work_[index] = EventTimeWorkRecord{obs.time, cls, obs.freq, obs.weight, obs.entry_time};
    if (ids_ != nullptr)
      std::memcpy(ids_ + static_cast<int64_t>(index) * settings_->id_value_bytes, read_ + 1,
                  static_cast<size_t>(settings_->id_value_bytes));
    make_record(read_, obs, next_);
    if (has_pending_) settle_pending(&obs.time, records, entries);
    std::swap(next_, pending_);
    has_pending_ = true;
    pending_time_ = obs.time;
    pending_class_ = cls;
  }
  if (has_pending_) settle_pending(nullptr, records, entries);
  records.finish();
  entries.finish();
  finish_stratum_statistics(pass_);
  node_->record_count = written_;
  node_->group_count = group_count_;
  if (written_ == 0) return 0;
  if (!tied_event_freqs_fit(pass_)) return 1;
  data_->weight_factor = stratum_weight_factor(settings_, node_);
  if (subject_marking_) mark_subjects_last_censorings();
  if (arrays_.failed() || !build_censoring_times()) return 1;
  copy_with_weights();
  empty_group_file(data_->scratch_file);
  return 0;
}

}  // namespace

int32_t run_competing_risk_set_pass(ProcedureState* state, HostPool*, StratumNode* node, double offset,
                                    int32_t flags) {
  CompetingRiskSetPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->inference,
                            &state->output, node, flags);
  return pass.run(offset);
}

double competing_status_class(const StepSettings* settings, double status) {
  if (settings->censor_value_count == 0) return kCompetingClassEvent;
  for (int32_t c = 0; c < settings->censor_value_count; ++c)
    if (status == settings->censor_values[c]) return kCompetingClassCensored;
  return status == settings->event_code ? kCompetingClassEvent : kCompetingClassCompeting;
}

bool list_competing_values(StepLedger* ledger, PreparedData* data) {
  const int32_t count = data->competing_value_count;
  if (count == 0) return true;
  GroupArrays arrays(ledger);
  data->competing_value_list = arrays.make<double>(count, "the competing values of EVENTCODE=");
  if (data->competing_value_list == nullptr) return false;
  int32_t k = 0;
  for (TreeNode* n = ZTREORD(data->competing_values); n != nullptr; n = ZTREORD(data->competing_values))
    if (k < count) data->competing_value_list[k++] = reinterpret_cast<const CompetingValueNode*>(n)->value;
  return true;
}
