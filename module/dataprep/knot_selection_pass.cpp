// The pass of one stratum for the spline-baseline BAYES model, whose log
// cumulative baseline hazard is a restricted cubic spline of log time.
//
// Every valid observation becomes one record of the timed layout, in the
// order the observations come: the exit time, the entry time (with entry
// times), the lead values with the status replaced by the event indicator
// (1 event, 0 censored), then the design row uncentred. No tied-group
// entries are written: the model's likelihood is a sum over records.
//
// The stratum's knots, 2(n + 1) doubles for n = `spline_count`: the n + 1
// knots on the log-time scale, then the same knots as times. Without a
// KNOTS= list, with F distinct event times t(1) < ... < t(F), knot 0 is
// t(1), knot n is t(F), and knot j (0 < j < n) sits at the position
// H = jF/n: t(floor(H) + 1) when H is not whole, else the midpoint of t(H)
// and t(H + 1) (t(1) for a position 0). KNOTS= gives every stratum its list.
//
// The stratum's time per event, the sum over the records of w x exit time
// divided by the sum of w over the events (w = FREQ x WEIGHT), starts the
// model's intercept at minus its logarithm.
//
// Failures skip the BY group: no valid observation (405/114, completion
// code 108); no weighted event or fewer events (FREQ) than spline
// intervals (405/886) and knots not strictly increasing, that is too few
// distinct event times for them (405/887), each a warning with completion
// code 4, as for any BAYES model short of events.
#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/special_passes.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "missing_values.h"

namespace {

// The smallest time whose logarithm the model can take, and the smallest
// weight sum that counts as some weight: the square root of the smallest
// normal double.
constexpr double kSmallestPositive = 1.491668147e-154;
// A quantile position within this of a whole number is taken as whole.
constexpr double kWholePosition = 1.110223024625157e-13;

class KnotSelectionPass {
 public:
  KnotSelectionPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node, double* work, double* record, double* event_times)
      : ledger_(ledger), settings_(settings), data_(data),
        node_(node),
        layout_(risk_set_record_layout(settings, design, data, kLayoutTimed)),
        pass_(stratum_pass_context(ledger, settings, design, data, output, node, 0, work)),
        record_(record),
        event_times_(event_times) {}
  int32_t run(double offset);

 private:
  void write_record(const AcceptedObservation& obs, GroupFileWriter& records);
  bool place_knots(double* knots, int32_t n) const;

  StepLedger* ledger_;
  StepSettings* settings_;
  PreparedData* data_;
  StratumNode* node_;
  RiskSetRecord layout_;
  PassContext pass_;
  double* record_;              // the record being written
  double* event_times_;         // the events' exit times (obs_read at most)
  int32_t event_count_ = 0;
};

void KnotSelectionPass::write_record(const AcceptedObservation& obs, GroupFileWriter& records) {
  fill_model_record(layout_, obs, record_);
  records.write(record_, 8 * static_cast<int64_t>(layout_.length));
}

// Knot j of n at the quantile position jF/n of the F distinct event times
// (event_times_[0 .. F-1], ascending); false when the knots do not increase.
bool KnotSelectionPass::place_knots(double* knots, int32_t n) const {
  const int32_t f = event_count_;
  const double* t = event_times_;
  knots[0] = t[0];
  knots[n] = t[f - 1];
  for (int32_t j = 1; j < n; ++j) {
    const double h = static_cast<double>(j) / n * f;
    const int32_t i = static_cast<int32_t>(std::floor(h));
    if (i >= f) return false;
    knots[j] = h - i > kWholePosition ? t[i] : (t[std::max(i - 1, 0)] + t[i]) * 0.5;
  }
  for (int32_t j = 1; j <= n; ++j)
    if (!(knots[j - 1] < knots[j])) return false;
  return true;
}

int32_t KnotSelectionPass::run(double offset) {
  node_->record_count = 0;
  node_->group_count = 0;
  node_->largest_time = 0;
  reset_stratum_statistics(pass_);
  seek_group_file(data_->sorted_obs_file, offset);
  seek_group_file(data_->risk_record_file, node_->record_offset);
  GroupFileReader observations(ledger_->work_pool, data_->sorted_obs_file,
                               static_cast<int64_t>(node_->obs_read) * data_->record_bytes);
  GroupFileWriter records(ledger_->work_pool, data_->risk_record_file, node_->record_offset);
  double* read = data_->observation_record;
  double exposure = 0, event_weight = 0;
  for (int32_t k = 0; k < node_->obs_read; ++k) {
    observations.read(read, data_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass_, read, &obs)) continue;
    // log t must be finite.
    if (!(obs.time >= kSmallestPositive)) continue;
    add_observation_statistics(pass_, obs);
    write_record(obs, records);
    ++node_->record_count;
    exposure += obs.w * obs.time;
    if (obs.event) {
      event_weight += obs.w;
      event_times_[event_count_++] = obs.time;
    }
  }
  records.finish();
  finish_stratum_statistics(pass_);
  node_->time_per_event = event_weight > kSmallestPositive ? exposure / event_weight
                                                           : make_missing_value(kMissingOrdinary);
  if (node_->record_count == 0) {
    node_->excluded = 1;
    host_write_message(kCatalogueProcedure, kMessageNoObservations);
    raise_completion_code(ledger_, kCodeDataProblem);
    return 1;
  }
  const int32_t n = settings_->bayes->spline_count;
  if (!(event_weight > kSmallestPositive) || !(node_->freq_sum > kSmallestPositive) || node_->event_freq < n)
    return skip_group_short_of_events(ledger_, kMessageTooFewEventsForKnots);

  GroupArrays arrays(ledger_);
  node_->knots = arrays.make<double>(2.0 * (n + 1), "the spline knots");
  if (arrays.failed()) return 1;
  double* times = node_->knots + (n + 1);
  if (const double* given = settings_->bayes->knots) {
    std::copy_n(given, n + 1, times);
  } else {
    std::sort(event_times_, event_times_ + event_count_);
    event_count_ = static_cast<int32_t>(std::unique(event_times_, event_times_ + event_count_) - event_times_);
    if (!place_knots(times, n)) return skip_group_short_of_events(ledger_, kMessageKnotsNotIncreasing);
  }
  for (int32_t j = 0; j <= n; ++j) node_->knots[j] = std::log(times[j]);
  return 0;
}

}  // namespace

int32_t run_knot_selection_pass(ProcedureState* state, HostPool*, StratumNode* node, double offset, int32_t) {
  GroupArrays arrays(&state->ledger);
  double* work = arrays.make<double>(stratum_pass_work_doubles(&state->design), "the spline pass's work");
  double* record = arrays.make<double>(risk_set_record_layout(&state->settings, &state->design, &state->data, kLayoutTimed).length, "the spline pass's record");
  double* event_times = arrays.make<double>(node->obs_read, "the spline pass's event times");
  if (arrays.failed()) return 1;
  KnotSelectionPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->output, node, work, record, event_times);
  return pass.run(offset);
}
