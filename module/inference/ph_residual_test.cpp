// The test of proportional hazards on scaled Schoenfeld residuals, with
// event weights w = FREQ x WEIGHT (Grambsch and Therneau's test).
//
// At each event the Schoenfeld residual r is the event's centred design row
// minus the risk-set mean at its time (under TIES=EFRON the mean of the
// tie-fraction means); it is scaled as s = D V r, D the weighted number of
// events of the BY group and V the covariance restricted to the estimated
// parameters. With g the transform of the event time, ḡ = A1 / W,
// m = sum d g^2 - W ḡ^2 and K_j = sum w s_j (g - ḡ):
//   correlation  rho_j = K_j / sqrt(m (Q_j - S_j^2 / W))
//   chi-square   K_j^2 / (W V_jj m), 1 DF
//   t            sqrt((W - 2) rho^2 / (1 - rho^2)) with W - 2 DF
//   global       K' V^- K / (W m) with the rank of V as DF
// A statistic whose denominator is not positive (a single event time,
// W <= 2, |rho| = 1, a zero variance) is missing.
//
// The analysis needs a converged fit. An event whose time has no risk-set
// row in its stratum (an observation the fit did not use) is left out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "dataprep/observation_program.h"
#include "likelihood/derivative_block.h"
#include "fit/risk_set_block_rows.h"
#include "likelihood/risk_set_sums.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/effect_tests.h"
#include "inference/group_observations.h"
#include "inference/inference_messages.h"
#include "inference/ph_residual_test.h"
#include "inference/zph_event_transforms.h"
#include "missing_values.h"
#include "numeric/column_orthonormalisation.h"
#include "distributions.h"
#include "numeric/sort_with_tags.h"

namespace {

double missing() { return make_missing_value(kMissingOrdinary); }

class ZphTest {
 public:
  ZphTest(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
          OutputSetup* output, ZphRequest* zph);
  void run();

