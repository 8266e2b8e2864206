/*
 * Sums the exposure, or its moments, of the records at risk in each interval from the last down,
 * hands each sum to a visitor, and gathers the events' sums in the PiecewiseWalk. The entry
 * function builds one ExposureWalk and picks its walk by the kind of time input. Either walk turns
 * a record into its weight a and, with moments, a record block, then adds it with the time at risk
 * as factor. The blocks are work arrays of the FitState, whose contents a walk overwrites.
 */
#include "likelihood/interval_exposures.h"

#include <algorithm>
#include <limits>

#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/fp_exception_report.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

class ExposureWalk {
 public:
  ExposureWalk(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run,
               PiecewiseWalk* walk)
      : data_(data),
        bayes_run_(bayes_run),
        walk_(walk),
        layout_(risk_set_record_layout(settings, design, data)),
        intervals_(settings->bayes->intervals),
        count_(settings->bayes->interval_count),
        p_(data->param_count),
        block_length_(static_cast<int32_t>(packed_triangle_count(p_ + 1))),
        record_(fit->risk_set_sums),
        running_(fit->auxiliary_risk_sums),
        interval_(fit->firth_info_derivative) {
    // Only this sum is reset here; event_row_sum is added to as it stands, so the caller zeroes
    // it.
    walk_->event_eta_sum = 0;
  }

  void walk_single_times(IntervalVisitor visit, void* user);
  void walk_entry_times(IntervalVisitor visit, void* user);

 private:
  bool moments() const { return walk_->order == kExposureMoments; }
  const double* row(const double* r) const { return r + layout_.values; }
  double eta(const double* r) const {
    const double offset = record_offset_value(layout_, r);
    return walk_->coefficients != nullptr ? offset + dot_product(row(r), walk_->coefficients, p_) : offset;
  }
  // a = w exp(eta); with moments R = a (x x', x, 1) into the record block.
  double record_weight_of(const double* r, double e);
  void add_event(const double* r, double e);
  void clear(double* block) const { std::fill_n(block, moments() ? block_length_ : 1, 0.0); }
  // block += c R, or the exposure alone.
  void add_record(double* block, double c, double a) const {
    if (moments())
      add_scaled_unwatched(block, record_, block_length_, c);
    else
      block[0] += c * a;
  }

  PreparedData* data_;
  BayesRun* bayes_run_;
  PiecewiseWalk* walk_;
  RiskSetRecord layout_;
  const IntervalRecord* intervals_;
  int32_t count_;
  int32_t p_;
  int32_t block_length_;
  // Borrowed from the FitState. With moments each holds block_length_ doubles (p = 2: 3 + 2 + 1 =
  // 6); with order 0 only the first double of running_ and interval_ is written.
  double* record_;
  double* running_;
  double* interval_;
};

double ExposureWalk::record_weight_of(const double* r, double e) {
  const double a = record_freq(layout_, r) * record_weight(layout_, r) * trap_exp(e);
  if (!moments()) return a;
  std::fill_n(record_, block_length_, 0.0);
  add_rank1_unwatched(row(r), p_, a, record_);
  scale_vector(record_ + packed_triangle_count(p_), row(r), p_, a);
  record_[block_length_ - 1] = a;
  return a;
}

void ExposureWalk::add_event(const double* r, double e) {
  const double w = record_freq(layout_, r) * record_weight(layout_, r);
  walk_->event_eta_sum += w * e;
  if (moments()) add_scaled_unwatched(walk_->event_row_sum, row(r), p_, w);
}

void ExposureWalk::walk_single_times(IntervalVisitor visit, void* user) {
  StratumReader reader{};
  begin_stratum_records(&reader, data_, bayes_run_, data_->strata_list, layout_);
  clear(running_);
  double running_exposure = 0;
  for (int32_t j = count_ - 1; j >= 0; --j) {
    const IntervalRecord& interval = intervals_[j];
    // The block must start from the later records' sums before this interval's own records join
    // them, or these would count for the whole width here. With starts 0 and 5, a record with a =
    // 2 and exit 7 gives (7 - 5) x 2 = 4 here and 5 x 2 = 10 in the interval below, 14 = 2 x 7 in
    // all.
    if (moments())
      scale_vector(interval_, running_, block_length_, interval.width);
    else
      interval_[0] = interval.width * running_exposure;
    for (int32_t k = 0; k < interval.count; ++k) {
      // The reader runs on from interval to interval, so the counts must add up to no more than
      // the stratum's records.
      const double* r = next_stratum_record(&reader);
      const double e = eta(r);
      const double a = record_weight_of(r, e);
      add_record(interval_, r[layout_.exit_time] - interval.interval_start, a);
      if (moments())
        add_scaled_unwatched(running_, record_, block_length_, 1.0);
      else
        running_exposure += a;
      if (record_status(layout_, r) == 1) add_event(r, e);
    }
    visit(user, j, interval_);
  }
}

void ExposureWalk::walk_entry_times(IntervalVisitor visit, void* user) {
  StratumReader reader{};
  const StratumNode* node = data_->strata_list;
  begin_stratum_records(&reader, data_, bayes_run_, node, layout_);
  // The last interval has no end: under this bound min(exit, upper) is the exit itself.
  double upper = std::numeric_limits<double>::max();
  for (int32_t j = count_ - 1; j >= 0; --j) {
    const double lower = intervals_[j].interval_start;
    rewind_stratum_records(&reader, node, node->record_count);
    clear(interval_);
    for (const double* r = next_stratum_record(&reader); r != nullptr; r = next_stratum_record(&reader)) {
      const double exit = r[layout_.exit_time], entry = r[layout_.entry_time];
      // Later records end earlier: none of them reaches this interval.
      if (exit <= lower) break;
      // Entered at or after this interval's end; records further on may have entered earlier, so
      // the scan goes on.
      if (entry >= upper) continue;
      const double e = eta(r);
      const double a = record_weight_of(r, e);
      // With starts 0, 5 and 10, a record at risk from 3 to 12 gives 2, then 5, then 2: its 9 in
      // all.
      add_record(interval_, std::min(exit, upper) - std::max(entry, lower), a);
    }
    visit(user, j, interval_);
    upper = lower;
  }
  // A record can be met in several of the passes above, so events take their own pass, which
  // counts each once.
  rewind_stratum_records(&reader, node, node->record_count);
  for (const double* r = next_stratum_record(&reader); r != nullptr; r = next_stratum_record(&reader))
    if (record_status(layout_, r) == 1) add_event(r, eta(r));
}

}  // namespace

void walk_interval_exposures(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                             BayesRun* bayes_run, PiecewiseWalk* walk, IntervalVisitor visit, void* user) {
  // One watch over the whole walk reports an overflow of its sums.
  const MaskedBlasCall watch;
  ExposureWalk exposures(settings, design, data, fit, bayes_run, walk);
  if (settings->time_input_kind == kTimeSingle)
    exposures.walk_single_times(visit, user);
  else
    exposures.walk_entry_times(visit, user);
}
