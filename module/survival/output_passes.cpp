// The OUTPUT statistics and the BASELINE curves of a BY group
// (run_output_baseline). For OUTPUT every observation read gets a record in
// the statistics file (survival/output_statistics_file.h);
// write_out_data_set then pairs the records with the observations in input
// order. For BASELINE each stratum's event-time summaries are cumulated
// into the baseline hazard records (survival/baseline_hazard.h) and kept in
// the group's curve file, from which the covariate-set curves are written
// (survival/baseline_output.h).
//
// Per stratum the observations that took part in the fit are loaded with
// their centred rows, their risk sets are condensed per event time
// (survival/event_time_summaries.h), the terms of the event times that
// OUTPUT asks for are cumulated once, and each observation's values are
// computed at its own time from them (survival/observation_statistics.h):
// the work grows with the observations and the event times, not with their
// product. Observations the fit did not use get XBETA and STDXBETA when
// their design row can be built, and the survival family when their time
// is usable; everything else stays missing. The influence statistics need
// the whole stratum: the first pass keeps v = L'U of each observation
// (V = LL' the covariance of the parameters in the model, U the score
// residual) and sums the stratum's influence matrix B = sum c v v'; the
// influence pass then gives LD = v'v, LMAX = |u'v| with u the leading
// eigenvector of B over the root of its eigenvalue, and DFBETA = L v = V U.
// B starts again at 0 for each stratum, so that the squared LMAX values of
// a stratum's observations (weighted by c) sum to 1.
//
// The vector statistics are computed over the BY group's parameters and
// written to the step's design columns of the same names: a group whose
// design lacks a column of the step's (a CLASS level it does not hold)
// leaves that column missing, and its later columns still land under their
// own names.
#include "survival/output_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "design/rows/design_rows.h"
#include "fit/risk_set_block_rows.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/observation_record_binding.h"
#include "survival/out_data_set_writer.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/status_check.h"
#include "inference/test_hypotheses.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"
#include "numeric/symmetric_eigen.h"
#include "numeric/vector_kernels.h"
#include "survival/baseline_hazard.h"
#include "survival/baseline_output.h"
#include "survival/covariate_set_curves.h"
#include "survival/direct_adjusted_curves.h"
#include "survival/event_time_summaries.h"
#include "survival/observation_statistics.h"
#include "survival/output_statistics_file.h"
#include "survival/packed_lower_products.h"
#include "survival/posterior_curves.h"
#include "survival/stratum_influence.h"
#include "survival/survival_messages.h"
#include "survival/unused_observation_row.h"

namespace {

constexpr double kNoEntryTime = -1e-12;
constexpr double kCholeskyTolerance = 1e-12;
constexpr double kSmallestEigenvalue = 1e-30;

// One observation of the stratum being passed.
enum ObservationKind : int32_t {
  kNoStatistics = 0,
  kLinearPredictorOnly = 1,  // the fit did not use it; its row is usable
  kSurvivalOnly = 2,         // the same, and its time is usable
  kInFit = 3,
};

struct ObservationEntry {
  double sequence;
  double time;      // as read: the key of ORDER=SORTED
  double xbeta;     // uncentred
  double stdxbeta;
  int32_t kind;
};

class OutputPass {
 public:
  // With `posterior` the pass makes the posterior BASELINE curves alone.
  explicit OutputPass(ProcedureState* state, PosteriorCurves* posterior = nullptr);
  void run(bool usable);
  bool has_work() const { return output_ || baseline_; }

 private:
  // Hands the group's curve records to the BASELINE writer.
  void write_baseline();

 private:
  bool allocate();
  void prepare_covariance();
  void pass_stratum(StratumNode* stratum, int32_t stratum_index);
  void load_observation(const StratumNode* stratum, PassContext& pass, double weight_factor, int32_t k);
  void order_observations();
  void write_stratum_records(int32_t stratum_index);
  void write_missing_stratum_records(const StratumNode* stratum, int32_t stratum_index);
  // Bytes of a record in the statistics files.
  double record_bytes() const { return 8.0 * slots_.stored_doubles(); }
  void compute_record(int32_t k);
  void place_vector_statistics(const StratumObservation& o, int32_t k);
  void place_parameters(const double* values, int32_t first_slot, bool model_only);
  void run_influence_pass();
  void keep_baseline_records(int32_t times, int32_t stratum_index);
  void keep_influence_records(int32_t times, StratumCurveRecords* records);
  bool in_model(int32_t j) const { return state_->fit.param_status == nullptr || state_->fit.param_status[j] < '2'; }

