#include "dataprep/risk_set_pass.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <optional>

#include "dataprep/at_risk_counts.h"
#include "dataprep/chunk_statistics.h"
#include "dataprep/chunked_held_pass.h"
#include "dataprep/final_copy.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_block.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/random_levels.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/pools.h"

namespace {

// A larger event FREQ cannot be handled by the tie methods that count events.
constexpr double kLargestTiedFreq = 2147483647.0;

bool numeric_means_wanted(const StepSettings* settings, const OutputSetup* output) {
  const bool curves = output->baseline_data != nullptr || settings->baseline_statistic_count > 0 || settings->plot_request != 0;
  return settings->hazard_ratio_requests[0] != nullptr || (curves && settings->baseline_covariates == nullptr);
}

// The tied-group entries are written when a reader needs them.
bool entries_wanted(const StepSettings* settings, int32_t flags) {
  return flags != 0 || settings->atrisk || (settings->cov_kind & kCovarianceRobust) != 0 || settings->ev_request != nullptr ||
         settings->zph_request != nullptr || settings->assess_request != nullptr;
}

const char* ties_name(int32_t ties) {
  switch (ties) {
    case kTiesEfron: return "EFRON";
    case kTiesDiscrete: return "DISCRETE";
    default: return "EXACT";
  }
}

class RiskSetPass {
 public:
  RiskSetPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
              OutputSetup* output_setup, StratumNode* node, int32_t flags);
  ~RiskSetPass();
  int32_t run(double offset);

 private:
  void choose_output();
  double* next_record_place();
  void settle_pending(const double* next_time, GroupFileWriter* records, GroupFileWriter& entries);
  int32_t finish_stratum();

  PassContext pass_{};
  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  StratumNode* node_;
  RiskSetRecord layout_;
  bool direct_ = false;
  char* in_block_ = nullptr;  // where the records go in the record block
  bool entries_ = false;
  UtilityHandle output_ = nullptr;
  double* buffers_ = nullptr;
  double* read_ = nullptr;
  double* pending_ = nullptr;
  double* next_ = nullptr;
  // The statistics of the chunk of observations being read.
  ChunkStatistics chunk_{};
  double* chunk_sums_ = nullptr;
  bool has_pending_ = false;
  double pending_time_ = 0;
  bool pending_event_ = false;
  TieCoder ties_;
  // The runs in which the chunked pass left the records in the block (none
  // when they lie in place).
  RecordRun runs_[kMostStatisticsChunks];
  int32_t run_count_ = 0;
  int32_t written_ = 0;
  int32_t entry_number_ = 0;
  int32_t group_count_ = 0;
};

RiskSetPass::RiskSetPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         FitState* fit, OutputSetup* output_setup, StratumNode* node, int32_t flags)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      fit_(fit),
      node_(node),
      layout_(pass_record_layout(settings, design, data, pass_mode(settings, data))) {
  entries_ = entries_wanted(settings, flags);
  // The observation just read, the next record and the pending record, the
  // statistics of a chunk, then the pass's own work.
  const int32_t record_doubles = std::max(data->record_bytes / 8, layout_.length);
  const int64_t chunk_doubles = chunk_statistics_doubles(settings, design, data);
  const int64_t doubles = 3 * record_doubles + chunk_doubles + stratum_pass_work_doubles(design);
  if (8 * doubles <= INT_MAX)
    buffers_ = static_cast<double*>(pool_alloc(ledger->work_pool, static_cast<int32_t>(8 * doubles), kPoolPlain));
  double* work = buffers_ != nullptr ? buffers_ + 3 * record_doubles + chunk_doubles : nullptr;
  pass_ = stratum_pass_context(ledger, settings, design, data, output_setup, node, flags, work);
  if (buffers_ == nullptr) return;
  read_ = buffers_;
  next_ = buffers_ + record_doubles;
  pending_ = buffers_ + 2 * record_doubles;
  chunk_sums_ = buffers_ + 3 * record_doubles;
}

RiskSetPass::~RiskSetPass() {
  if (buffers_ != nullptr) pool_free(ledger_->work_pool, buffers_);
}

// Modes whose records are final go straight to the risk-record file,
// unless the WEIGHT values still have to be rescaled; plain records go
// straight into the record block when it was made before the passes, else
// to their place in the risk-record file, where they are centred in place
// (final_copy.h): they take no second copy in the scratch file.
void RiskSetPass::choose_output() {
  const bool plain = pass_.mode == 0 || pass_.mode == 1;
  direct_ = plain || (writes_final_records(pass_.mode) && !(settings_->weight_normalize && settings_->has_weight));
  in_block_ = stratum_records_in_block(data_, node_);
  if (in_block_ != nullptr) return;
  if (direct_) {
    output_ = data_->risk_record_file;
    seek_group_file(output_, node_->record_offset);
  } else {
    output_ = data_->scratch_file;
    empty_group_file(output_);
  }
}

