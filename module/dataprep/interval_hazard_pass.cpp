// The BY group's pass for the piecewise-exponential BAYES model, in place
// of the per-stratum passes (the model has no strata):
//   1. every observation of the group's one stratum is validated as the
//      default pass validates it, and each valid one becomes a timed record
//      (exit time, entry time with counting-process or ENTRYTIME= input,
//      the event indicator 1 or 0 in place of the status, FREQ, WEIGHT,
//      OFFSET, the design row uncentred), in descending exit time;
//   2. without INTERVAL= the intervals are chosen from the distinct event
//      times (interval_partition.h), held in a work array, or by one
//      streaming pass over the records when the array cannot be had;
//   3. a second read of the records counts each interval's records and
//      their FREQ and FREQ x WEIGHT sums, of all records and of the events:
//      an exit time t lies in the interval with start <= t < the next
//      start, so an event on a boundary belongs to the interval it starts.
// The likelihood needs every interval with events to have time at risk;
// an interval whose events all lie at its start with nothing at risk
// beyond them (a boundary at the largest time) has none, and the group is
// refused with a message rather than fitted to an infinite hazard.
#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/interval_partition.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/special_passes.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/pools.h"
#include "host/status_check.h"

namespace {

constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr double kLargestBlockBytes = 2147483647.0;

class PiecewiseDataPass {
 public:
  PiecewiseDataPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node);
  ~PiecewiseDataPass();
  int32_t run();

 private:
  int32_t write_records();
  void write_record(const AcceptedObservation& obs, GroupFileWriter& records);
  int32_t choose_intervals();
  void partition_held_times(double* work, double* bounds);
  void stream_partition(double* bounds);
  void count_intervals();
  int32_t check_exposures();
  template <class Visit>
  void read_records(Visit visit);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  BayesSettings* bayes_;
  StratumNode* node_;
  RiskSetRecord layout_;
  PassContext pass_{};
  double* buffers_ = nullptr;
  double* read_ = nullptr;
  double* record_ = nullptr;
  int32_t distinct_times_ = 0;
};

PiecewiseDataPass::PiecewiseDataPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node)
    : ledger_(ledger), settings_(settings), design_(design), data_(data), bayes_(settings->bayes), node_(node), layout_(risk_set_record_layout(settings, design, data, kLayoutTimed)) {
  const int32_t observation_doubles = data->record_bytes / 8;
  const int32_t doubles = observation_doubles + layout_.length + stratum_pass_work_doubles(design);
  buffers_ = static_cast<double*>(pool_alloc(ledger->work_pool, 8 * doubles, kPoolPlain));
  double* work = buffers_ != nullptr ? buffers_ + observation_doubles + layout_.length : nullptr;
  pass_ = stratum_pass_context(ledger, settings, design, data, output, node, 0, work);
  if (buffers_ == nullptr) return;
  read_ = buffers_;
  record_ = buffers_ + observation_doubles;
}

PiecewiseDataPass::~PiecewiseDataPass() {
  if (buffers_ != nullptr) pool_free(ledger_->work_pool, buffers_);
}

void PiecewiseDataPass::write_record(const AcceptedObservation& obs, GroupFileWriter& records) {
  fill_model_record(layout_, obs, record_);
  records.write(record_, 8 * static_cast<int64_t>(layout_.length));
}

