/*
 * Writes the curves of the BASELINE statement, as rows of the output data set and as plot data,
 * for the sets of a COVARIATES= data set or else for each stratum's reference set. For each set
 * the design row and linear predictor are computed first, then the curve is written stratum by
 * stratum from stored records, from the cumulative incidence or from posterior draws. The values
 * pass through one shared buffer, the state's statistic_row: set-level values stay in it while the
 * time-dependent ones are overwritten before each write, so the order of the calls matters.
 */
#include "survival/baseline_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "dataprep/strata_keys.h"
#include "dataprep/group_files.h"
#include "dataprep/risk_set_records.h"
#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/levels/class_level_tables.h"
#include "design/rows/design_rows.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/statistic_requests.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "distributions.h"
#include "trap_exp_pow.h"
#include "survival/baseline_influence.h"
#include "survival/baseline_labels.h"
#include "survival/baseline_plot_data.h"
#include "survival/baseline_plots.h"
#include "survival/covariate_set_curves.h"
#include "survival/covariate_set_reading.h"
#include "survival/cumulative_incidence.h"
#include "frontend/ground/output_rows.h"
#include "host/table_instance.h"
#include "survival/output_row_append.h"
#include "survival/posterior_curves.h"
#include "survival/survival_messages.h"

namespace {

// The largest linear predictor whose relative risk is finite.
constexpr double kLargestLinearPredictor = 709.782712893384;
// TIMELIST= times up to this much past a stratum's largest time still get
// the last event time's values.
constexpr double kTimeListSlack = 1e-12;
constexpr int32_t kWriteFailureLevel = 4;

bool any_missing_value(const double* values, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (is_missing(values[k])) return true;
  return false;
}

// Used for a single run: the constructor settles which statistics and which graph layout are
// wanted, and run allocates the work arrays before it writes. The same x_, dx_, work_ and record
// buffers serve one set and stratum after another, so nothing kept in them outlasts the next
// curve.
class BaselineWriter {
 public:
  BaselineWriter(ProcedureState* state, const BaselineCurveSource& source);
  void run();

 private:
  bool allocate();
  void write_reference_sets();
  void write_covariate_sets();
  void write_curves(const double* x, TextObject* label);
  void write_stratum_curve(StratumNode* stratum, int32_t position, const StratumCurveRecords& records,
                           const double* x);
  void write_incidence_curve(StratumNode* stratum, int32_t position, const double* x);
  void write_posterior_curve(StratumNode* stratum, int32_t position, const double* x);
  void write_first_rows(double first_time);
  void write_event_rows(double time, double bound);
  void emit_plot_row();
  void draw_one(int32_t layout, int32_t curves, TextObject* second, TextObject* third);
  void emit_reference_set_row(const double* numbers, const int32_t* levels);
  int32_t stratum_count() const;
  void set_stratum_values(StratumNode* stratum);
  const double* reference_numbers(const StratumNode* stratum) const;
  void set_reference_values(const double* numbers, int32_t* levels);
  void write_time_list_rows(double bound);
  void write_row();
  void open_group(HostObject*& group, const char* name, TextObject* label);
  void close_group(HostObject*& group);
  void open_stratum_group(int32_t position);

