/*
 * Computes survival curves averaged over a set of covariate rows, one per stratum and, with
 * GROUP=, per level. The entry function at the end loads the strata's cumulated baseline records
 * from the group file into one block and passes them to DirectAdjustment. For each curve that
 * class builds, centres and gathers the rows, then writes a time-0 start and a point per event
 * time. Output rows and plot rows share one statistic row, so its time slot must be right at each
 * write. Differences, when asked for, are formed from compact curve records after the last
 * stratum.
 */
#include "survival/direct_adjusted_curves.h"

#include <algorithm>
#include <limits>

#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "distributions.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/statistic_requests.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "missing_values.h"
#include "survival/adjustment_rows.h"
#include "survival/confidence_limits.h"
#include "survival/covariate_set_curves.h"
#include "survival/diradj_plots.h"
#include "survival/direct_adjusted_point.h"
#include "survival/output_row_append.h"
#include "survival/survival_difference_rows.h"
#include "survival/survival_messages.h"
#include "survival/timelist_walk.h"

namespace {

// One stratum's cumulated event-time records, ascending (the fields of
// survival/covariate_set_curves.h: 1 Lambda0, 2 t, 4 V0, 5.. Q).
struct StratumBaseline {
  // Record k starts at records + k * width, and the blocks of the strata follow one another in a
  // single array. With count 0 the pointer leads to nothing of this stratum and must not be read.
  StratumNode* stratum;
  const double* records;
  int32_t count;
  int32_t width;
};

// The covariance of the estimates and where the points go.
struct DirectAdjustmentOutput {
  const double* sigma;             // packed, 0 for the parameters outside the model
  const double* timelist;          // TIMELIST= values, ascending; null without TIMELIST=
  int32_t timelist_count;
  // Holds the event time whose estimate a TIMELIST= row carries, since the row's own time is then
  // the list value.
  double* current_event_time;      // the "_Event_" field, or null
};

// A bound no ordinary time reaches, so a walk limited by it takes all the remaining TIMELIST=
// values.
constexpr double kNoLaterTime = std::numeric_limits<double>::max();

class DirectAdjustment {
 public:
  DirectAdjustment(ProcedureState* state, const StratumBaseline* strata, int32_t stratum_count,
                   const DirectAdjustmentOutput& output);
  void run();

 private:
  bool allocate();
  bool curves_of_stratum(int32_t s);
  void write_starting_point(const StratumBaseline& b);
  void write_event_time(const StratumBaseline& b, int32_t k, double total_weight, double* record, TimelistWalk& walk);
  void write_out_row() {
    append_output_row(&state_->ledger, &state_->output.baseline_output, &state_->output.baseline_data);
  }
  void write_differences();