  ProcedureState* state_;
  PosteriorCurves* posterior_;
  StatisticSlots slots_;
  int32_t p_;
  bool output_;          // OUTPUT OUT= is written
  bool baseline_;        // BASELINE OUT= or the curve plots are written
  bool robust_;          // their standard errors are the robust ones (COVS)
  bool time_statistics_;  // OUTPUT asks for a statistic at the observation's time
  // The strata's risk sets are condensed (BASELINE, or a statistic at the
  // observation's time): XBETA and STDXBETA alone need no centred rows,
  // time order or event-time summaries, nor their memory.
  bool condenses_risk_sets_;
  bool counting_process_;
  bool influence_;
  bool entry_times_;
  StatisticsRequest request_{};
  GroupArrays arrays_;
  double* record_ = nullptr;      // sequence number and statistic row
  ObservationEntry* entries_ = nullptr;
  StratumObservation* observations_ = nullptr;
  StratumObservation unkept_observation_{};  // where the one loaded goes when the pass keeps none
  double* rows_ = nullptr;        // centred rows of the stratum's observations
  int32_t* by_time_ = nullptr;
  int32_t* by_entry_ = nullptr;
  double* at_risk_ = nullptr;     // per observation in the fit, without entry times
  double* summaries_ = nullptr;
  RowSumTree risk_sets_{};        // with entry times: the members of the risk set being summed
  StratumTerms terms_{};          // the stratum's event-time terms
  int32_t* slot_parameter_ = nullptr;  // per design column of the step, the group's parameter (-1: none)
  double* influence_rows_ = nullptr;   // per observation of the stratum, v = L'U
  double* pl_work_ = nullptr;
  double* program_values_ = nullptr;
  double* covariance_ = nullptr;  // V, packed
  double* factor_ = nullptr;      // L, packed
  double* influence_matrix_ = nullptr;  // B, packed
  double* eigen_work_ = nullptr;
  double* score_ = nullptr;
  double* schoenfeld_ = nullptr;
  double* vector_work_ = nullptr;  // p + 2
  double* parameter_work_ = nullptr;
  double* raw_row_ = nullptr;     // a design row before centring
  double* baseline_summaries_ = nullptr;  // a stratum's summaries, cumulated for BASELINE
  StratumCurveRecords* curve_records_ = nullptr;  // per stratum, where its records are in the curve file
  double* full_covariance_ = nullptr;  // COVS: V as a full matrix
  char* ids_ = nullptr;                // COVS(AGGREGATE): the ID values of the stratum's observations
  int32_t* subject_work_ = nullptr;    // COVS: two per observation
  int32_t entry_count_ = 0;
  double stratum_start_ = 0;   // where the stratum's first record was appended
  int32_t appended_count_ = 0;  // records appended for the group
  int32_t in_fit_count_ = 0;
  bool any_influence_ = false;
  int32_t capped_solves_ = 0;
};

OutputPass::OutputPass(ProcedureState* state, PosteriorCurves* posterior)
    : state_(state),
      posterior_(posterior),
      slots_(statistic_slots(&state->settings, &state->design)),
      p_(state->data.param_count),
      arrays_(&state->ledger) {
  output_ = posterior == nullptr && state->output.output_data != nullptr && state->output.output_file != nullptr;
  baseline_ =
      posterior != nullptr || ((state->output.baseline_data != nullptr || state->settings.plot_request > kPlotNone) &&
                               state->inference.baseline_curve_file != nullptr);
  // The direct-adjusted curves take their standard errors from the model.
  robust_ =
      baseline_ && (state->settings.cov_kind & kCovarianceRobust) != 0 && state->settings.diradj_request == nullptr;
  counting_process_ = state->settings.time_input_kind == kTimeStartStop;
  entry_times_ = state->data.time_count > 1;
  influence_ = state->settings.out_influence && state->fit.global_score_df > 0;
  request_.p = p_;
  request_.efron = state->settings.ties == kTiesEfron;
  request_.residuals = state->settings.out_residuals != 0;
  request_.score = state->settings.out_score_residuals || state->settings.out_weighted_schoenfeld || influence_;
  request_.survival = state->settings.out_survival_family != 0;
  time_statistics_ =
      output_ && (request_.residuals || request_.score || request_.survival || state->settings.out_atrisk);
  condenses_risk_sets_ = baseline_ || time_statistics_;
  request_.deviance_allowed = !counting_process_;
  request_.method = state->settings.output_method;
}

bool OutputPass::allocate() {
  int32_t largest = 0;
  for (StratumNode* s = state_->data.strata_list; s != nullptr; s = s->next()) largest = std::max(largest, s->obs_read);
  const double n = std::max(largest, 1);
  const double p = std::max(p_, 1);
  const double packed = p * (p + 1) / 2;
  const char* name = "the OUTPUT statistics";
  record_ = arrays_.make<double>(slots_.record_doubles(), name);
  entries_ = arrays_.make<ObservationEntry>(n, name);
  if (condenses_risk_sets_) {
    observations_ = arrays_.make<StratumObservation>(n, name);
    rows_ = arrays_.make<double>(n * p, name);
    by_time_ = arrays_.make<int32_t>(n, name);
    by_entry_ = arrays_.make<int32_t>(n, name);
    at_risk_ = arrays_.make<double>(n, name);
    summaries_ = arrays_.make<double>(n * summary_width(p_), name);
    pl_work_ = arrays_.make<double>(2 * n, name);
    if (entry_times_)
      risk_sets_ = RowSumTree{largest, risk_set_row_width(p_),
                              arrays_.make<double>(row_sum_tree_doubles(largest, risk_set_row_width(p_)), name)};
  }
  if (time_statistics_) {
    auto* block = arrays_.make<double>(stratum_terms_doubles(request_, largest, !entry_times_), name);
    if (block != nullptr) place_stratum_terms(request_, largest, !entry_times_, block, &terms_);
  }
  if (output_ && request_.score) slot_parameter_ = arrays_.make<int32_t>(slots_.m, name);
  if (influence_ && !counting_process_) influence_rows_ = arrays_.make<double>(n * p, name);
  program_values_ = arrays_.make<double>(state_->design.model_design->continuous_count + 1.0, name);
  covariance_ = arrays_.make<double>(3 * packed, name);
  eigen_work_ = arrays_.make<double>((kSymmetricEigenWorkPerOrder + 2) * p, name);
  score_ = arrays_.make<double>(5 * p + 2, name);
  if (baseline_) {
    int32_t strata = 0;
    for (StratumNode* s = state_->data.strata_list; s != nullptr; s = s->next()) ++strata;
    baseline_summaries_ = arrays_.make<double>(n * summary_width(p_), "the BASELINE curves");
    curve_records_ = arrays_.make<StratumCurveRecords>(std::max(strata, 1), "the BASELINE curves");
  }
  if (robust_) {
    const char* robust = "the robust BASELINE standard errors";
    full_covariance_ = arrays_.make<double>(p * p, robust);
    subject_work_ = arrays_.make<int32_t>(2 * n, robust);
    if (influence_aggregated_by_id(&state_->settings))
      ids_ = arrays_.make<char>(n * state_->settings.id_value_bytes, robust);
  }
  if (arrays_.failed()) return false;
  factor_ = covariance_ + static_cast<int64_t>(packed);
  influence_matrix_ = factor_ + static_cast<int64_t>(packed);
  schoenfeld_ = score_ + p_;
  vector_work_ = schoenfeld_ + p_;
  parameter_work_ = vector_work_ + p_ + 2;
  raw_row_ = parameter_work_ + p_;
  if (slot_parameter_ != nullptr) map_step_columns_to_group(&state_->design, &state_->data, slot_parameter_);
  return true;
}

// V: the covariance with the rows and columns of the parameters outside the
// final model set to 0; L its Cholesky factor.
void OutputPass::prepare_covariance() {
  const int32_t packed = p_ * (p_ + 1) / 2;
  std::copy(state_->fit.covariance, state_->fit.covariance + packed, covariance_);
  for (int32_t i = 0; i < p_; ++i)
    for (int32_t j = 0; j <= i; ++j)
      if (!in_model(i) || !in_model(j)) covariance_[j + i * (i + 1) / 2] = 0.0;
  std::copy(covariance_, covariance_ + packed, factor_);
  for (int32_t k = 0; k < p_; ++k) {
    const double diagonal = covariance_[k + k * (k + 1) / 2];
    cholesky_append_row(k, factor_, kCholeskyTolerance * diagonal);
  }
  std::fill(influence_matrix_, influence_matrix_ + packed, 0.0);
  if (robust_) expand_packed_matrix(p_, covariance_, full_covariance_);
}

void OutputPass::load_observation(const StratumNode* stratum, PassContext& pass, double weight_factor, int32_t k) {
  double* record = state_->data.observation_record;
  ObservationEntry& e = entries_[k];
  StratumObservation& o = condenses_risk_sets_ ? observations_[k] : unkept_observation_;
  e = ObservationEntry{};
  o = StratumObservation{};
  e.sequence = record[0];
  e.time = record[state_->data.time_slot];
  if (ids_ != nullptr) {
    const int32_t bytes = state_->settings.id_value_bytes;
    std::memcpy(ids_ + static_cast<int64_t>(k) * bytes, record + 1, static_cast<size_t>(bytes));
  }
  o.row = k;
  AcceptedObservation obs{};
  double offset = 0;
  if (accept_observation(pass, record, &obs)) {
    std::copy(obs.row, obs.row + p_, raw_row_);
    offset = obs.offset;
    e.kind = kInFit;
    o.time = obs.time;
    o.entry = entry_times_ ? obs.entry_time : kNoEntryTime;
    o.freq = obs.freq;
    o.weight = obs.w * weight_factor;
    o.event = obs.event ? 1 : 0;
    if (condenses_risk_sets_) by_time_[in_fit_count_] = k;
    ++in_fit_count_;
  } else {
    if (!unused_observation_row(&state_->ledger, &state_->settings, &state_->design, &state_->data, obs, record,
                                program_values_, raw_row_, &offset))
      return;
    e.kind = kLinearPredictorOnly;
    o.time = record[state_->data.time_slot];
    o.entry = kNoEntryTime;
    if (!is_missing(o.time) && o.time >= 0) e.kind = kSurvivalOnly;
  }
  e.xbeta = dot_product(raw_row_, state_->fit.beta, p_) + offset;
  if (output_ && state_->settings.out_stdxbeta) {
    double variance = 0;
    quadratic_form(p_, covariance_, raw_row_, 1, &variance, vector_work_, 0);
    e.stdxbeta = variance > 0 ? std::sqrt(variance) : 0.0;
  }
  if (!condenses_risk_sets_) return;
  const double* means = stratum->design_means;  // p columns, then the OFFSET
  double* row = rows_ + static_cast<int64_t>(k) * p_;
  for (int32_t j = 0; j < p_; ++j) row[j] = raw_row_[j] - means[j];
  const double centred_offset = state_->settings.has_offset ? offset - means[p_] : 0.0;
  o.risk = capped_risk_score(centred_offset + dot_product(row, state_->fit.beta, p_));
}

// The observations in the fit by descending time (then input order), and
// by descending entry time; without entry times the number at risk at each
// observation's own time, which tied observations share.
void OutputPass::order_observations() {
  const StratumObservation* entries = observations_;
  std::sort(by_time_, by_time_ + in_fit_count_, [entries](int32_t a, int32_t b) {
    if (entries[a].time != entries[b].time) return entries[a].time > entries[b].time;
    return a < b;
  });
  if (entry_times_) {
    std::copy(by_time_, by_time_ + in_fit_count_, by_entry_);
    std::sort(by_entry_, by_entry_ + in_fit_count_, [entries](int32_t a, int32_t b) {
      if (entries[a].entry != entries[b].entry) return entries[a].entry > entries[b].entry;
      return a < b;
    });
    return;
  }
  double running = 0;
  for (int32_t k = 0; k < in_fit_count_;) {
    int32_t end = k;
    const double t = observations_[by_time_[k]].time;
    for (; end < in_fit_count_ && observations_[by_time_[end]].time == t; ++end)
      running += observations_[by_time_[end]].freq;
    for (; k < end; ++k) at_risk_[by_time_[k]] = running;
  }
}

// p values of the group's parameters into their step columns from
// `first_slot` on; a column without a parameter of the group, or (with
// `model_only`) whose parameter is outside the final model, stays missing.
void OutputPass::place_parameters(const double* values, int32_t first_slot, bool model_only) {
  double* slots = record_ + 1 + first_slot;
  for (int32_t j = 0; j < slots_.m; ++j) {
    const int32_t k = slot_parameter_[j];
    if (k >= 0 && (!model_only || in_model(k))) slots[j] = values[k];
  }
}

void OutputPass::place_vector_statistics(const StratumObservation& o, int32_t k) {
  const int32_t p = p_;
  if (state_->settings.out_score_residuals) {
    place_parameters(score_, slots_.score(), true);
    place_parameters(schoenfeld_, slots_.schoenfeld(), true);
  }
  if (state_->settings.out_weighted_schoenfeld && o.event && !is_missing(schoenfeld_[0])) {
    scale_vector(vector_work_, schoenfeld_, p, state_->data.event_freq_total);
    multiply_packed_symmetric(covariance_, vector_work_, p, parameter_work_);
    place_parameters(parameter_work_, slots_.weighted_schoenfeld(), true);
  }
  if (!influence_) return;
  if (counting_process_) {
    multiply_packed_symmetric(covariance_, score_, p, parameter_work_);
    place_parameters(parameter_work_, slots_.dfbeta(), true);
    return;
  }
  double* v = influence_rows_ + static_cast<int64_t>(k) * p;
  multiply_packed_lower_transposed(factor_, score_, p, v);
  packed_rank1_update(v, p, o.weight, influence_matrix_);
  any_influence_ = true;
}

void OutputPass::compute_record(int32_t k) {
  const ObservationEntry& e = entries_[k];
  double* row = record_ + 1;
  set_statistics_missing(slots_, row);
  record_[0] = e.sequence;
  if (e.kind == kNoStatistics) return;
  row[slots_.xbeta()] = e.xbeta;
  if (state_->settings.out_stdxbeta) row[slots_.stdxbeta()] = e.stdxbeta;
  if (e.kind == kLinearPredictorOnly || !time_statistics_) return;
  const StratumObservation& o = observations_[k];
  const bool in_fit = e.kind == kInFit;
  ObservationAtTime obs{rows_ + static_cast<int64_t>(o.row) * p_, o.risk, o.time, o.entry,
                        o.event != 0, in_fit};
  const double missing = make_missing_value(kMissingOrdinary);
  ObservationValues values{missing, missing, missing, missing, missing, missing, score_, schoenfeld_};
  compute_observation_values(request_, terms_, obs, &values, vector_work_);
  row[slots_.martingale()] = values.martingale;
  row[slots_.deviance()] = values.deviance;
  row[slots_.survival()] = values.survival;
  row[slots_.log_survival()] = values.log_survival;
  row[slots_.log_log_survival()] = values.log_log_survival;
  if (!in_fit) return;
  if (state_->settings.out_atrisk)
    row[slots_.at_risk()] = entry_times_ ? (o.event ? values.at_risk : missing) : at_risk_[k];
  if (request_.score) place_vector_statistics(o, k);
}

void OutputPass::write_stratum_records(int32_t stratum_index) {
  for (int32_t k = 0; k < entry_count_; ++k) {
    compute_record(k);
    set_order_key(slots_, record_, stratum_index, entries_[k].time);
    append_statistics_record(&state_->data, slots_, stratum_start_ + k * record_bytes(), record_);
  }
  appended_count_ += entry_count_;
}

// A stratum without statistics (or any stratum of a fit that cannot be
// used): a record of missing values for each of its observations.
void OutputPass::write_missing_stratum_records(const StratumNode* stratum, int32_t stratum_index) {
  const double start = record_offset(slots_, appended_count_);
  const double* observation = state_->data.observation_record;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(state_->data.sorted_obs_file, state_->data.observation_record, state_->data.record_bytes);
    set_statistics_missing(slots_, record_ + 1);
    record_[0] = observation[0];
    set_order_key(slots_, record_, stratum_index, observation[state_->data.time_slot]);
    append_statistics_record(&state_->data, slots_, start + k * record_bytes(), record_);
  }
  appended_count_ += stratum->obs_read;
}

