// Per stratum the terms of the event times are formed once from its rows
// (fit/score_residual_terms.h) and each observation takes one search of the
// times and the sums over its risk interval: a stratum costs its
// observations plus its event times, and the risk sets are never summed
// again here. When programming statements compute the covariates from the
// time, the observation's row and risk score are computed again at every
// event time of its risk interval, and a time at which a covariate is
// missing is passed over; an observation whose row is missing at its own
// time takes part without an event term of its own.
#include "fit/score_residuals.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_context.h"
#include "fit/risk_set_block_rows.h"
#include "fit/score_residual_terms.h"
#include "likelihood/risk_set_sums.h"
#include "frontend/statements/observation_record_binding.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "numeric/vector_kernels.h"

namespace {

// The entry time of an observation without one: below every event time of
// 0 or more.
constexpr double kNoEntryTime = -1e-12;

// The largest number of event times of a stratum with rows.
int32_t largest_stratum_times(const PreparedData* data) {
  int32_t largest = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (stratum_has_blocks(s)) largest = std::max(largest, s->group_count);
  return largest;
}

class ResidualPass {
 public:
  ResidualPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
               const RiskSetBlockFile* file, ResidualTargets* targets);
  ~ResidualPass() { pool_free(ledger_->work_pool, work_); }
  ResidualPass(const ResidualPass&) = delete;
  ResidualPass& operator=(const ResidualPass&) = delete;

  void run_stratum(StratumNode* stratum, int32_t first_block);

 private:
  // L of the accepted observation into `residual_`.
  void compute_residual(const AcceptedObservation& obs, const StratumNode* stratum);
  // The walk of an observation whose covariates depend on the time: its
  // row and risk score at each event time of its risk interval.
  void walk_event_times(const AcceptedObservation& obs, const StratumNode* stratum, double offset, double entry);
  // The centred row of the observation record at time t and its risk score
  // (offset: its centred OFFSET value); false when a value is missing.
  bool covariates_at(double t, const StratumNode* stratum, double offset, double* r);
  void accumulate(const AcceptedObservation& obs, double weight_factor);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  ResidualTargets* targets_;
  const RiskSetBlockFile* file_;
  int32_t p_;
  bool time_dependent_;     // the covariates depend on the time
  double* work_;
  double* residual_;        // L, then the ID values and the sequence number (a residual row)
  double* program_values_;  // the design's numeric variables after a program run
  double* sums_;            // the sums over a risk interval
  double* centred_;         // x_i, the centred row (`event_row_sum`)
  ScoreResidualTerms terms_;
};

// The work: a residual row, the program values, the interval sums, then
// the terms of the event times.
double residual_pass_doubles(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                             bool from_start) {
  const int32_t p = data->param_count;
  return residual_row_bytes(settings, data) / 8 + design->model_design->continuous_count + (p + 1) +
         ScoreResidualTerms::work_doubles(p, largest_stratum_times(data), from_start);
}

// Prefix sums serve unless intervals start late or the walk reads each
// time's terms.
bool intervals_from_start(const StepSettings* settings, const PreparedData* data) {
  return data->time_count < 2 && settings->program_reads_time == 0;
}

double* allocate_pass_work(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data) {
  const double doubles = residual_pass_doubles(settings, design, data, intervals_from_start(settings, data));
  return static_cast<double*>(pool_alloc(ledger->work_pool, step_allocation_size(doubles, 8), kPoolZeroed));
}

ResidualPass::ResidualPass(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                           FitState* fit, const RiskSetBlockFile* file, ResidualTargets* targets)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      fit_(fit),
      targets_(targets),
      file_(file),
      p_(data->param_count),
      time_dependent_(settings->program_reads_time != 0),
      work_(allocate_pass_work(ledger, settings, design, data)),
      residual_(work_),
      program_values_(residual_ + residual_row_bytes(settings, data) / 8),
      sums_(program_values_ + design->model_design->continuous_count),
      centred_(fit->event_row_sum),
      terms_(p_, settings->ties == kTiesEfron, largest_stratum_times(data), intervals_from_start(settings, data),
             sums_ + p_ + 1) {
  if (settings->has_program_statements) check_host_call(prepare_observation_program(settings, design, data));
}