  ProcedureState* state_;
  const StratumBaseline* strata_;
  int32_t stratum_count_;
  DirectAdjustmentOutput output_;
  DirectAdjustmentRequest* request_;
  int32_t p_;
  const double* sigma_;      // packed covariance, parameters outside the model zeroed
  int32_t levels_;           // 1 without GROUP=
  int32_t record_width_;     // of a curve record
  bool differences_;
  double z_ = 0;
  ConfidenceLimitFn limits_ = nullptr;
  GroupArrays arrays_;
  double* rows_ = nullptr;        // the rows of the current level
  double* centred_ = nullptr;     // the same, centred on the current stratum
  AdjustmentRisks risks_{};       // the centred rows gathered by their risk
  RowRisk* risk_order_ = nullptr;
  double* gradient_ = nullptr;
  double* work_ = nullptr;
  double* program_values_ = nullptr;
  int32_t* class_levels_ = nullptr;  // a covariate set's CLASS level indices
  double* curves_ = nullptr;      // curve records of every stratum and level
  int32_t* counts_ = nullptr;
  double* largest_times_ = nullptr;
  StratumNode** nodes_ = nullptr;
  double* difference_work_ = nullptr;
  // Index of the next free record in curves_. It runs on across levels and strata, which gives the
  // order stratum, level, event time.
  int64_t next_record_ = 0;
  DiradjPlots plots_;
};

DirectAdjustment::DirectAdjustment(ProcedureState* state, const StratumBaseline* strata, int32_t stratum_count,
                                   const DirectAdjustmentOutput& output)
    : state_(state),
      strata_(strata),
      stratum_count_(stratum_count),
      output_(output),
      request_(state->settings.diradj_request),
      p_(state->data.param_count),
      sigma_(output.sigma),
      arrays_(&state->ledger),
      plots_(state) {
  levels_ =
      request_->grouped ? std::max(state->design.model_design->classes[request_->group_class_var].level_count, 1) : 1;
  // Time, survival and p gradient terms take p + 2 places; GROUP= adds two values and the strata
  // form one. With p = 3 a record is 7 or 6 doubles long.
  record_width_ = request_->grouped ? p_ + 4 : p_ + 3;
  differences_ = request_->difference_output != nullptr;
}

bool DirectAdjustment::allocate() {
  // Sizes are formed in double, so a large product of rows and parameters does not overflow an
  // integer on its way to the allocation.
  const double rows =
      static_cast<double>(std::max<int64_t>(adjustment_row_capacity(&state_->settings, &state_->data), 1));
  const double p = std::max(p_, 1);
  const char* name = "the direct-adjusted curves";
  rows_ = arrays_.make<double>(rows * adjustment_row_length(p_), name);
  centred_ = arrays_.make<double>(rows * adjustment_row_length(p_), name);
  risks_.risks = arrays_.make<double>(rows, name);
  risks_.weights = arrays_.make<double>(rows, name);
  risks_.row_sums = arrays_.make<double>(rows * p, name);
  risk_order_ = arrays_.make<RowRisk>(rows, name);
  gradient_ = arrays_.make<double>(2 * p, name);
  work_ = arrays_.make<double>(p, name);
  program_values_ = arrays_.make<double>(state_->design.model_design->continuous_count + 1.0, name);
  class_levels_ = arrays_.make<int32_t>(std::max(state_->design.model_design->class_count, 1), name);
  if (differences_) {
    // Every level repeats the event times of every stratum: strata with 10 and 15 of them, 2
    // levels and p = 3 need 25 * 2 * 7 = 350 doubles.
    double records = 0;
    for (int32_t s = 0; s < stratum_count_; ++s) records += strata_[s].count;
    curves_ = arrays_.make<double>(std::max(records * levels_ * record_width_, 1.0), name);
    counts_ = arrays_.make<int32_t>(stratum_count_, name);
    largest_times_ = arrays_.make<double>(stratum_count_, name);
    nodes_ = arrays_.make<StratumNode*>(stratum_count_, name);
    // The loop below writes through these arrays, so a failed allocation has to end here and not
    // at the final test.
    if (arrays_.failed()) return false;
    for (int32_t s = 0; s < stratum_count_; ++s) {
      counts_[s] = strata_[s].count;
      largest_times_[s] = strata_[s].stratum->largest_time;
      nodes_[s] = strata_[s].stratum;
    }
    // The work size is asked of a store whose counts are already filled in, which is why this
    // array comes last.
    const AdjustedCurveStore store{curves_, counts_, largest_times_, nodes_, stratum_count_, levels_, record_width_};
    difference_work_ = arrays_.make<double>(difference_work_doubles(store, p_), name);
  }
  return !arrays_.failed();
}

// Before the first event survival is 1 with standard error 0, and the limits and log transforms
// are missing. Without TIMELIST= this gives one row at time 0. With it, each listed value below
// the first event time gets a row, or the whole list when the stratum has no event. For events at
// 3 and 10 and a list of 2, 4 and 20, only 2 is written here.
void DirectAdjustment::write_starting_point(const StratumBaseline& b) {
  double* row = state_->output.statistic_row;
  const double missing = make_missing_value(kMissingOrdinary);
  row[kCurveTime] = 0;
  row[kCurveSurvival] = 1;
  row[kCurveStdErr] = 0;
  for (int32_t slot : {kCurveLower, kCurveUpper, kCurveLogSurvival, kCurveLogLogSurvival}) row[slot] = missing;
  if (output_.current_event_time != nullptr) *output_.current_event_time = 0;
  if (output_.timelist == nullptr) {
    write_out_row();
  } else {
    TimelistWalk walk(output_.timelist, output_.timelist_count);
    walk.take_below(b.count > 0 ? b.records[kRecordTime] : kNoLaterTime, [this, row](double t) {
      row[kCurveTime] = t;
      write_out_row();
    });
    // The plot row emitted next comes from this same row and must show time 0, not the last list
    // value.
    row[kCurveTime] = 0;
  }
  // Every curve of the graphs starts at time 0.
  plots_.emit();
}

// One event time: the point, its OUT= rows and, for the differences, its
// curve record with the terms divided by the curve's weight total.
void DirectAdjustment::write_event_time(const StratumBaseline& b, int32_t k, double total_weight, double* record,
                                        TimelistWalk& walk) {
  const double* baseline = b.records + static_cast<int64_t>(k) * b.width;
  const double t = baseline[kRecordTime];
  const AdjustedPoint point = compute_adjusted_point(p_, risks_, total_weight, baseline, sigma_, gradient_, work_);
  double* row = state_->output.statistic_row;
  write_adjusted_row(point, t, z_, limits_, row);
  if (record != nullptr) {
    record[0] = t;
    record[1] = point.survival;
    for (int32_t j = 0; j < p_; ++j) record[2 + j] = gradient_[j] / total_weight;
    const double a = point.weighted_risk / total_weight;
    // Levels of one stratum share its baseline hazard, so a and V0 stay separate and two levels
    // can be combined before squaring. Without GROUP= the finished product is kept. With a = 0.5
    // and V0 = 0.04, the grouped record holds 0.5 and 0.04, the other 0.01.
    if (request_->grouped) {
      record[p_ + 2] = a;
      record[p_ + 3] = baseline[kRecordHazardVariance];
    } else {
      record[p_ + 2] = a * a * baseline[kRecordHazardVariance];
    }
  }
  if (output_.timelist == nullptr) {
    write_out_row();
    return;
  }
  if (output_.current_event_time != nullptr) *output_.current_event_time = t;
  // The estimate at t holds until the next event time, so the list values up to there repeat this
  // row under their own times. The last event has no successor and is bounded by the stratum's
  // largest time alone.
  const double next = k + 1 < b.count ? baseline[b.width + kRecordTime] : kNoLaterTime;
  // List values past the stratum's largest time get no row. With events at 3 and 10, a largest
  // time of 11 and a list of 2, 4 and 20, the event at 3 writes the row for 4 and the event at 10
  // writes none.
  const double end = b.stratum->largest_time + kCurveEndTolerance;
  walk.take_below(std::min(end, next), [this, row](double value) {
    row[kCurveTime] = value;
    write_out_row();
  });
  // Back to the event time, because the caller emits a plot row from here after the list values
  // have overwritten the slot.
  row[kCurveTime] = t;
}

// False when a level has no usable row: the curves stop there.
bool DirectAdjustment::curves_of_stratum(int32_t s) {
  const StratumBaseline& b = strata_[s];
  if (state_->settings.strata_var_count > 0) set_stratum_values(&state_->settings, &state_->data, b.stratum);
  for (int32_t g = 0; g < levels_; ++g) {
    double total_weight = 0;
    // The rows are rebuilt for each stratum and level; -1 stands for no GROUP= level.
    const int64_t count =
        build_adjustment_rows(&state_->ledger, &state_->settings, &state_->design, &state_->data, &state_->inference,
                              request_->grouped ? g : -1, program_values_, class_levels_, rows_, &total_weight);
    // The negated comparison also catches a NaN weight total, which would otherwise spread into
    // every point through the divisions. Only a count of exactly 0 writes a message here, but each
    // of these cases raises the warning code.
    if (count <= 0 || !(total_weight > 0)) {
      if (count == 0) {
        const bool covariates = state_->settings.baseline_covariates != nullptr;
        host_write_message(kCatalogueProcedure, covariates ? kMessageNoCovariateSetUsable : kMessageNoAdjustmentRows);
      }
      raise_completion_code(&state_->ledger, kCodeWarning);
      return false;
    }
    // Centring uses this stratum's own means, so the centred rows cannot be reused for the next
    // stratum even when the rows themselves agree.
    centre_adjustment_rows(p_, rows_, count, b.stratum->design_means, state_->settings.has_offset != 0, centred_);
    gather_adjustment_risks(p_, centred_, count, state_->fit.beta, risk_order_, &risks_);
    // Must precede begin_level, which expects the level's value to be in place for the plot rows.
    if (request_->grouped) set_group_value_slot(&state_->settings, &state_->design, 0, g);
    plots_.begin_level(g);
    write_starting_point(b);
    // write_starting_point used a walk of its own, so this one begins at the head of the list.
    // Without skipping the same values, the first event time would write them a second time.
    TimelistWalk walk(output_.timelist, output_.timelist_count);
    // The starting point took the values below the first event time.
    walk.take_below(b.count > 0 ? b.records[kRecordTime] : kNoLaterTime, [](double) {});
    for (int32_t k = 0; k < b.count; ++k) {
      // curves_ is allocated only for differences, so a null record means nothing is kept. With
      // strata of 10 and 15 event times and 2 levels, the second level of the second stratum
      // starts at record 2 * 10 + 15 = 35.
      double* record = curves_ != nullptr ? curves_ + next_record_ * record_width_ : nullptr;
      write_event_time(b, k, total_weight, record, walk);
      plots_.emit();
      if (record != nullptr) ++next_record_;
    }
    plots_.end_level(b.stratum, g);
  }
  return true;
}

void DirectAdjustment::write_differences() {
  const AdjustedCurveStore store{curves_, counts_, largest_times_, nodes_, stratum_count_, levels_, record_width_};
  const DifferenceSettings settings{sigma_, output_.timelist, output_.timelist_count, difference_work_};
  if (request_->grouped)
    write_group_survival_differences(state_, store, settings);
  else
    write_strata_survival_differences(state_, store, settings);
}

void DirectAdjustment::run() {
  if (!allocate()) return;
  if (state_->settings.has_program_statements)
    check_host_call(prepare_observation_program(&state_->settings, &state_->design, &state_->data));
  // The limits are two-sided: an alpha of 0.05 takes the 0.975 quantile, about 1.96.
  z_ = normal_quantile(1 - 0.5 * state_->settings.baseline_alpha);
  limits_ = confidence_limit_member(state_->settings.baseline_cltype);
  // A CLTYPE= value without a function of its own falls back to the log transform.
  if (limits_ == nullptr) limits_ = compute_cl_log;
  double* row = state_->output.statistic_row;
  // Slots these curves do not fill then read as missing instead of keeping earlier values; slot 0
  // is left alone.
  for (int32_t slot = 1; slot < kBaselineCurveRowLength; ++slot) row[slot] = make_missing_value(kMissingOrdinary);
  plots_.begin();
  for (int32_t s = 0; s < stratum_count_; ++s) {
    plots_.begin_stratum(s + 1);
    if (!curves_of_stratum(s)) {
      // Leaving here also skips the differences: counts_ was filled for every stratum in advance,
      // so the store would claim records that were never written.
      plots_.abandon();
      return;
    }
    plots_.end_stratum(strata_[s].stratum);
  }
  plots_.end(stratum_count_);
  if (differences_) write_differences();
}

}  // namespace

