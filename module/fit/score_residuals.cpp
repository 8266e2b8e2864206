// Each observation walks its stratum's rows in ascending time up to its own
// time, so the risk sets are never summed again here: a stratum costs
// (observations x event times) row visits. When programming statements
// compute the covariates from the time, the observation's row and risk
// score are computed again at every event time of its walk, and a time at
// which a covariate is missing is passed over; an observation whose row is
// missing at its own time takes part without an event term of its own.
#include "fit/score_residuals.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "fit/risk_set_block_rows.h"
#include "likelihood/risk_set_sums.h"
#include "frontend/observation_record_binding.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "numeric/vector_kernels.h"

namespace {

// The entry time of an observation without one: below every event time of
// 0 or more.
constexpr double kNoEntryTime = -1e-12;

class ResidualPass {
 public:
  ResidualPass(ProcedureState* state, const RiskSetBlockFile* file, ResidualTargets* targets);
  ~ResidualPass() { pool_free(state_->work_pool, work_); }
  ResidualPass(const ResidualPass&) = delete;
  ResidualPass& operator=(const ResidualPass&) = delete;

  void run_stratum(StratumNode* stratum, int32_t first_block);

 private:
  // L of the accepted observation: its centred row and risk score, then the
  // terms of every row it is at risk at.
  void compute_residual(const AcceptedObservation& obs, const StratumNode* stratum, BlockRowReader& rows);
  // The centred row of the observation record at time t and its risk score
  // (offset: its centred OFFSET value); false when a value is missing.
  bool covariates_at(double t, const StratumNode* stratum, double offset, double* r);
  void add_other_ties_terms(const double* row, double r);
  void add_efron_terms(const double* row, double r, bool own_event);
  void accumulate(const AcceptedObservation& obs, double weight_factor);