void OutputPass::pass_stratum(StratumNode* stratum, int32_t stratum_index) {
  PassContext pass =
      validation_context(&state_->ledger, &state_->settings, &state_->design, &state_->data, stratum, program_values_);
  const double weight_factor = stratum_weight_factor(&state_->settings, stratum);
  in_fit_count_ = 0;
  entry_count_ = stratum->obs_read;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(state_->data.sorted_obs_file, state_->data.observation_record, state_->data.record_bytes);
    load_observation(stratum, pass, weight_factor, k);
  }
  if (condenses_risk_sets_) order_observations();
  if (posterior_ != nullptr) {
    const StratumFitObservations fitted{
        observations_,    rows_,      p_,           by_time_,   entry_times_ ? by_entry_ : nullptr, in_fit_count_,
        state_->fit.beta, summaries_, vector_work_, &risk_sets_};
    StratumCurveRecords& records = curve_records_[stratum_index];
    records.count = posterior_->take_stratum(stratum_index, fitted) ? posterior_->time_count(stratum_index) : 0;
    return;
  }
  int32_t times = 0;
  if (baseline_ || time_statistics_)
    times = summarize_event_times(observations_, rows_, p_, by_time_, entry_times_ ? by_entry_ : nullptr,
                                  in_fit_count_, summaries_, vector_work_, &risk_sets_);
  if (baseline_) keep_baseline_records(times, stratum_index);
  if (!output_) return;
  if (time_statistics_) {
    if (request_.method == kBaselineTieCorrected) fill_tie_corrected_hazard(summaries_, times, p_);
    if (request_.method == kBaselineProductLimit)
      capped_solves_ += fill_product_limit_hazard(summaries_, times, p_, observations_, by_time_, in_fit_count_,
                                                  pl_work_);
    prepare_stratum_terms(request_, summaries_, times, &terms_);
  }
  stratum_start_ = record_offset(slots_, appended_count_);
  write_stratum_records(stratum_index);
  if (any_influence_) run_influence_pass();
}