void compute_direct_adjusted_curves(ProcedureState* state, const BaselineCurveSource& source) {
  int32_t strata = 0;
  // A first pass finds the sizes, so that the records of all strata fit in one allocation. Both
  // passes index source.strata by position in the strata list, so its entries must follow that
  // order.
  double records = 0;
  for (StratumNode* node = state->data.strata_list; node != nullptr; node = node->next(), ++strata)
    records += source.strata[strata].count;
  const int32_t width = kRecordHazardGradient + source.p;
  GroupArrays arrays(&state->ledger);
  auto* baselines = arrays.make<StratumBaseline>(std::max(strata, 1), "the direct-adjusted curves");
  auto* values = arrays.make<double>(std::max(records, 1.0) * width, "the direct-adjusted curves");
  if (arrays.failed()) return;
  int32_t s = 0;
  double* next = values;
  for (StratumNode* node = state->data.strata_list; node != nullptr; node = node->next(), ++s) {
    const StratumCurveRecords& kept = source.strata[s];
    baselines[s] = StratumBaseline{node, next, kept.count, width};
    // A stratum without events keeps its entry, since it still gets a starting point, but it has
    // nothing to read and takes no space.
    if (kept.count == 0) continue;
    // Each stratum's records lie at their own offset in the file. The read counts 8 bytes per
    // double, so 10 records of width 8 take 640 bytes.
    seek_group_file(state->inference.baseline_curve_file, kept.offset);
    read_group_file(state->inference.baseline_curve_file, next, 8 * static_cast<int64_t>(kept.count) * width);
    next += static_cast<int64_t>(kept.count) * width;
  }
  const BaselineTimeList* list = state->settings.baseline_timelist;
  // Without TIMELIST= the null list makes each event time write a row of its own.
  const DirectAdjustmentOutput output{source.covariance, list != nullptr ? list->values : nullptr,
                                      list != nullptr ? list->count : 0,
                                      list != nullptr ? &state->settings.baseline_timelist->event_time : nullptr};
  restore_group_values(&state->settings);
  // The temporary only borrows baselines and values; arrays, declared above, outlives it.
  DirectAdjustment(state, baselines, strata, output).run();
}