// Where the next record is made: in the record block, its own place after
// the pending record's (the block holds a record for every observation of
// the stratum); else the pass's buffer.
double* RiskSetPass::next_record_place() {
  if (in_block_ == nullptr) return next_;
  const int64_t index = written_ + (has_pending_ ? 1 : 0);
  return reinterpret_cast<double*>(in_block_ + index * 8 * static_cast<int64_t>(layout_.length));
}

// Settles the pending record's tie code now that the next record's time is
// known (null after the last record) and writes it to `records`, or leaves
// it where it was made in the record block (`records` null).
void RiskSetPass::settle_pending(const double* next_time, GroupFileWriter* records, GroupFileWriter& entries) {
  const int32_t code = ties_.settle(pending_time_, pending_event_, next_time);
  pending_[layout_.status] = code;
  if (records != nullptr) records->write(pending_, 8 * static_cast<int64_t>(layout_.length));
  ++written_;
  if (!entries_) return;
  ++entry_number_;
  if (code <= 0) return;
  const TiedGroupEntry entry{pending_time_, entry_number_, 0, 0, 0};
  entries.write(&entry, sizeof entry);
  ++group_count_;
}

int32_t RiskSetPass::finish_stratum() {
  finish_stratum_statistics(pass_);
  node_->record_count = written_;
  node_->group_count = group_count_;
  if (!tied_event_freqs_fit(pass_)) return 1;
  if (settings_->atrisk) {
    // The at-risk counts read the records where they lie: the chunked pass,
    // which leaves them in runs, does not run under ATRISK.
    assert(run_count_ == 0);
    PassRecords records = in_block_ != nullptr ? PassRecords(in_block_)
                                               : PassRecords(output_, direct_ ? node_->record_offset : 0.0);
    write_at_risk_counts(ledger_, settings_, design_, data_, node_, records, layout_, pass_.program_values);
  }
  data_->weight_factor = stratum_weight_factor(settings_, node_);
  if (!make_final_records(ledger_, settings_, design_, data_, fit_, node_, pass_.mode, pass_.flags, runs_, run_count_))
    return 1;
  empty_group_file(data_->scratch_file);
  return 0;
}

int32_t RiskSetPass::run(double offset) {
  if (buffers_ == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "risk-set pass buffers");
    raise_completion_code(ledger_, kCodeGroupMemory);
    return 1;
  }
  if (settings_->has_program_statements) check_host_call(prepare_observation_program(settings_, design_, data_));
  seek_group_file(data_->sorted_obs_file, offset);
  seek_group_file(data_->tied_group_file, node_->group_offset);
  node_->largest_time = 0;
  choose_output();
  reset_stratum_statistics(pass_);
  data_->design_row_buffer[0] = 1.0;

  const bool held = data_->observations_in_block != 0;
  // Held records lie in the block as they would in `sorted_obs_file`.
  const int64_t first_held = static_cast<int64_t>(offset) / data_->record_bytes;
  if (held && in_block_ != nullptr && held_pass_shares(pass_, entries_)) {
    const int32_t runs = run_held_pass_in_chunks(pass_, layout_, first_held, fit_, runs_);
    if (runs >= 0) {
      run_count_ = runs;
      for (int32_t r = 0; r < runs; ++r) written_ += runs_[r].count;
      return finish_stratum();
    }
  }
  GroupFileReader observations(ledger_->work_pool, data_->sorted_obs_file,
                               held ? 0 : static_cast<int64_t>(node_->obs_read) * data_->record_bytes);
  std::optional<GroupFileWriter> file_records;
  if (in_block_ == nullptr) file_records.emplace(ledger_->work_pool, output_, group_file_position(output_));
  GroupFileWriter* records = file_records ? &*file_records : nullptr;
  GroupFileWriter entries(ledger_->work_pool, data_->tied_group_file, node_->group_offset);
  const int32_t chunks = statistics_chunk_count(node_->obs_read);
  int32_t chunk = 0;
  start_chunk_statistics(chunk_, pass_, chunk_sums_);
  for (int32_t k = 0; k < node_->obs_read; ++k) {
    if (k == statistics_chunk_first(node_->obs_read, chunks, chunk + 1)) {
      add_chunk_statistics(pass_, chunk_);
      start_chunk_statistics(chunk_, pass_, chunk_sums_);
      ++chunk;
    }
    // The record is judged where the block or the reader holds it; it is
    // copied out only when the reader has no block for it. A record made in
    // the block where observations are held lies at or before the
    // observation it is made from (observation_block.h).
    auto* record = held ? observation_in_block(data_, first_held + k)
                        : static_cast<double*>(observations.next_in_place(data_->record_bytes));
    if (record == nullptr) {
      observations.read(read_, data_->record_bytes);
      record = read_;
    }
    AcceptedObservation obs{};
    if (!accept_observation(chunk_.pass, record, &obs)) continue;
    add_observation_statistics(chunk_.pass, obs);
    count_random_level(settings_, obs);
    double* place = next_record_place();
    make_pass_record(layout_, data_, record, obs, place);
    if (has_pending_) settle_pending(&obs.time, records, entries);
    if (in_block_ != nullptr)
      pending_ = place;
    else
      std::swap(next_, pending_);
    has_pending_ = true;
    pending_time_ = obs.time;
    pending_event_ = obs.event;
  }
  add_chunk_statistics(pass_, chunk_);
  if (has_pending_) settle_pending(nullptr, records, entries);
  if (records != nullptr) records->finish();
  entries.finish();
  return finish_stratum();
}

}  // namespace

