// The paired layout of counting-process input (the FAST option): every
// valid observation (entry, exit] becomes two plain records, an exit record
// at its exit time and an entry record (status -9) at its entry time.
// Sorted together by descending time, and at equal times entries before
// censored exits before events, they let an evaluator that only adds
// records as it reads them keep the risk sets: an entry record takes its
// observation out again, so the risk set of an event time t holds exactly
// the observations with entry < t <= exit.
//
// Phase 1 validates the stratum's observations (in arrival order) as the
// default pass does and writes two work records per observation to
// `scratch_file`: the time the record sorts by, then the plain record
// (status, FREQ, WEIGHT, OFFSET, the d design values, uncentred). Phase 2
// sorts them (time descending, status ascending) into a file the sort
// makes, and writes the final records from there: centred, the WEIGHT
// rescaled, and an event followed by a record of its time coded -1, so
// that the last event of a time (code 1) closes its tied group. The
// running numbers of the closing records, the sizes of the groups and,
// under ATRISK, the number at risk at each event time (exits read less
// entries read) come out of the same walk.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/random_levels.h"
#include "dataprep/risk_set_pass.h"
#include "dataprep/special_passes.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "host/host_sort.h"
#include "host/pools.h"

namespace {

class PairedRecordPass {
 public:
  PairedRecordPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node, int32_t flags);
  ~PairedRecordPass();
  int32_t run(double offset);

 private:
  int64_t work_bytes() const { return 8 * (1 + static_cast<int64_t>(layout_.length)); }
  void write_work_record(double time, int32_t code, const AcceptedObservation& obs);
  UtilityHandle sort_work_records();
  void write_final_records(UtilityHandle sorted);
  void settle(double* waiting, const double* next);

  PassContext pass_{};
  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  StratumNode* node_;
  RiskSetRecord layout_;  // the plain record of the final records
  double* buffers_ = nullptr;
  double* read_ = nullptr;
  double* waiting_ = nullptr;
  double* next_ = nullptr;
  // The walk of phase 2.
  int32_t written_ = 0;
  int32_t group_count_ = 0;
  double at_risk_ = 0;
  double event_freq_ = 0;
  int64_t group_events_ = 0;
};

PairedRecordPass::PairedRecordPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node, int32_t flags)
    : ledger_(ledger), settings_(settings), design_(design), data_(data), node_(node), layout_(risk_set_record_layout(settings, design, data, kLayoutPlain)) {
  // The observation read, then two work records (the one waiting to be
  // settled and the next), then the pass's own work.
  const int32_t observation_doubles = data->record_bytes / 8;
  const int32_t work_doubles = 1 + layout_.length;
  const int32_t doubles = observation_doubles + 2 * work_doubles + stratum_pass_work_doubles(design);
  buffers_ = static_cast<double*>(pool_alloc(ledger->work_pool, 8 * doubles, kPoolPlain));
  double* pass_work = buffers_ != nullptr ? buffers_ + observation_doubles + 2 * work_doubles : nullptr;
  pass_ = stratum_pass_context(ledger, settings, design, data, output, node, flags, pass_work);
  if (buffers_ == nullptr) return;
  read_ = buffers_;
  waiting_ = buffers_ + observation_doubles;
  next_ = waiting_ + work_doubles;
}

PairedRecordPass::~PairedRecordPass() {
  if (buffers_ != nullptr) pool_free(ledger_->work_pool, buffers_);
}

// A work record: the time it sorts by, then the plain record uncentred.
void PairedRecordPass::write_work_record(double time, int32_t code, const AcceptedObservation& obs) {
  double* work = next_;
  work[0] = time;
  double* record = work + 1;
  record[layout_.status] = code;
  if (layout_.freq >= 0) record[layout_.freq] = obs.freq;
  if (layout_.weight >= 0) record[layout_.weight] = obs.weight;
  if (layout_.offset >= 0) record[layout_.offset] = obs.offset;
  if (layout_.random_level >= 0) record[layout_.random_level] = obs.random_level;
  std::memcpy(record + layout_.values, obs.row, 8 * static_cast<size_t>(layout_.value_count));
  write_group_file(data_->scratch_file, work, work_bytes());
}

