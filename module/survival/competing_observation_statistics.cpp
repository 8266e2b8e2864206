// The OUTPUT statistics under EVENTCODE= (compute_observation_statistics_cr):
// one record per observation read, stratum after stratum, into the
// statistics file that write_out_data_set pairs with the observations
// (survival/output_statistics_file.h). For observation i with
// design row x_i, OFFSET o_i and time T_i, from what the fit left of its
// stratum (survival/competing_stratum_terms.h):
//   XBETA    = x_i'b + o_i
//   STDXBETA = sqrt(x_i' V x_i), V the robust covariance of the fit
//   CIF      = 1 - exp(-exp(XBETA) sum_{t_k <= T_i} d_k / S0_k)
//   RESSCH   = x_i - xbar(T_i), for an event of the cause
//   RESSCO   = U_i, the record's score residual with the terms of the
//              competing events' weights and of the estimated censoring
//              survival (extmodels/competing_risks_residuals.h), so that
//              sum_i w_i RESSCO_i is the score at the estimates.
// An observation the fit did not use gets XBETA and STDXBETA when its design
// row can be built, and CIF when its time is usable as well. After a fit
// that did not converge only XBETA and STDXBETA are given: the other
// statistics describe the estimates of a converged fit.
//
// The pass accepts the stratum's observations by the rules the competing
// risk-set pass applied, in the same order, so the k-th accepted
// observation is the k-th risk-set record of the stratum, whose residual
// the post-fit pass kept. Each observation costs a search among the event
// times, not a walk over them.
#include "survival/competing_observation_statistics.h"

#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "dataprep/special_passes.h"
#include "fit/risk_set_block_rows.h"
#include "frontend/statements/observation_record_binding.h"
#include "host/status_check.h"
#include "inference/test_hypotheses.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "special_functions.h"
#include "survival/competing_stratum_terms.h"
#include "survival/output_statistics_file.h"
#include "survival/unused_observation_row.h"

namespace {

class CompetingOutputPass {
 public:
  CompetingOutputPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                      OutputSetup* output, bool converged)
      : ledger_(ledger),
        settings_(settings),
        design_(design),
        data_(data),
        fit_(fit),
        output_(output),
        slots_(statistic_slots(settings, design)),
        p_(data->param_count),
        converged_(converged),
        arrays_(ledger) {}
  void run();

 private:
  bool allocate();
  void start_stratum(const StratumNode* stratum, int32_t stratum_index);
  void pass_stratum(StratumNode* stratum);
  void write_missing_stratum(const StratumNode* stratum);
  void compute_in_fit(const double* observation, const AcceptedObservation& obs, int32_t record);
  void compute_linear_predictor(const double* x, double offset);
  void compute_incidence(double time);
  int32_t times_through(double t) const;
  void place_parameters(const double* values, int32_t first_slot);
  void append(double time);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  OutputSetup* output_;
  StatisticSlots slots_;
  int32_t p_;
  bool converged_;
  GroupArrays arrays_;
  double* record_ = nullptr;      // sequence number and statistic row
  double* row_ = nullptr;         // record_ + 1
  double* raw_row_ = nullptr;     // p: a design row
  double* vector_ = nullptr;      // p: a residual
  double* work_ = nullptr;        // p
  double* program_values_ = nullptr;
  double* cumulative_ = nullptr;  // per event time of the stratum, then one: sum d / S0 before it
  int32_t* slot_parameter_ = nullptr;
  const CompetingStratumTerms* terms_ = nullptr;
  double xbeta_ = 0;
  double start_ = 0;
  int32_t stratum_index_ = 0;
  int32_t appended_in_stratum_ = 0;
  int32_t appended_ = 0;
};

bool CompetingOutputPass::allocate() {
  int32_t times = 0;
  for (const StratumNode* s = data_->strata_list; s != nullptr; s = s->next())
    if (s->competing_terms != nullptr) times = std::max(times, s->competing_terms->times);
  const double p = std::max(p_, 1);
  const char* name = "the OUTPUT statistics";
  record_ = arrays_.make<double>(slots_.record_doubles(), name);
  raw_row_ = arrays_.make<double>(3 * p, name);
  program_values_ = arrays_.make<double>(design_->model_design->continuous_count + 1.0, name);
  cumulative_ = arrays_.make<double>(times + 1.0, name);
  if (settings_->out_score_residuals) slot_parameter_ = arrays_.make<int32_t>(std::max(slots_.m, 1), name);
  if (arrays_.failed()) return false;
  row_ = record_ + 1;
  vector_ = raw_row_ + p_;
  work_ = vector_ + p_;
  if (slot_parameter_ != nullptr) map_step_columns_to_group(design_, data_, slot_parameter_);
  return true;
}