// The stratum's summaries cumulated by BASELINE METHOD= (with the
// product-limit hazard in field 0 for METHOD=PL) and appended to the curve
// file, p + 5 doubles per event time.
void OutputPass::keep_baseline_records(int32_t times, int32_t stratum_index) {
  const int32_t width = summary_width(p_);
  std::copy(summaries_, summaries_ + static_cast<int64_t>(times) * width, baseline_summaries_);
  const int32_t method = state_->settings.baseline_method;
  if (method == kBaselineProductLimit)
    capped_solves_ += fill_product_limit_hazard(baseline_summaries_, times, p_, observations_, by_time_,
                                                in_fit_count_, pl_work_);
  cumulate_baseline_hazard(baseline_summaries_, times, p_, method, eigen_work_);
  StratumCurveRecords& records = curve_records_[stratum_index];
  if (robust_) keep_influence_records(times, &records);
  records.offset = group_file_position(state_->inference.baseline_curve_file);
  records.count = times;
  const int64_t bytes = 8 * static_cast<int64_t>(kRecordHazardGradient + p_);
  for (int32_t i = 0; i < times; ++i)
    write_group_file(state_->inference.baseline_curve_file, baseline_summaries_ + static_cast<int64_t>(i) * width,
                     bytes);
}

// Under COVS: the robust influence sums of the stratum's subjects (the
// observations in the fit, or their ID clusters under AGGREGATE), from its
// event-time summaries before the cumulation.
void OutputPass::keep_influence_records(int32_t times, StratumCurveRecords* records) {
  int32_t* order = subject_work_;
  int32_t* subject = subject_work_ + in_fit_count_;
  number_subjects(&state_->settings, ids_, by_time_, in_fit_count_, order, subject);
  const char* name = "the robust BASELINE standard errors";
  auto* sums = arrays_.make<double>(static_cast<double>(influence_sums_length(p_, times)), name);
  auto* record = arrays_.make<double>(static_cast<double>(times) + p_, name);
  if (sums == nullptr || record == nullptr) return;
  const bool tie_corrected = state_->settings.baseline_method == kBaselineTieCorrected;
  const StratumInfluenceInput input{p_,       summaries_,    times,   tie_corrected, observations_,   rows_,
                                    by_time_, in_fit_count_, subject, order,         full_covariance_};
  compute_stratum_influence(input, sums, record, eigen_work_);
  records->influence = sums;
}