  ProcedureState* state_;
  BaselineCurveSource source_;
  int32_t p_;
  CurveSettings settings_{};
  GroupArrays arrays_;
  double* x_ = nullptr;        // the covariate set's design row, then its OFFSET value
  double* dx_ = nullptr;
  double* work_ = nullptr;     // 2p
  double* current_ = nullptr;  // two curve records
  double* next_ = nullptr;
  int32_t* levels_ = nullptr;
  double* zeros_ = nullptr;    // the reference values under NOMEANS
  HostObject* row_group_ = nullptr;      // "Row": the graphs of one covariate set
  HostObject* stratum_group_ = nullptr;  // "Stratum": the graphs of one stratum
  int32_t list_position_ = 0;  // TIMELIST=: the first time not yet written for the stratum
  int32_t layout_ = 0;         // how the graphs share curves (BaselinePlotLayout), 0 without graphs
  BaselinePlotInstance plot_;
  HostObject* reference_instance_ = nullptr;  // ReferenceSet, with the graphs of reference sets
  // BAYES: the rows written carry the draws of the curve in force (not
  // before the stratum's first event time), of this stratum and set.
  bool posterior_draws_in_force_ = false;
  double posterior_stratum_ = 0;
  double set_number_ = 0;
};

// The layout the PLOTS= overlay asks for, 0 without graphs.
int32_t plot_layout(const StepSettings* settings, const OutputSetup* output) {
  if (output->baseline_plot_data == nullptr || settings->plot_request <= kPlotNone) return 0;
  // The tests run in this order, so when several overlay bits are set, by row wins over by
  // stratum, and by stratum over by group.
  if (settings->plot_request & kPlotOverlayByRow) return kLayoutPerCovariateSet;
  if (settings->plot_request & kPlotOverlayByStratum) return kLayoutPerStratum;
  if (settings->plot_request & kPlotOverlayByGroup) return kLayoutPerGroup;
  return kLayoutPerCurve;
}

BaselineWriter::BaselineWriter(ProcedureState* state, const BaselineCurveSource& source)
    : state_(state),
      source_(source),
      p_(source.p),
      arrays_(&state->ledger),
      layout_(plot_layout(&state->settings, &state->output)),
      plot_(&state->output) {
  // A request at or below kPlotNone is not read as a set of bits: it becomes 0, so the tests below
  // then depend on the statistics asked for in the output data set alone.
  const int32_t plots = state->settings.plot_request > kPlotNone ? state->settings.plot_request : 0;
  // The limits are two-sided, so half of alpha goes to each tail: alpha 0.05 takes the 0.975
  // quantile, about 1.96.
  settings_.z = normal_quantile(1 - state->settings.baseline_alpha / 2);
  settings_.cltype = state->settings.baseline_cltype;
  settings_.method = state->settings.baseline_method;
  settings_.survival_wanted = state->settings.baseline_survival_family != 0 || (plots & kPlotSurvival) != 0;
  settings_.cumhaz_wanted = state->settings.baseline_cumhaz_family != 0 || (plots & kPlotCumulativeHazard) != 0;
  settings_.cmf_wanted = state->settings.baseline_cmf_family != 0 || (plots & kPlotMeanFunction) != 0;
  settings_.robust = (state->settings.cov_kind & kCovarianceRobust) != 0;
}

bool BaselineWriter::allocate() {
  // At least 1, so that a model without parameters still gets arrays of positive size. The sizes
  // are computed in double, where 2 * p cannot overflow as it could in int32_t.
  const double p = std::max(p_, 1);
  const char* name = "the BASELINE curves";
  x_ = arrays_.make<double>(p + 1, name);
  dx_ = arrays_.make<double>(p + 1, name);
  work_ = arrays_.make<double>(2 * p, name);
  current_ = arrays_.make<double>(2 * (p + static_cast<double>(kRecordHazardGradient)), name);
  levels_ = arrays_.make<int32_t>(std::max(state_->design.model_design->class_count, 1), name);
  zeros_ =
      arrays_.make<double>(state_->design.model_design->continuous_count + state_->settings.has_offset + 1.0, name);
  if (arrays_.failed()) return false;
  // Both records lie in one allocation, the second right behind the first. write_stratum_curve
  // swaps the two pointers, so after a curve either may point to the start of the block.
  next_ = current_ + kRecordHazardGradient + p_;
  return true;
}

// A row of BASELINE OUT=. A failed write is reported and the data set is
// given up, so that the host keeps an earlier data set of that name rather
// than one with rows missing.
void BaselineWriter::write_row() {
  // The keys are set before the row is written, and on the rows ahead of the first event time too,
  // where write_draws below is not called.
  if (source_.posterior != nullptr) {
    double* keys = state_->settings.bayes->baseline_sample_row;
    keys[0] = posterior_stratum_;
    keys[1] = set_number_;
  }
  // The draws do not depend on the output data set: they are written even when that is absent or
  // has been given up.
  if (posterior_draws_in_force_)
    source_.posterior->write_draws(posterior_stratum_, set_number_);
  if (state_->output.baseline_output == nullptr) return;
  const HostStatus status = host_write_observation_2(state_->output.baseline_output, 0);
  const auto* handle = static_cast<const DataSetHandle*>(state_->output.baseline_data);
  // A write counts as good only when both the call's own status is 0 and the handle's status is
  // not negative. When both report trouble, the call's status is the one passed on below.
  if (status == 0 && handle->status >= 0) return;
  check_host_call(host_report_handle_status(&state_->output.baseline_data, status != 0 ? status : handle->status,
                                            kWriteFailureLevel));
  raise_completion_code(&state_->ledger, kCodeWarning);
  // With the pointer null, later calls return at the test above, so the failure is reported once
  // while the graphs and posterior draws go on.
  state_->output.baseline_output = nullptr;
}

// The output groups that gather the graphs of one covariate set ("Row")
// or of one stratum ("Stratum"); a group is closed before the next one of
// its kind opens and at the end.
void BaselineWriter::open_group(HostObject*& group, const char* name, TextObject* label) {
  close_group(group);
  group = open_output_group(&state_->output, name, label);
}

// The group is passed by reference and set to null once completed, so closing it again does
// nothing and open_group can close without a test of its own.
void BaselineWriter::close_group(HostObject*& group) {
  if (group == nullptr) return;
  check_host_call(complete_host_object(group));
  group = nullptr;
}

// With STRATA variables, the "Stratum" group of the stratum at `position`
// of the strata list.
void BaselineWriter::open_stratum_group(int32_t position) {
  if (state_->settings.strata_var_count == 0) return;
  open_group(stratum_group_, "Stratum", format_stratum_group_label(position));
}

void BaselineWriter::emit_plot_row() {
  if (layout_ != 0) plot_.emit();
}

// Closes the plot data of one set of graphs and draws them.
void BaselineWriter::draw_one(int32_t layout, int32_t curves, TextObject* second, TextObject* third) {
  // Without open plot data there is nothing to draw. This lets write_reference_sets call the
  // method at its end in every layout, though just one layout still has its plot data open there.
  if (!plot_.is_open()) return;
  plot_.close();
  draw_baseline_plots(state_, plot_.data_name(), layout, curves, second, third);
}

int32_t BaselineWriter::stratum_count() const {
  int32_t count = 0;
  for (const StratumNode* s = state_->data.strata_list; s != nullptr; s = s->next()) count += s->excluded ? 0 : 1;
  return count;
}

// The STRATA values of BASELINE OUT= (and the keys STRATAID=ON shows).
void BaselineWriter::set_stratum_values(StratumNode* stratum) {
  if (state_->settings.strata_var_count == 0) return;
  unpack_stratum_key(&state_->settings, stratum, state_->output.strata_key_buffer,
                     reinterpret_cast<char*>(state_->data.strata_value_area));
}

// The TIMELIST= times below `bound` not yet written, each a row with the
// values in force.
void BaselineWriter::write_time_list_rows(double bound) {
  // The position carries over from call to call, so each list time is written once, with the
  // values of the last event time not after it. With list times 5, 8 and 10 and events at 8 and
  // 12, the first rows write 5 (bound 8), and event 8 writes 8 and 10 (bound 12). The loop stops
  // at the first time not below the bound, so the list must be in ascending order.
  const BaselineTimeList* list = state_->settings.baseline_timelist;
  double* row = state_->output.statistic_row;
  const double time = row[kCurveTime];
  for (; list_position_ < list->count && list->values[list_position_] < bound; ++list_position_) {
    row[kCurveTime] = list->values[list_position_];
    write_row();
  }
  // The list times were put into the row only for the writes; the plot row emitted afterwards
  // needs the event time again.
  row[kCurveTime] = time;
}

// The rows before a stratum's first event time: one at time 0, or the
// TIMELIST= times below that event time.
void BaselineWriter::write_first_rows(double first_time) {
  BaselineTimeList* list = state_->settings.baseline_timelist;
  // Each stratum starts again from the first list time, as every curve comes through here before
  // its event rows.
  list_position_ = 0;
  if (list != nullptr) {
    // Tells the event time whose values are in force, which differs from the row's own time under
    // TIMELIST=; 0 stands for the stretch before the first event.
    list->event_time = 0;
    write_time_list_rows(first_time);
  } else {
    write_row();
  }
  // The graph gets one row per step of the curve, whatever number of TIMELIST= rows was written
  // for it, even none.
  emit_plot_row();
}

// The rows of an event time: its own, or the TIMELIST= times from it up to
// `bound`.
void BaselineWriter::write_event_rows(double time, double bound) {
  BaselineTimeList* list = state_->settings.baseline_timelist;
  if (list != nullptr) {
    list->event_time = time;
    write_time_list_rows(bound);
  } else {
    write_row();
  }
  emit_plot_row();
}

void BaselineWriter::write_stratum_curve(StratumNode* stratum, int32_t position, const StratumCurveRecords& records,
                                         const double* x) {
  // Incidence and posterior curves bring their own times and values, so the record file below is
  // read for the remaining kind of curve only.
  if (source_.incidence != nullptr) {
    write_incidence_curve(stratum, position, x);
    return;
  }
  if (source_.posterior != nullptr) {
    write_posterior_curve(stratum, position, x);
    return;
  }
  if (state_->output.plot_index != nullptr) state_->output.plot_index[0] = position;
  // A record is kRecordHazardGradient leading values followed by a gradient of p_ values, 8 bytes
  // each: with p_ = 3 that is 3 doubles more than the leading part.
  const int64_t record_bytes = 8 * static_cast<int64_t>(kRecordHazardGradient + p_);
  // One seek is enough, since the stratum's records are then read in sequence. The first is read
  // before any row goes out because the first rows need its number at risk and its time as their
  // bound.
  seek_group_file(state_->inference.baseline_curve_file, records.offset);
  read_group_file(state_->inference.baseline_curve_file, current_, record_bytes);
  set_stratum_values(stratum);
  double* row = state_->output.statistic_row;
  write_initial_curve_row(current_[kRecordAtRisk], row);
  write_first_rows(current_[kRecordTime]);
  // The relative risk and dx_ belong to this set and stratum and hold for each of its event times,
  // so they are computed once, ahead of the loop.
  const double rr =
      start_stratum_curve(p_, x, stratum->design_means, state_->fit.beta, state_->settings.has_offset != 0, row, dx_);
  // The bounds are compared with a strict less-than, so without the slack a list time equal to the
  // stratum's largest time would get no row.
  const double last = stratum->largest_time + kTimeListSlack;
  for (int32_t k = 0; k < records.count; ++k) {
    // Influence records select the robust standard error, which needs the record's index k and the
    // record count; otherwise the covariance matrix gives the model-based one. The latter uses the
    // two halves of work_ separately, hence its size of 2p.
    const double g = records.influence != nullptr
                         ? robust_record_std_error(p_, rr, current_, dx_, records.influence, records.count, k,
                                                   work_)
                         : model_curve_std_error(p_, rr, current_, dx_, source_.covariance, work_, work_ + p_);
    write_curve_row(settings_, rr, g, current_, row);
    const bool more = k + 1 < records.count;
    // The next record is read ahead because its time bounds the list times that belong to the
    // current event. The swap at the end of the loop then makes it the current one without a copy.
    if (more) read_group_file(state_->inference.baseline_curve_file, next_, record_bytes);
    write_event_rows(current_[kRecordTime], more ? std::min(next_[kRecordTime], last) : last);
    std::swap(current_, next_);
  }
}

// Under EVENTCODE=: the cumulative incidence of the cause, 0 at time 0.
void BaselineWriter::write_incidence_curve(StratumNode* stratum, int32_t position, const double* x) {
  if (state_->output.plot_index != nullptr) state_->output.plot_index[0] = position;
  set_stratum_values(stratum);
  CumulativeIncidence& incidence = *source_.incidence;
  // The incidence is set up for this stratum and covariate set before its times and values are
  // asked for; the object is shared by all curves of the run.
  incidence.start(stratum, x);
  double* row = state_->output.statistic_row;
  const double missing = make_missing_value(kMissingOrdinary);
  row[kCurveTime] = 0;
  row[kCurveCif] = 0;
  // At time 0 the incidence is known to be 0, so the row has no standard error or limits, and
  // values left from the previous curve must not show.
  row[kCurveStdCif] = row[kCurveLowerCif] = row[kCurveUpperCif] = missing;
  const int32_t count = CumulativeIncidence::time_count(stratum);
  write_first_rows(incidence.time(0));
  const double last = stratum->largest_time + kTimeListSlack;
  for (int32_t k = 0; k < count; ++k) {
    incidence.fill(k, row);
    row[kCurveTime] = incidence.time(k);
    write_event_rows(row[kCurveTime], k + 1 < count ? std::min(incidence.time(k + 1), last) : last);
  }
}

// Under BAYES: the posterior curve of the covariate set, survival 1 and
// cumulative hazard 0 (limits missing) before the stratum's first event
// time.
void BaselineWriter::write_posterior_curve(StratumNode* stratum, int32_t position, const double* x) {
  if (state_->output.plot_index != nullptr) state_->output.plot_index[0] = position;
  set_stratum_values(stratum);
  PosteriorCurves& curves = *source_.posterior;
  // Positions count from 1 and the posterior curves from 0, both along the whole strata list, so a
  // stratum at position 3 has index 2 even if an earlier one is excluded.
  const int32_t index = position - 1;
  double* row = state_->output.statistic_row;
  curves.start(index, x, stratum->design_means, row);
  const double missing = make_missing_value(kMissingOrdinary);
  row[kCurveTime] = 0;
  row[kCurveSurvival] = 1;
  row[kCurveCumHaz] = 0;
  for (int32_t slot : {kCurveStdErr, kCurveLower, kCurveUpper, kCurveLowerHpd, kCurveUpperHpd, kCurveLowerHpdCumHaz,
                       kCurveUpperHpdCumHaz, kCurveStdCumHaz, kCurveLowerCumHaz, kCurveUpperCumHaz})
    row[slot] = missing;
  const int32_t count = curves.time_count(index);
  // Without STRATA variables the draws have no stratum to name, so their key is a missing value
  // rather than 1.
  posterior_stratum_ = state_->settings.strata_var_count > 0 ? position : missing;
  write_first_rows(curves.time(index, 0));
  // Set only after the first rows are written and cleared after the loop, so that the next
  // stratum's rows before its first event again go without draws.
  posterior_draws_in_force_ = true;
  const double last = stratum->largest_time + kTimeListSlack;
  for (int32_t k = 0; k < count; ++k) {
    curves.fill(k, row);
    row[kCurveTime] = curves.time(index, k);
    write_event_rows(row[kCurveTime], k + 1 < count ? std::min(curves.time(index, k + 1), last) : last);
  }
  posterior_draws_in_force_ = false;
}

// One covariate set's curves in every stratum with event times; one graph
// per curve in the layout that asks for it.
void BaselineWriter::write_curves(const double* x, TextObject* label) {
  int32_t index = 0;
  // The index advances for skipped strata as well, because source_.strata is parallel to the whole
  // strata list; moving the increment behind the test below would pair strata with the wrong
  // records.
  for (StratumNode* s = state_->data.strata_list; s != nullptr; s = s->next(), ++index) {
    const StratumCurveRecords& records = source_.strata[index];
    if (s->excluded || records.count == 0) continue;
    if (layout_ == kLayoutPerCurve) {
      open_stratum_group(index + 1);
      plot_.open();
    }
    write_stratum_curve(s, index + 1, records, x);
    if (layout_ == kLayoutPerCurve) {
      draw_one(kLayoutPerCurve, 1, format_stratum_label(state_, s), label);
      close_group(stratum_group_);
    }
  }
}

// The numeric values (then the OFFSET value) of a stratum's reference set:
// the stratum's means, or zero under NOMEANS, which asks for the curve of
// the baseline hazard itself. Null when the stratum has no means to give.
const double* BaselineWriter::reference_numbers(const StratumNode* stratum) const {
  if (state_->settings.baseline_flag_a) return zeros_;
  const bool none_needed = state_->design.model_design->continuous_count + state_->settings.has_offset == 0;
  // Zeros also serve a model without numeric variables and OFFSET, where no element is read. A
  // null result makes write_reference_sets leave the stratum out.
  return stratum->numeric_means != nullptr ? stratum->numeric_means : none_needed ? zeros_ : nullptr;
}

// A stratum's reference set: its numeric values (reference_numbers) and
// each CLASS variable at its reference level (its last level under
// less-than-full-rank coding); BASELINE OUT= shows them.
void BaselineWriter::set_reference_values(const double* numbers, int32_t* levels) {
  const DesignModel* design = state_->design.model.design;
  const int32_t numeric = state_->design.model_design->continuous_count + state_->settings.has_offset;
  double* shown = state_->inference.baseline_reference_numbers;
  if (shown != nullptr) std::copy(numbers, numbers + numeric, shown);
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    // Levels count from 0, so a variable with 3 levels has level 2 as its reference under
    // glm_coding. A variable without levels gives -1 there, and the test below then leaves its
    // shown value untouched.
    levels[k] = state_->design.glm_coding ? c.level_count - 1 : c.reference;
    char* value = state_->inference.baseline_reference_classes != nullptr
                      ? state_->inference.baseline_reference_classes[k]
                      : nullptr;
    if (value == nullptr || c.raw_values == nullptr || levels[k] < 0) continue;
    const LevelRawValue& raw = c.raw_values[levels[k]];
    if (c.variable->type == kVariableNumeric) {
      std::memcpy(value, &raw.number, sizeof raw.number);
    } else {
      // Character values are padded with blanks to the variable's length, and the clamp keeps a
      // longer text from running past that field.
      std::memset(value, ' ', static_cast<size_t>(c.variable->length));
      std::memcpy(value, raw.text, static_cast<size_t>(std::clamp(raw.length, 0, c.variable->length)));
    }
  }
}