// Pass 1: the valid observations become records; the stratum's sums and
// the number of distinct event times come with them.
int32_t PiecewiseDataPass::write_records() {
  if (settings_->has_program_statements) check_host_call(prepare_observation_program(settings_, design_, data_));
  empty_group_file(data_->risk_record_file);
  seek_group_file(data_->sorted_obs_file, 0);
  node_->record_offset = 0;
  node_->record_count = 0;
  node_->freq_sum = node_->event_freq = node_->weight_sum = 0;
  node_->largest_time = 0;
  reset_stratum_statistics(pass_);
  data_->design_row_buffer[0] = 1.0;
  GroupFileReader observations(ledger_->work_pool, data_->sorted_obs_file,
                               static_cast<int64_t>(node_->obs_read) * data_->record_bytes);
  GroupFileWriter records(ledger_->work_pool, data_->risk_record_file, 0);
  double smallest_event_time = kLargestDouble;
  for (int32_t k = 0; k < node_->obs_read; ++k) {
    observations.read(read_, data_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass_, read_, &obs)) continue;
    add_observation_statistics(pass_, obs);
    write_record(obs, records);
    ++node_->record_count;
    if (obs.event && obs.time < smallest_event_time) {
      smallest_event_time = obs.time;
      ++distinct_times_;
    }
  }
  records.finish();
  finish_stratum_statistics(pass_);
  node_->group_count = distinct_times_;
  bayes_->piecewise_record_count = node_->record_count;
  if (static_cast<double>(bayes_->n_parms) < node_->event_freq) return 0;
  return skip_group_short_of_events(ledger_, kMessageTooFewEventsForParameters, node_->event_freq, bayes_->n_parms);
}

template <class Visit>
void PiecewiseDataPass::read_records(Visit visit) {
  seek_group_file(data_->risk_record_file, 0);
  const int64_t bytes = 8 * static_cast<int64_t>(layout_.length);
  GroupFileReader records(ledger_->work_pool, data_->risk_record_file, bytes * node_->record_count);
  for (int32_t k = 0; k < node_->record_count; ++k) {
    records.read(record_, bytes);
    visit(record_);
  }
}

// The automatic partition over the distinct event times, each counted by
// its events (FREQ, floored, when there is a FREQ variable), from the
// distinct times held in a work array of the host's global pool; when that
// cannot be had, by the streaming partition over the records.
int32_t PiecewiseDataPass::choose_intervals() {
  const int32_t n = bayes_->interval_count;
  if (distinct_times_ < n) return skip_group_short_of_events(ledger_, kMessageFewerEventTimesThanIntervals, n);
  GroupArrays arrays(ledger_);
  bayes_->intervals = arrays.make<IntervalRecord>(n, "the intervals");
  auto* bounds = arrays.make<double>(n, "the intervals");
  if (arrays.failed()) return kCodeGroupMemory;
  HostPool* global = module_globals().host_vector->global_pool;
  const double bytes = 16.0 * distinct_times_;
  void* work = bytes <= kLargestBlockBytes ? pool_alloc(global, static_cast<int32_t>(bytes), kPoolMayFail6) : nullptr;
  if (work != nullptr) {
    partition_held_times(static_cast<double*>(work), bounds);
    pool_free(global, work);
  } else {
    stream_partition(bounds);
  }
  for (int32_t i = 0; i < n; ++i) bayes_->intervals[i].interval_start = bounds[i];
  return 0;
}

// The distinct event times, descending, and their events, into `work` (D
// times, then D counts). The records are those pass 1 counted D distinct
// times in; a recount that disagrees ends the step.
void PiecewiseDataPass::partition_held_times(double* work, double* bounds) {
  double* times = work;
  auto* counts = reinterpret_cast<int64_t*>(work + distinct_times_);
  int32_t found = 0;
  read_records([&](const double* r) {
    if (record_status(layout_, r) != 1) return;
    const double t = r[layout_.exit_time];
    if (found == 0 || t < times[std::min(found, distinct_times_) - 1]) ++found;
    if (found <= distinct_times_) {
      times[found - 1] = t;
      counts[found - 1] += static_cast<int64_t>(std::floor(record_freq(layout_, r)));
    }
  });
  if (found != distinct_times_) {
    host_write_message(kCatalogueProcedure, kMessageEventTimesRecounted);
    end_step_after_discard(settings_, kCodeSetupFailure);
  }
  partition_event_times(times, counts, distinct_times_, bayes_->interval_count, bounds);
}