// LD, LMAX and DFBETA of the stratum's observations from their v = L'U,
// once the stratum's influence matrix is summed; the matrix is then emptied
// for the next stratum.
void OutputPass::run_influence_pass() {
  const int32_t p = p_;
  double* values = eigen_work_;
  double* vector = eigen_work_ + p;
  double* work = vector + p;
  const int32_t status = symmetric_eigen(p, influence_matrix_, values, 1, vector, work);
  const bool direction = status == kEigenOk && values[0] > kSmallestEigenvalue;
  if (direction) scale_vector(vector, vector, p, 1.0 / std::sqrt(values[0]));
  double* row = record_ + 1;
  for (int32_t k = 0; k < entry_count_; ++k) {
    if (entries_[k].kind != kInFit) continue;
    const double* v = influence_rows_ + static_cast<int64_t>(k) * p;
    const double offset = stratum_start_ + k * record_bytes();
    read_appended_record(&state_->data, slots_, offset, record_);
    row[slots_.ld()] = dot_product(v, v, p);
    row[slots_.lmax()] = direction ? std::fabs(dot_product(vector, v, p)) : make_missing_value(kMissingOrdinary);
    multiply_packed_lower(factor_, v, p, parameter_work_);
    place_parameters(parameter_work_, slots_.dfbeta(), true);
    rewrite_appended_record(&state_->data, slots_, offset, record_);
  }
  std::fill(influence_matrix_, influence_matrix_ + p * (p + 1) / 2, 0.0);
  any_influence_ = false;
}