// Time descending, then status ascending: entries (-9), censored exits (0),
// events (1). The sort makes its output file and hands it back rewound.
UtilityHandle PairedRecordPass::sort_work_records() {
  const SortKey keys[2] = {{0, 8, kSortKeyDouble, kSortDescending, 0}, {8, 8, kSortKeyDouble, kSortAscending, 0}};
  SortSource source{data_->scratch_file, static_cast<int32_t>(work_bytes()), node_->record_count, nullptr};
  SortRequest request = default_sort_request(&source, keys, 2);
  check_stratum_sort(run_host_sort(&request));
  return request.output;
}

// Writes the waiting record once the next one (null after the last) is
// known: an event followed by a record of its time is coded -1; the last
// event of a time closes its tied group.
void PairedRecordPass::settle(double* waiting, const double* next) {
  double* record = waiting + 1;
  int32_t code = record_status(layout_, record);
  if (code == kRecordClosingEvent && next != nullptr && next[0] == waiting[0]) {
    code = kRecordTiedEvent;
    record[layout_.status] = code;
  }
  write_group_file(data_->risk_record_file, record, 8 * static_cast<int64_t>(layout_.length));
  ++written_;
  const double freq = record_freq(layout_, record);
  at_risk_ += code == kRecordEntry ? -freq : freq;
  if (std::abs(code) == kRecordClosingEvent) {
    event_freq_ += freq;
    ++group_events_;
  }
  if (code != kRecordClosingEvent) return;
  const TiedGroupEntry entry{waiting[0], written_, 0, 0, 0};
  write_group_file(data_->tied_group_file, &entry, sizeof entry);
  ++group_count_;
  data_->max_tied_events = std::max(data_->max_tied_events, group_events_);
  if (settings_->atrisk) {
    const AtRiskRow row{waiting[0], at_risk_, event_freq_};
    write_group_file(data_->at_risk_file, &row, sizeof row);
  }
  event_freq_ = 0;
  group_events_ = 0;
}

void PairedRecordPass::write_final_records(UtilityHandle sorted) {
  seek_group_file(sorted, 0);
  seek_group_file(data_->risk_record_file, node_->record_offset);
  for (int32_t k = 0; k < node_->record_count; ++k) {
    read_group_file(sorted, next_, work_bytes());
    double* record = next_ + 1;
    centre_record(layout_, layout_.value_count, node_->design_means, record);
    if (layout_.weight >= 0) record[layout_.weight] *= data_->weight_factor;
    if (k > 0) settle(waiting_, next_);
    std::swap(waiting_, next_);
  }
  settle(waiting_, nullptr);
  node_->group_count = group_count_;
}

int32_t PairedRecordPass::run(double offset) {
  if (buffers_ == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "paired-record pass buffers");
    raise_completion_code(ledger_, kCodeGroupMemory);
    return 1;
  }
  if (settings_->has_program_statements) {
    const HostStatus status = prepare_observation_program(settings_, design_, data_);
    if (status != 0) return status;
  }
  empty_group_file(data_->scratch_file);
  seek_group_file(data_->sorted_obs_file, offset);
  seek_group_file(data_->tied_group_file, node_->group_offset);
  reset_stratum_statistics(pass_);
  data_->design_row_buffer[0] = 1.0;
  node_->record_count = 0;
  node_->group_count = 0;
  for (int32_t k = 0; k < node_->obs_read; ++k) {
    read_group_file(data_->sorted_obs_file, read_, data_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass_, read_, &obs)) continue;
    add_observation_statistics(pass_, obs);
    count_random_level(settings_, obs);
    write_work_record(obs.entry_time, kRecordEntry, obs);
    write_work_record(obs.time, obs.event ? kRecordClosingEvent : kRecordCensored, obs);
    node_->record_count += 2;
  }
  finish_stratum_statistics(pass_);
  data_->weight_factor = stratum_weight_factor(settings_, node_);
  if (node_->record_count > 0) {
    const UtilityHandle sorted = sort_work_records();
    write_final_records(sorted);
    release_group_file(sorted);
  }
  empty_group_file(data_->scratch_file);
  return tied_event_freqs_fit(pass_) ? 0 : 1;
}

}  // namespace

int32_t run_paired_record_pass(ProcedureState* state, HostPool*, StratumNode* node, double offset, int32_t flags) {
  PairedRecordPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->output, node, flags);
  return pass.run(offset);
}