void make_pass_record(const RiskSetRecord& layout, const PreparedData* data, const double* observation,
                      const AcceptedObservation& obs, double* out) {
  if (layout.exit_time >= 0) out[layout.exit_time] = obs.time;
  if (layout.entry_time >= 0) out[layout.entry_time] = obs.entry_time;
  out[layout.status] = 0;
  if (layout.freq >= 0) out[layout.freq] = obs.freq;
  if (layout.weight >= 0) out[layout.weight] = obs.weight;
  if (layout.offset >= 0) out[layout.offset] = obs.offset;
  if (layout.random_level >= 0) out[layout.random_level] = obs.random_level;
  const double* values = layout.kind == kLayoutRawValue ? observation + first_model_slot(data) : obs.row;
  // The values may lie in the observation that `out` takes the place of.
  std::memmove(out + layout.values, values, 8 * static_cast<size_t>(layout.value_count));
}

int32_t TieCoder::settle(double time, bool event, const double* next_time) {
  if (next_time == nullptr || time > *next_time) {
    const int32_t code = event ? kRecordClosingEvent : event_seen ? kRecordClosingCensored : kRecordCensored;
    event_seen = false;
    return code;
  }
  // The records of a stratum come in descending time.
  assert(time == *next_time);
  if (!event) return kRecordCensored;
  event_seen = true;
  return kRecordTiedEvent;
}

int32_t pass_flags(const StepSettings* settings, const OutputSetup* output) {
  int32_t flags = 0;
  if (settings->ties == kTiesDiscrete || settings->ties == kTiesExact) flags |= kPassTieMethods;
  if (settings->output_mode != 0 || output->baseline_data != nullptr || settings->baseline_statistic_count > 0 ||
      settings->plot_request != 0)
    flags |= kPassGroupSizes;
  if (settings->program_reads_time || settings->time_input_kind != kTimeSingle) flags |= kPassTimeDependent;
  return flags;
}

int32_t pass_mode(const StepSettings* settings, const PreparedData* data) {
  // Statements that read the time: mode 3 (per event time) becomes 2 (read
  // again) when the group's risk sets would not fit the room for them.
  const int32_t program_mode = settings->has_program_statements == 3 && data->risk_sets_reread
                                   ? 2
                                   : settings->has_program_statements;
  const bool reread = settings->risk_set_flag || data->risk_sets_reread;
  if (settings->time_input_kind == kTimeSingle) return program_mode;
  switch (program_mode) {
    case 0: return reread ? 8 : 4;
    case 1: return reread ? 9 : 5;
    case 2: return 6;
    default: return 7;
  }
}

RiskSetRecord pass_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data, int32_t mode) {
  switch (mode) {
    case 0:
    case 1: return risk_set_record_layout(settings, design, data, kLayoutPlain);
    case 2:
    case 3:
    case 6:
    case 7: return risk_set_record_layout(settings, design, data, kLayoutRawValue);
    default: return risk_set_record_layout(settings, design, data, kLayoutTimed);
  }
}

bool writes_final_records(int32_t mode) { return mode == 2 || mode == 6 || mode == 8 || mode == 9; }

bool expanded_mode(int32_t mode) { return mode == 3 || mode == 4 || mode == 5 || mode == 7; }

char* stratum_records_in_block(const PreparedData* data, const StratumNode* node) {
  if (data->stratum_block == nullptr) return nullptr;
  return static_cast<char*>(data->stratum_block) + static_cast<int64_t>(node->record_offset);
}

int32_t stratum_pass_work_doubles(const DesignRoom* design) { return 2 * design->model_design->continuous_count; }

PassContext stratum_pass_context(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node, int32_t flags, double* work) {
  PassContext pass = validation_context(ledger, settings, design, data, node, work);
  pass.mode = pass_mode(settings, data);
  pass.flags = flags;
  pass.numeric_means_wanted = numeric_means_wanted(settings, output);
  pass.counts_rejections = true;
  if (work != nullptr && settings->program_reads_time && pass.numeric_means_wanted)
    pass.numeric_weight_sums = work + pass.numeric_count;
  return pass;
}

bool tied_event_freqs_fit(const PassContext& pass) {
  if (pass.largest_event_freq <= kLargestTiedFreq || pass.settings->ties == kTiesBreslow) return true;
  host_write_message(kCatalogueProcedure, kMessageEventFreqTooLarge, pass.largest_event_freq, ties_name(pass.settings->ties));
  raise_completion_code(pass.ledger, kCodeDataProblem);
  return false;
}

int32_t run_risk_set_pass(ProcedureState* state, StratumNode* node, double offset, int32_t flags) {
  RiskSetPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output, node,
                   flags);
  return pass.run(offset);
}