void OutputPass::run(bool usable) {
  if (!allocate()) {
    // An empty statistics file makes the OUT= writer give missing values.
    if (output_) empty_group_file(state_->output.output_file);
    raise_completion_code(&state_->ledger, kCodeWarning);
    return;
  }
  // An unusable fit gives every stratum's observations missing statistics
  // (in the order OUT= lists them) and no curves.
  if (!usable && !output_) return;
  if (usable) {
    if (state_->settings.has_program_statements)
      check_host_call(prepare_observation_program(&state_->settings, &state_->design, &state_->data));
    // A model without a Cox fit (the spline baseline's posterior curves) has
    // no covariance: nothing it writes reads one.
    if (state_->fit.covariance != nullptr) prepare_covariance();
    if (baseline_ && posterior_ == nullptr) empty_group_file(state_->inference.baseline_curve_file);
  }
  if (output_) start_statistics_records(&state_->data);
  double offset = 0;
  int32_t index = 0;
  for (StratumNode* stratum = state_->data.strata_list; stratum != nullptr; stratum = stratum->next(), ++index) {
    const double stratum_bytes = static_cast<double>(stratum->obs_read) * state_->data.record_bytes;
    seek_group_file(state_->data.sorted_obs_file, offset);
    if (usable && stratum->excluded == 0 && stratum->obs_read > 0)
      pass_stratum(stratum, index);
    else if (output_)
      write_missing_stratum_records(stratum, index);
    offset += stratum_bytes;
  }
  if (output_) order_statistics_records(&state_->data, &state_->output, slots_, appended_count_);
  if (!usable) return;
  if (capped_solves_ > 0) {
    host_write_message(kCatalogueProcedure, kMessageProductLimitCapped, capped_solves_, kProductLimitIterationCap);
    raise_completion_code(&state_->ledger, kCodeWarning);
  }
  // A work array that could not be had ends the group: no curves with
  // standard errors of another kind than asked.
  if (baseline_ && !arrays_.failed()) write_baseline();
}

void OutputPass::write_baseline() {
  BaselineCurveSource source{curve_records_, covariance_, p_};
  source.posterior = posterior_;
  if (state_->settings.diradj_request != nullptr && posterior_ == nullptr) {
    compute_direct_adjusted_curves(state_, source);
    return;
  }
  write_baseline_output(state_, source);
}

}  // namespace

void run_output_baseline(ProcedureState* state, int32_t fit_status) {
  if (state->settings.selection == kSelectionScore) return;
  if (fit_status < 0) {
    if (state->output.output_data != nullptr) write_out_data_set_missing(state);
    return;
  }
  // An unusable fit gives the OUTPUT statistics as missing values and no
  // BASELINE curves.
  const bool usable = fit_status == 0 && state->fit.swept_count >= state->fit.global_score_df;
  OutputPass pass(state);
  if (pass.has_work()) pass.run(usable);
}

void run_posterior_baseline(ProcedureState* state, PosteriorCurves* curves) {
  OutputPass pass(state, curves);
  if (pass.has_work()) pass.run(true);
}