  ProcedureState* state_;
  const RiskSetBlockFile* file_;
  ResidualTargets* targets_;
  int32_t p_;
  bool efron_;
  bool time_dependent_;     // the covariates depend on the time
  double* work_;
  double* residual_;        // L, then the ID values and the sequence number (a residual row)
  double* program_values_;  // the design's numeric variables after a program run
  double* centred_;         // x_i, the centred row (`event_row_sum`)
  double* difference_;      // x_i - xbar (`host_sweep_work`)
};

ResidualPass::ResidualPass(ProcedureState* state, const RiskSetBlockFile* file, ResidualTargets* targets)
    : state_(state), file_(file), targets_(targets), p_(state->param_count), efron_(state->ties == kTiesEfron),
      time_dependent_(state->program_reads_time != 0), centred_(state->event_row_sum),
      difference_(state->host_sweep_work) {
  const double row_doubles = residual_row_bytes(state) / 8.0;
  const double doubles = row_doubles + state->model_design->continuous_count;
  work_ = static_cast<double*>(pool_alloc(state->work_pool, step_allocation_size(doubles, 8), kPoolZeroed));
  residual_ = work_;
  program_values_ = work_ + static_cast<int64_t>(row_doubles);
  if (state->has_program_statements) check_host_call(prepare_observation_program(state));
}

void ResidualPass::add_other_ties_terms(const double* row, double r) {
  const double* mean = row + kBlockRowRiskRow;
  for (int32_t j = 0; j < p_; ++j) difference_[j] = centred_[j] - mean[j];
  fp_safe_axpy(residual_, difference_, p_, -r * row[kBlockRowEventWeight] * row[kBlockRowRiskSum]);
}

void ResidualPass::add_efron_terms(const double* row, double r, bool own_event) {
  const double m = std::trunc(row[efron_tied_count_index(p_)]);
  if (!(m > 0)) return;
  const double d = row[kBlockRowEventWeight];
  const double s0 = row[kBlockRowRiskSum];
  const double* s1 = row + kBlockRowRiskRow;
  const double e0 = row[efron_tied_risk_sum_index(p_)];
  const double* e1 = row + efron_tied_risk_row_index(p_);
  for (double j = 0; j < m; ++j) {
    const double f = j / m;
    // Entry records can cancel a paired layout's sums to 0: the floor of
    // the evaluators keeps the step finite.
    const double denominator = std::max(s0 - f * e0, kRiskSumFloor);
    const double a = d / m / denominator;
    for (int32_t k = 0; k < p_; ++k) difference_[k] = centred_[k] - (s1[k] - f * e1[k]) / denominator;
    if (own_event) {
      fp_safe_axpy(residual_, difference_, p_, 1.0 / m - a * r * (1.0 - f));
    } else {
      fp_safe_axpy(residual_, difference_, p_, -a * r);
    }
  }
}

bool ResidualPass::covariates_at(double t, const StratumNode* stratum, double offset, double* r) {
  double* row = state_->design_row_buffer + 1;
  compute_row_at_time(state_, state_->observation_record + first_model_slot(state_), t, program_values_, row);
  if (any_missing(row, p_)) return false;
  const double* means = stratum->design_means;
  for (int32_t j = 0; j < p_; ++j) centred_[j] = row[j] - means[j];
  *r = capped_risk_score(offset + dot_product(centred_, state_->beta, p_));
  return true;
}

void ResidualPass::compute_residual(const AcceptedObservation& obs, const StratumNode* stratum, BlockRowReader& rows) {
  const double* means = stratum->design_means;  // p columns, then the OFFSET
  const double offset = state_->has_offset ? obs.offset - means[p_] : 0.0;
  const bool own_event = obs.event && !obs.row_missing;
  double r = 0.0;
  if (!time_dependent_) {
    for (int32_t j = 0; j < p_; ++j) centred_[j] = obs.row[j] - means[j];
    r = capped_risk_score(offset + dot_product(centred_, state_->beta, p_));
  }
  const double entry = state_->time_count > 1 ? obs.entry_time : kNoEntryTime;
  std::fill(residual_, residual_ + p_, 0.0);
  const double* last = nullptr;
  for (int32_t k = 0; k < rows.row_count(); ++k) {
    const double* row = rows.row(k);
    const double t = row[kBlockRowTime];
    if (t > obs.time) break;
    if (!(entry < t)) continue;
    if (time_dependent_ && !covariates_at(t, stratum, offset, &r)) continue;
    if (efron_)
      add_efron_terms(row, r, own_event && t == obs.time);
    else
      add_other_ties_terms(row, r);
    last = row;
  }
  if (efron_ || !own_event) return;
  // The event's own term: its row minus the mean row of its own time, the
  // last row the walk reached (where the row was computed last).
  assert(last != nullptr && last[kBlockRowTime] == obs.time);
  const double* mean = last + kBlockRowRiskRow;
  for (int32_t j = 0; j < p_; ++j) residual_[j] += centred_[j] - mean[j];
}

void ResidualPass::accumulate(const AcceptedObservation& obs, double weight_factor) {
  const double f = obs.freq;
  const double w = obs.weight * weight_factor;
  if (targets_->score != nullptr) fp_safe_axpy(targets_->score, residual_, p_, f * w);
  if (!targets_->aggregate) {
    // A residual holding a missing value adds nothing.
    packed_rank1_update(residual_, p_, f * w * w, targets_->cross_product);
  } else {
    if (f != 1.0 || w != 1.0) scale_vector(residual_, residual_, p_, f * w);
    std::memcpy(residual_ + p_, state_->observation_record + 1, static_cast<size_t>(state_->id_value_bytes));
    write_group_file(state_->at_risk_file, residual_, aggregation_record_bytes(state_));
    ++targets_->aggregation_count;
  }
  if (!targets_->keep_rows) return;
  std::memcpy(residual_ + p_, state_->observation_record + 1, static_cast<size_t>(state_->id_value_bytes));
  residual_[p_ + state_->id_value_bytes / 8] = state_->observation_record[0];
  write_group_file(state_->scratch_file, residual_, residual_row_bytes(state_));
}

void ResidualPass::run_stratum(StratumNode* stratum, int32_t first_block) {
  PassContext pass = validation_context(state_, stratum, program_values_);
  const double weight_factor = stratum_weight_factor(state_, stratum);
  BlockRowReader rows(file_, first_block, stratum->group_count);
  double* record = state_->observation_record;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(state_->sorted_obs_file, record, state_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass, record, &obs)) continue;
    compute_residual(obs, stratum, rows);
    accumulate(obs, weight_factor);
  }
  rows.finish();
}

}  // namespace

int32_t aggregation_record_bytes(const ProcedureState* state) { return 8 * state->param_count + state->id_value_bytes; }

int32_t residual_row_bytes(const ProcedureState* state) { return aggregation_record_bytes(state) + 8; }

void accumulate_score_residuals(ProcedureState* state, const RiskSetBlockFile* file, ResidualTargets* targets) {
  ResidualPass pass(state, file, targets);
  double offset = 0;
  int32_t blocks = 0;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    const double stratum_bytes = static_cast<double>(stratum->obs_read) * state->record_bytes;
    if (stratum_has_blocks(stratum)) {
      seek_group_file(state->sorted_obs_file, offset);
      pass.run_stratum(stratum, blocks + 1);
      blocks += stratum_block_count(file, stratum);
    }
    offset += stratum_bytes;
  }
}