 private:
  void read_event_times();
  void transform_event_times();
  void kaplan_meier_transform(EventTimeCount* distinct, int32_t count);
  void observation_pass();
  void schoenfeld_residual(const AcceptedObservation& obs, const StratumNode* stratum, const double* row);
  void add_event(const AcceptedObservation& obs, double weight, double g);
  void print_table();
  void compute_statistics(int32_t j, double m, double* out);
  void global_statistic(double m, double* out);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  OutputSetup* output_;
  ZphRequest* zph_;
  const RiskSetBlockFile* file_;
  int32_t p_;
  int32_t row_total_ = 0;   // risk-set rows of all strata
  double* times_;           // per row: its time, then its transformed time
  double* events_;          // per row: d
  double* g_;
  double* program_values_;
  double* residual_;        // r, then s
  double* sums_;            // S, Q, T: 3p
  double weighted_events_ = 0, w_sum_ = 0, a1_ = 0, a2_ = 0;
  ZphResidualRows rows_{};
  int64_t unmatched_ = 0;
};

ZphTest::ZphTest(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                 OutputSetup* output, ZphRequest* zph)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      fit_(fit),
      output_(output),
      zph_(zph),
      file_(data->risk_block_file),
      p_(data->param_count) {
  row_total_ = risk_set_row_total(data);
  times_ = group_doubles(ledger, 3.0 * row_total_);
  events_ = times_ + row_total_;
  g_ = events_ + row_total_;
  program_values_ = group_doubles(ledger, design->model_design->continuous_count + 1.0);
  residual_ = group_doubles(ledger, 5.0 * p_);
  sums_ = residual_ + 2 * p_;
  if (settings->has_program_statements) check_host_call(prepare_observation_program(settings, design, data));
}

void ZphTest::read_event_times() {
  int32_t index = 0, block = 1;
  for (const StratumNode* s = data_->strata_list; s != nullptr; s = s->next()) {
    if (!stratum_has_blocks(s)) continue;
    BlockRowReader rows(file_, block, s->group_count);
    for (int32_t k = 0; k < s->group_count; ++k, ++index) {
      const double* row = rows.row(k);
      times_[index] = row[kBlockRowTime];
      events_[index] = row[kBlockRowEventWeight];
      weighted_events_ += events_[index];
    }
    rows.finish();
    block += stratum_block_count(file_, s);
  }
}

void ZphTest::kaplan_meier_transform(EventTimeCount* distinct, int32_t count) {
  // The exit and entry times of the accepted observations, each carrying its
  // weight as the tag of the sort.
  const double observations = accepted_observation_bound(data_);
  double* block = group_doubles(ledger_, 4 * observations);
  RiskSetTimes risk{block, block + static_cast<int64_t>(observations), 0, nullptr, nullptr, 0};
  risk.entry_times = block + 2 * static_cast<int64_t>(observations);
  risk.entry_weights = risk.entry_times + static_cast<int64_t>(observations);
  const bool entries = settings_->time_input_kind != kTimeSingle;
  for_each_accepted(ledger_, settings_, design_, data_, program_values_,
                    [&](const StratumNode* s, int32_t, const AcceptedObservation& obs) {
                      const double w = obs.freq * obs.weight * stratum_weight_factor(settings_, s);
                      risk.exit_times[risk.exit_count] = obs.time;
                      risk.exit_weights[risk.exit_count++] = w;
                      if (!entries) return;
                      risk.entry_times[risk.entry_count] = obs.entry_time;
                      risk.entry_weights[risk.entry_count++] = w;
                    });
  const auto sort = [](double* values, double* weights, int64_t n) {
    if (n > 1) sort_with_tags(values, reinterpret_cast<uint64_t*>(weights), 0, static_cast<int32_t>(n - 1));
  };
  sort(risk.exit_times, risk.exit_weights, risk.exit_count);
  sort(risk.entry_times, risk.entry_weights, risk.entry_count);
  assign_one_minus_km(distinct, count, risk);
  pool_free(ledger_->group_pool, block);
}

void ZphTest::transform_event_times() {
  if (zph_->transform == kZphIdentity || zph_->transform == kZphLog) {
    for (int32_t i = 0; i < row_total_; ++i)
      g_[i] = zph_->transform == kZphLog ? log_time_transform(times_[i]) : times_[i];
    return;
  }
  // RANK and KM: over the distinct event times of all strata together.
  auto* distinct = reinterpret_cast<EventTimeCount*>(group_doubles(ledger_, 2.0 * row_total_));
  for (int32_t i = 0; i < row_total_; ++i) distinct[i] = {times_[i], events_[i]};
  std::sort(distinct, distinct + row_total_,
            [](const EventTimeCount& a, const EventTimeCount& b) { return a.time < b.time; });
  int32_t count = 0;
  for (int32_t i = 0; i < row_total_; ++i) {
    if (count > 0 && distinct[count - 1].time == distinct[i].time)
      distinct[count - 1].events += distinct[i].events;
    else
      distinct[count++] = distinct[i];
  }
  if (zph_->transform == kZphRank)
    assign_mid_ranks(distinct, count);
  else
    kaplan_meier_transform(distinct, count);
  for (int32_t i = 0; i < row_total_; ++i) {
    const EventTimeCount* at = std::lower_bound(
        distinct, distinct + count, times_[i], [](const EventTimeCount& a, double t) { return a.time < t; });
    g_[i] = at->events;
  }
  pool_free(ledger_->group_pool, distinct);
}

// r of an event: the first p doubles of residual_.
void ZphTest::schoenfeld_residual(const AcceptedObservation& obs, const StratumNode* stratum, const double* row) {
  const double* means = stratum->design_means;
  double* r = residual_;
  if (settings_->ties != kTiesEfron) {
    const double* mean = row + kBlockRowRiskRow;
    for (int32_t k = 0; k < p_; ++k) r[k] = obs.row[k] - means[k] - mean[k];
    return;
  }
  // The mean over the tie fractions j/n of the risk-set means with the
  // fraction j/n of the tied events taken out.
  const double n = std::trunc(row[efron_tied_count_index(p_)]);
  std::fill(r, r + p_, 0.0);
  if (!(n > 0)) return;
  const double s0 = row[kBlockRowRiskSum], e0 = row[efron_tied_risk_sum_index(p_)];
  const double* s1 = row + kBlockRowRiskRow;
  const double* e1 = row + efron_tied_risk_row_index(p_);
  for (double j = 0; j < n; ++j) {
    const double f = j / n;
    const double denominator = std::max(s0 - f * e0, kRiskSumFloor);
    for (int32_t k = 0; k < p_; ++k) r[k] += (obs.row[k] - means[k] - (s1[k] - f * e1[k]) / denominator) / n;
  }
}

void ZphTest::add_event(const AcceptedObservation& obs, double weight, double g) {
  // s = D V r over the estimated parameters.
  const double* r = residual_;
  double* s = residual_ + p_;
  const char* swept = fit_->sweep_status;
  for (int32_t i = 0; i < p_; ++i) {
    double sum = 0;
    if (swept[i] == '1')
      for (int32_t k = 0; k < p_; ++k)
        if (swept[k] == '1') sum += fit_->covariance[packed_index(i, k)] * r[k];
    s[i] = weighted_events_ * sum;
  }
  double* sum_s = sums_;
  double* sum_s2 = sums_ + p_;
  double* sum_sg = sums_ + 2 * p_;
  for (int32_t j = 0; j < p_; ++j) {
    sum_s[j] += weight * s[j];
    sum_s2[j] += weight * s[j] * s[j];
    sum_sg[j] += weight * s[j] * g;
  }
  w_sum_ += weight;
  if (rows_.rows == nullptr) return;
  double* out = rows_.rows + rows_.count++ * zph_row_doubles(p_);
  out[0] = obs.time;
  for (int32_t j = 0; j < p_; ++j) out[1 + j] = s[j] + fit_->beta[j];
  out[p_ + 1] = g;
}

void ZphTest::observation_pass() {
  // Observations come in descending time within a stratum: the row of an
  // event is found by walking the stratum's rows down from the last.
  const StratumNode* current = nullptr;
  int32_t next_block = 1, cursor = 0;
  std::optional<BlockRowReader> rows;
  for_each_accepted(ledger_, settings_, design_, data_, program_values_,
                    [&](StratumNode* s, int32_t first_row, const AcceptedObservation& obs) {
                      if (s != current) {
                        if (rows) rows->finish();
                        rows.emplace(file_, next_block, s->group_count);
                        next_block += stratum_block_count(file_, s);
                        cursor = s->group_count - 1;
                        current = s;
                      }
                      if (!obs.event) return;
                      while (cursor >= 0 && times_[first_row + cursor] > obs.time) --cursor;
                      if (cursor < 0 || times_[first_row + cursor] != obs.time || obs.row_missing) {
                        ++unmatched_;
                        return;
                      }
                      schoenfeld_residual(obs, s, rows->row(cursor));
                      add_event(obs, obs.freq * obs.weight * stratum_weight_factor(settings_, s),
                                g_[first_row + cursor]);
                    });
  if (rows) rows->finish();
}

void ZphTest::compute_statistics(int32_t j, double m, double* out) {
  const double w = w_sum_;
  const double s = sums_[j], q = sums_[p_ + j];
  double& k = sums_[2 * p_ + j];
  k -= a1_ * (s / w);
  const double v = fit_->covariance[packed_index(j, j)];
  const double spread = m * (q - (s / w) * s);
  const double rho = spread > 0 ? k / std::sqrt(spread) : missing();
  std::fill(out, out + 5, missing());
  out[0] = rho;
  if (m > 0 && v > 0 && w > 0) {
    out[1] = k * k / (w * v * m);
    out[2] = chi2_upper_tail(out[1], 1);
  }
  if (is_missing(rho) || !(w > 2) || !(rho * rho < 1)) return;
  const double t = std::copysign(std::sqrt((w - 2) * rho * rho / (1 - rho * rho)), rho);
  out[3] = t;
  out[4] = f_upper_tail(t * t, 1, w - 2);
}

void ZphTest::global_statistic(double m, double* out) {
  WaldWork work;
  out[1] = out[2] = missing();
  if (!make_wald_work(ledger_, data_, &work)) return;
  const int64_t corner = packed_triangle_count(p_);
  std::copy(fit_->covariance, fit_->covariance + corner, work.bordered);
  std::copy(sums_ + 2 * p_, sums_ + 3 * p_, work.bordered + corner);
  work.bordered[packed_triangle_count(p_ + 1) - 1] = 0.0;
  int32_t count = 0;
  for (int32_t j = 0; j < p_; ++j) {
    if (fit_->sweep_status[j] != '1') continue;
    work.pivots[count] = j;
    work.tolerances[count++] = fit_->covariance[packed_index(j, j)] * settings_->singular;
  }
  const WaldResult wald = sweep_wald_statistic(work.bordered, p_ + 1, work.pivots, work.tolerances, count, work.status);
  if (is_missing(wald.chi_square) || !(m > 0) || !(w_sum_ > 0)) return;
  out[1] = wald.chi_square / (w_sum_ * m);
  out[2] = chi2_upper_tail(out[1], static_cast<int32_t>(wald.df));
}

void pad_text(char* field, size_t width, const char* text, int32_t length) {
  std::memset(field, ' ', width);
  std::memcpy(field, text, std::min(width, static_cast<size_t>(std::max(length, 0))));
}

void ZphTest::print_table() {
  static constexpr const char* kTransformTexts[] = {"IDENTITY", "RANK    ", "1-KM    ", "LOG     "};
  std::memcpy(output_->zph_transform_text, kTransformTexts[std::clamp(zph_->transform, 1, 4) - 1], 8);
  HostObject* table = zph_->test_table;
  HostObject* instance = open_table_instance(output_->output_manager, table, "Quor.Tolma.zphTest");
  double* out = output_->table_row_buffer;
  const double m = a2_ - (a1_ / w_sum_) * a1_;
  for (int32_t j = 0; j < p_; ++j) {
    if (fit_->param_status[j] >= '2') continue;
    const ColumnNameRef& name = design_->parameter_names[j];
    pad_text(output_->name_buffer, sizeof output_->name_buffer, name.text, name.length);
    if (fit_->sweep_status[j] == '1')
      compute_statistics(j, m, out);
    else
      std::fill(out, out + 5, missing());
    emit_table_row(table);
  }
  if (zph_->global) {
    pad_text(output_->name_buffer, sizeof output_->name_buffer, "_Global_", 8);
    std::fill(out, out + 5, missing());
    global_statistic(m, out);
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output_->output_manager, instance);
}

void ZphTest::run() {
  read_event_times();
  transform_event_times();
  for (int32_t i = 0; i < row_total_; ++i) {
    a1_ += events_[i] * g_[i];
    a2_ += events_[i] * g_[i] * g_[i];
  }
  const bool rows_wanted = zph_->output_data != nullptr || !zph_->no_plot;
  if (rows_wanted) {
    rows_.rows = group_doubles(ledger_, accepted_observation_bound(data_) * zph_row_doubles(p_));
  }
  observation_pass();
  if (unmatched_ > 0)
    host_write_message(kCatalogueProcedure, kMessageZphEventsWithoutRiskSet, static_cast<double>(unmatched_));
  if (rows_wanted) write_zph_residuals(ledger_, settings_, design_, data_, fit_, output_, zph_, rows_);
  if (!zph_->no_test) print_table();
}

}  // namespace

void test_ph_residuals(ProcedureState* state) {
  if (state->settings.nofit || state->data.param_count == 0 || state->fit.effects_in_model == 0) return;
  if (state->fit.fit_status != 0) {
    host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "ZPH");
    return;
  }
  ZphTest test(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output,
               state->settings.zph_request);
  test.run();
}