int32_t CompetingOutputPass::times_through(double t) const {
  int32_t lo = 0, hi = terms_ != nullptr ? terms_->times : 0;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (terms_->row(mid)[kEventRowTime] <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The residuals of the group's parameters into their step columns; a
// column without a parameter of the group, or whose parameter is outside
// the final model, stays missing.
void CompetingOutputPass::place_parameters(const double* values, int32_t first_slot) {
  double* slots = row_ + first_slot;
  for (int32_t j = 0; j < slots_.m; ++j) {
    const int32_t k = slot_parameter_[j];
    if (k >= 0 && (fit_->param_status == nullptr || fit_->param_status[k] < '2')) slots[j] = values[k];
  }
}

// Appends the record of an observation of time `time` (as read).
void CompetingOutputPass::append(double time) {
  set_order_key(slots_, record_, stratum_index_, time);
  append_statistics_record(data_, slots_, start_ + appended_in_stratum_ * 8.0 * slots_.stored_doubles(), record_);
  ++appended_in_stratum_;
  ++appended_;
}

void CompetingOutputPass::start_stratum(const StratumNode* stratum, int32_t stratum_index) {
  start_ = record_offset(slots_, appended_);
  stratum_index_ = stratum_index;
  appended_in_stratum_ = 0;
  terms_ = stratum->competing_terms;
  if (terms_ == nullptr) return;
  cumulative_[0] = 0;
  for (int32_t k = 0; k < terms_->times; ++k) {
    const double* row = terms_->row(k);
    cumulative_[k + 1] = cumulative_[k] + row[kEventRowEvents] * row[kEventRowInverseRiskSum];
  }
}

void CompetingOutputPass::compute_linear_predictor(const double* x, double offset) {
  xbeta_ = dot_product(x, fit_->beta, p_) + offset;
  row_[slots_.xbeta()] = xbeta_;
  if (!settings_->out_stdxbeta) return;
  double variance = 0;
  quadratic_form(p_, fit_->covariance, x, 1, &variance, work_, 0);
  row_[slots_.stdxbeta()] = variance > 0 ? std::sqrt(variance) : 0.0;
}

void CompetingOutputPass::compute_incidence(double time) {
  if (!settings_->out_cif || terms_ == nullptr || is_missing(time) || time < 0) return;
  const double hazard = cumulative_[times_through(time)];
  row_[slots_.survival()] = -expm1_safe(-capped_risk_score(xbeta_) * hazard);
}

void CompetingOutputPass::compute_in_fit(const double* observation, const AcceptedObservation& obs,
                                         int32_t record) {
  compute_linear_predictor(obs.row, obs.offset);
  if (!converged_) return;
  compute_incidence(obs.time);
  if (!settings_->out_score_residuals || terms_ == nullptr) return;
  if (terms_->residuals != nullptr)
    place_parameters(terms_->residuals + static_cast<int64_t>(record) * p_, slots_.score());
  const double* lead = observation + data_->time_slot + data_->time_count;
  const int32_t through = times_through(obs.time);
  if (competing_status_class(settings_, lead[0]) != kCompetingClassEvent || through == 0) return;
  const double* mean = terms_->row(through - 1) + kEventRowMean;
  for (int32_t j = 0; j < p_; ++j) vector_[j] = obs.row[j] - mean[j];
  place_parameters(vector_, slots_.schoenfeld());
}

void CompetingOutputPass::pass_stratum(StratumNode* stratum) {
  PassContext pass = validation_context(ledger_, settings_, design_, data_, stratum, program_values_);
  double* observation = data_->observation_record;
  int32_t accepted = 0;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(data_->sorted_obs_file, observation, data_->record_bytes);
    const double time = observation[data_->time_slot];
    set_statistics_missing(slots_, row_);
    record_[0] = observation[0];
    AcceptedObservation obs{};
    double offset = 0;
    if (accept_observation(pass, observation, &obs)) {
      compute_in_fit(observation, obs, accepted++);
    } else if (unused_observation_row(ledger_, settings_, design_, data_, obs, observation, program_values_, raw_row_,
                                      &offset)) {
      compute_linear_predictor(raw_row_, offset);
      if (converged_) compute_incidence(observation[data_->time_slot]);
    }
    append(time);
  }
}

void CompetingOutputPass::write_missing_stratum(const StratumNode* stratum) {
  double* observation = data_->observation_record;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(data_->sorted_obs_file, observation, data_->record_bytes);
    set_statistics_missing(slots_, row_);
    record_[0] = observation[0];
    append(observation[data_->time_slot]);
  }
}

void CompetingOutputPass::run() {
  if (!allocate()) {
    // An empty statistics file makes the OUT= writer give missing values.
    empty_group_file(output_->output_file);
    return;
  }
  if (settings_->has_program_statements) check_host_call(prepare_observation_program(settings_, design_, data_));
  start_statistics_records(data_);
  double offset = 0;
  int32_t index = 0;
  for (StratumNode* stratum = data_->strata_list; stratum != nullptr; stratum = stratum->next(), ++index) {
    seek_group_file(data_->sorted_obs_file, offset);
    start_stratum(stratum, index);
    if (stratum->excluded == 0 && stratum->obs_read > 0)
      pass_stratum(stratum);
    else
      write_missing_stratum(stratum);
    offset += static_cast<double>(stratum->obs_read) * data_->record_bytes;
  }
  order_statistics_records(data_, output_, slots_, appended_);
}

}  // namespace

void compute_observation_statistics_cr(ProcedureState* state, int32_t fit_status) {
  // SELECTION=SCORE fits no model whose statistics could be given.
  if (state->settings.selection == kSelectionScore || state->output.output_file == nullptr) return;
  CompetingOutputPass pass(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output,
                           fit_status == 0 && state->fit.swept_count >= state->fit.global_score_df);
  pass.run();
}