// A row of the ReferenceSet table: the stratum and its reference set.
void BaselineWriter::emit_reference_set_row(const double* numbers, const int32_t* levels) {
  if (reference_instance_ == nullptr) return;
  const DesignModel* design = state_->design.model.design;
  // The row holds the CLASS cells first and the numeric cells after them. The pointer runs on from
  // the first loop into the second, so both must follow the column order of the table.
  ReferenceCell* cell = state_->output.baseline_reference_row;
  for (int32_t k = 0; k < design->class_count; ++k, ++cell) {
    const ClassVariable& c = design->classes[k];
    auto* text = const_cast<char*>(cell->text);
    std::memset(text, ' ', static_cast<size_t>(cell->length));
    // A level out of range leaves the cell blank, and a text longer than the cell is cut to the
    // cell's length.
    if (levels[k] >= 0 && levels[k] < c.level_count)
      std::memcpy(text, c.level_texts[levels[k]],
                  static_cast<size_t>(std::min(c.level_lengths[levels[k]], cell->length)));
  }
  const int32_t numeric = state_->design.model_design->continuous_count + state_->settings.has_offset;
  for (int32_t k = 0; k < numeric; ++k, ++cell) cell->number = numbers[k];
  emit_table_row(state_->output.reference_set_table);
}