// One pass over the records, each event with its event weight (FREQ, not
// floored, when there is a FREQ variable).
void PiecewiseDataPass::stream_partition(double* bounds) {
  StreamingPartition partition(node_->event_freq, bayes_->interval_count, bounds);
  read_records([&](const double* r) {
    if (record_status(layout_, r) == 1) partition.add_event(r[layout_.exit_time], record_freq(layout_, r));
  });
}

// The counts of every interval, and the widths.
void PiecewiseDataPass::count_intervals() {
  const int32_t n = bayes_->interval_count;
  IntervalRecord* intervals = bayes_->intervals;
  for (int32_t i = 0; i < n; ++i) {
    const double start = intervals[i].interval_start;
    intervals[i] = IntervalRecord{};
    intervals[i].interval_start = start;
  }
  int32_t j = n - 1;
  read_records([&](const double* r) {
    const double t = r[layout_.exit_time];
    while (j > 0 && t < intervals[j].interval_start) --j;
    IntervalRecord& interval = intervals[j];
    const double f = record_freq(layout_, r), w = f * record_weight(layout_, r);
    ++interval.count;
    interval.n_obs += f;
    interval.total_weight += w;
    if (record_status(layout_, r) != 1) return;
    interval.events += f;
    interval.event_weight += w;
  });
  for (int32_t i = 0; i + 1 < n; ++i)
    intervals[i].width = intervals[i + 1].interval_start - intervals[i].interval_start;
  // Every record lies in one interval: counts that do not add up to the
  // records are reported, and the intervals' own counts stand.
  int32_t counted = 0;
  for (int32_t i = 0; i < n; ++i) counted += intervals[i].count;
  if (counted != node_->record_count) host_write_message(kCatalogueProcedure, kMessageIntervalCountsDisagree);
  node_->record_count = bayes_->piecewise_record_count = counted;
}

// Every interval with events has records at risk in it for some time: a
// record is at risk in interval j from the larger of its entry time and
// the interval's start to the smaller of its exit time and the next start.
int32_t PiecewiseDataPass::check_exposures() {
  const int32_t n = bayes_->interval_count;
  const IntervalRecord* intervals = bayes_->intervals;
  GroupArrays arrays(ledger_);
  double* at_risk = arrays.make<double>(n, "the intervals' time at risk");
  if (arrays.failed()) return kCodeGroupMemory;
  read_records([&](const double* r) {
    const double exit = r[layout_.exit_time];
    const double entry = layout_.entry_time >= 0 ? r[layout_.entry_time] : 0.0;
    for (int32_t i = 0; i < n && intervals[i].interval_start < exit; ++i) {
      const double end = i + 1 < n ? std::min(exit, intervals[i + 1].interval_start) : exit;
      at_risk[i] += std::max(0.0, end - std::max(entry, intervals[i].interval_start));
    }
  });
  for (int32_t i = 0; i < n; ++i) {
    if (intervals[i].event_weight == 0 || at_risk[i] > 0) continue;
    host_write_message(kCatalogueProcedure, kMessageIntervalWithoutTimeAtRisk, intervals[i].interval_start);
    raise_completion_code(ledger_, kCodeDataProblem);
    return kCodeDataProblem;
  }
  return 0;
}

int32_t PiecewiseDataPass::run() {
  if (buffers_ == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "piecewise data pass buffers");
    raise_completion_code(ledger_, kCodeGroupMemory);
    return kCodeGroupMemory;
  }
  if (const int32_t result = write_records(); result != 0) return result;
  if (!bayes_->explicit_intervals)
    if (const int32_t result = choose_intervals(); result != 0) return result;
  count_intervals();
  return check_exposures();
}

}  // namespace

int32_t run_piecewise_data_pass(ProcedureState* state) {
  StratumNode* node = state->data.strata_list;
  if (node == nullptr || node->excluded) {
    host_write_message(kCatalogueProcedure, kMessageNoObservations);
    raise_completion_code(&state->ledger, kCodeDataProblem);
    return kCodeDataProblem;
  }
  PiecewiseDataPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->output, node);
  return pass.run();
}