bool ResidualPass::covariates_at(double t, const StratumNode* stratum, double offset, double* r) {
  double* row = data_->design_row_buffer + 1;
  compute_row_at_time(ledger_, settings_, design_, data_, data_->observation_record + first_model_slot(data_), t,
                      program_values_, row);
  if (any_missing(row, p_)) return false;
  const double* means = stratum->design_means;
  for (int32_t j = 0; j < p_; ++j) centred_[j] = row[j] - means[j];
  *r = capped_risk_score(offset + dot_product(centred_, fit_->beta, p_));
  return true;
}

void ResidualPass::walk_event_times(const AcceptedObservation& obs, const StratumNode* stratum, double offset,
                                    double entry) {
  const bool own_event = obs.event && !obs.row_missing;
  std::fill(residual_, residual_ + p_, 0.0);
  for (int32_t k = 0; k < terms_.times(); ++k) {
    const double t = terms_.time(k);
    if (t > obs.time) break;
    if (!(entry < t)) continue;
    double r = 0.0;
    if (!covariates_at(t, stratum, offset, &r)) continue;
    terms_.add_time_terms(k, centred_, r, own_event && t == obs.time, residual_);
  }
}

void ResidualPass::compute_residual(const AcceptedObservation& obs, const StratumNode* stratum) {
  const double* means = stratum->design_means;  // p columns, then the OFFSET
  const double offset = settings_->has_offset ? obs.offset - means[p_] : 0.0;
  const double entry = data_->time_count > 1 ? obs.entry_time : kNoEntryTime;
  if (time_dependent_) {
    walk_event_times(obs, stratum, offset, entry);
    return;
  }
  for (int32_t j = 0; j < p_; ++j) centred_[j] = obs.row[j] - means[j];
  const double r = capped_risk_score(offset + dot_product(centred_, fit_->beta, p_));
  terms_.residual(centred_, r, obs.time, entry, obs.event && !obs.row_missing, residual_, sums_);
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
    std::memcpy(residual_ + p_, data_->observation_record + 1, static_cast<size_t>(settings_->id_value_bytes));
    write_group_file(data_->at_risk_file, residual_, aggregation_record_bytes(settings_, data_));
    ++targets_->aggregation_count;
  }
  if (!targets_->keep_rows) return;
  std::memcpy(residual_ + p_, data_->observation_record + 1, static_cast<size_t>(settings_->id_value_bytes));
  residual_[p_ + settings_->id_value_bytes / 8] = data_->observation_record[0];
  write_group_file(data_->scratch_file, residual_, residual_row_bytes(settings_, data_));
}

void ResidualPass::run_stratum(StratumNode* stratum, int32_t first_block) {
  PassContext pass = validation_context(ledger_, settings_, design_, data_, stratum, program_values_);
  const double weight_factor = stratum_weight_factor(settings_, stratum);
  BlockRowReader rows(file_, first_block, stratum->group_count);
  terms_.prepare(rows);
  rows.finish();
  double* record = data_->observation_record;
  for (int32_t k = 0; k < stratum->obs_read; ++k) {
    read_group_file(data_->sorted_obs_file, record, data_->record_bytes);
    AcceptedObservation obs{};
    if (!accept_observation(pass, record, &obs)) continue;
    compute_residual(obs, stratum);
    accumulate(obs, weight_factor);
  }
}

}  // namespace

int32_t aggregation_record_bytes(const StepSettings* settings, const PreparedData* data) {
  return 8 * data->param_count + settings->id_value_bytes;
}

int32_t residual_row_bytes(const StepSettings* settings, const PreparedData* data) {
  return aggregation_record_bytes(settings, data) + 8;
}

void accumulate_score_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, const RiskSetBlockFile* file, ResidualTargets* targets) {
  ResidualPass pass(ledger, settings, design, data, fit, file, targets);
  double offset = 0;
  int32_t blocks = 0;
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    const double stratum_bytes = static_cast<double>(stratum->obs_read) * data->record_bytes;
    if (stratum_has_blocks(stratum)) {
      seek_group_file(data->sorted_obs_file, offset);
      pass.run_stratum(stratum, blocks + 1);
      blocks += stratum_block_count(file, stratum);
    }
    offset += stratum_bytes;
  }
}