void BaselineWriter::write_reference_sets() {
  settings_.reference_set = true;
  // A reference set has no observation number, so its rows carry a missing set number.
  set_number_ = make_missing_value(kMissingOrdinary);
  if (layout_ != 0 && state_->output.reference_set_table != nullptr && state_->output.baseline_reference_row != nullptr)
    reference_instance_ = open_table_instance(state_->output.output_manager, state_->output.reference_set_table,
                                              "Quor.Tolma.ReferenceSet");
  // In this layout the strata share one graph, so the plot data stays open across the loop; in the
  // others it is opened and drawn for each stratum.
  if (layout_ == kLayoutPerCovariateSet) plot_.open();
  const int32_t numeric = state_->design.model_design->continuous_count;
  TextObject* label = nullptr;
  int32_t index = 0;
  for (StratumNode* s = state_->data.strata_list; s != nullptr; s = s->next(), ++index) {
    const double* numbers = reference_numbers(s);
    if (s->excluded || source_.strata[index].count == 0 || numbers == nullptr) continue;
    set_reference_values(numbers, levels_);
    if (compute_design_row_validated(&state_->design.model, numbers, levels_, x_) != 0) continue;
    // The OFFSET value stands behind the p_ design values, and in numbers behind the continuous
    // ones.
    x_[p_] = state_->settings.has_offset ? numbers[numeric] : 0;
    // Fills the set-level values of the row and so must come before the curve is written. It is
    // repeated for each stratum because every stratum has its own reference values.
    set_covariate_set_predictor(p_, x_, state_->fit.beta, state_->settings.has_offset != 0, source_.covariance, work_,
                                state_->output.statistic_row);
    if (state_->output.plot_index != nullptr) state_->output.plot_index[0] = index + 1;
    set_stratum_values(s);
    emit_reference_set_row(numbers, levels_);
    if (layout_ == 0) {
      write_stratum_curve(s, index + 1, source_.strata[index], x_);
      continue;
    }
    label = format_covariate_set_label(state_, numbers, true);
    const bool own_graph = layout_ != kLayoutPerCovariateSet;
    if (own_graph) {
      open_stratum_group(index + 1);
      plot_.open();
    }
    write_stratum_curve(s, index + 1, source_.strata[index], x_);
    if (own_graph) draw_one(layout_, 1, format_stratum_label(state_, s), label);
  }
  // The shared graph takes the label of the last stratum written, or none when every stratum was
  // passed over.
  draw_one(kLayoutPerCovariateSet, stratum_count(), nullptr, label);
  close_group(stratum_group_);
  if (reference_instance_ != nullptr) {
    end_table_rows(state_->output.reference_set_table, kKeyEndRows291);
    close_table_instance(state_->output.output_manager, reference_instance_);
  }
}

void BaselineWriter::write_covariate_sets() {
  auto* data = static_cast<DataSetHandle*>(state_->settings.baseline_covariates);
  if (!start_covariate_sets(&state_->ledger, &state_->settings)) return;
  double* group_values = nullptr;
  if (layout_ == kLayoutPerGroup) {
    int64_t observations = 0;
    check_host_call(host_get_data_set_attribute(data, kAttributeObservationCount, &observations));
    // One place for each observation is enough, as each set read adds one group value; the minimum
    // of 1 covers an empty data set.
    group_values = arrays_.make<double>(std::max<double>(static_cast<double>(observations), 1), "the GROUP values");
    if (group_values == nullptr) return;
  }
  const bool shared = layout_ == kLayoutPerStratum || layout_ == kLayoutPerGroup;
  if (shared) plot_.open();
  const double* numeric = state_->inference.covariates_numeric_values;
  const int32_t continuous = state_->design.model_design->continuous_count;
  int32_t number = 0, skipped = 0, groups = 0;
  while (read_covariate_set(&state_->settings, &state_->inference)) {
    ++number;
    set_number_ = number;
    if (state_->output.plot_index != nullptr) state_->output.plot_index[1] = state_->output.plot_index[2] = number;
    if (group_values != nullptr) {
      // A missing group value becomes the lowest finite number, so that these sets can be compared
      // like the others and come before them in ascending order.
      if (is_missing(state_->inference.covariates_group_value))
        state_->inference.covariates_group_value = -kLargestDouble;
      // Stored before the set is checked, so a set that is skipped below keeps its place: the
      // value at index i belongs to set i + 1.
      group_values[groups++] = state_->inference.covariates_group_value;
    }
    if (layout_ == kLayoutPerCovariateSet || layout_ == kLayoutPerCurve)
      open_group(row_group_, "Row", format_covariate_set_name(&state_->settings, &state_->inference, &state_->output));
    // Must be set before the test below, which looks at p_ + 1 values and so also catches a
    // missing OFFSET.
    x_[p_] = state_->settings.has_offset ? numeric[continuous] : 0;
    if (compute_covariate_set_xbeta(&state_->design, numeric, state_->inference.covariates_class_values, levels_, x_) !=
            0 ||
        any_missing_value(x_, p_ + 1)) {
      host_write_message(kCatalogueProcedure, kMessageCovariateSetUnusable, number);
      raise_completion_code(&state_->ledger, kCodeWarning);
      ++skipped;
      continue;
    }
    set_covariate_set_predictor(p_, x_, state_->fit.beta, state_->settings.has_offset != 0, source_.covariance, work_,
                                state_->output.statistic_row);
    // The relative risk is the exponential of this value, and exp(709.78) is already close to the
    // largest double, about 1.8e308. The test can come only after set_covariate_set_predictor has
    // filled the row.
    if (state_->output.statistic_row[kCurveXbeta] >= kLargestLinearPredictor) {
      host_write_message(kCatalogueProcedure, kMessageCovariateSetRiskTooLarge, number);
      raise_completion_code(&state_->ledger, kCodeWarning);
      ++skipped;
      continue;
    }
    fill_covariate_values_text(&state_->settings, &state_->design, &state_->inference, &state_->output, numeric);
    TextObject* label = layout_ != 0 ? format_covariate_set_label(state_, numeric, false) : nullptr;
    if (layout_ == kLayoutPerCovariateSet) plot_.open();
    write_curves(x_, label);
    if (layout_ == kLayoutPerCovariateSet) draw_one(kLayoutPerCovariateSet, stratum_count(), nullptr, label);
  }
  // Closes the group of the last set, including one that was skipped after its group had been
  // opened.
  close_group(row_group_);
  // No set at all (a COVARIATES= data set of a header only) is no set that could be used.
  if (skipped == number) {
    host_write_message(kCatalogueProcedure, kMessageNoCovariateSetUsable);
    raise_completion_code(&state_->ledger, kCodeWarning);
  }
  if (!shared) return;
  // A per-stratum overlay without STRATA variables is a single graph, so the collected plot data
  // can be drawn as it is. Otherwise the rows, collected set by set, must first be rearranged by
  // stratum or group.
  const bool regrouped = layout_ == kLayoutPerGroup || state_->settings.strata_var_count > 0;
  if (!regrouped) {
    draw_one(kLayoutPerStratum, number, nullptr, nullptr);
    return;
  }
  plot_.close();
  draw_regrouped_baseline_plots(state_, plot_.data_name(), group_values, groups, number);
}

void BaselineWriter::run() {
  if (!allocate()) return;
  restore_group_values(&state_->settings);
  if (state_->settings.baseline_covariates != nullptr)
    write_covariate_sets();
  else
    write_reference_sets();
}

}  // namespace

// Looks through the constructed parts of each model effect and stops at the first of kind lag,
// with one message and a warning code. Returns 1 in that case, in which write_baseline_output
// writes nothing, and 0 otherwise, also for a model without constructed entries.
int32_t check_baseline_effect_kinds(ProcedureState* state) {
  const DesignModel* design = state->design.model_design;
  if (design == nullptr || design->entry_count == 0) return 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    for (int32_t m = 0; m < effect.constructed_count; ++m) {
      if (design->entries[effect.constructed[m]].kind != kKindLag) continue;
      host_write_message(kCatalogueProcedure, kMessageBaselineWithLag);
      raise_completion_code(&state->ledger, kCodeWarning);
      return 1;
    }
  }
  return 0;
}

void write_baseline_output(ProcedureState* state, const BaselineCurveSource& source) {
  if (check_baseline_effect_kinds(state) != 0) return;
  BaselineWriter(state, source).run();
}
