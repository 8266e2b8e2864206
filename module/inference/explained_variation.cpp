// Explained variation (EV): per stratum, the predictive inaccuracy of the
// Kaplan-Meier curve (D, without covariates) and of each subject's fitted
// survival curve (Dx), V = 100 (1 - Dx / D), and with strata the
// W-weighted pooled row.
//
// At each distinct event time t_j of a stratum, with K the product-limit
// survival, S0 the fitted baseline survival (covariates and OFFSET 0),
// U = S0(t_j)^r for a subject of risk score r = exp(x'b + OFFSET), every
// subject entered by t_j has the losses
//   still at risk (exit > t_j)    1 - K_j              1 - U
//   died by t_j                   K_j                  U
//   censored at c <= t_j          (1 - K_j) K_j / K(c) + K_j (1 - K_j / K(c)), and the same with U
// (0 when K(c), U(c) is below 1.49e-154). The subject-weighted mean losses
// E/Q and A/Q are averaged over the event times with weights
// v_j = d_j / G_j, G the censoring survival: D = sum v E/Q / W, W = sum v.
//
// Only a converged fit is assessed. The subjects, the event and the
// censoring tables all come from the observations the fit used. A row
// whose W or D is 0 shows the values it cannot form as missing.
#include "inference/explained_variation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/observation_program.h"
#include "dataprep/strata_keys.h"
#include "fit/risk_set_block_rows.h"
#include "likelihood/risk_set_sums.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/group_observations.h"
#include "inference/inference_messages.h"
#include "missing_values.h"
#include "numeric/vector_kernels.h"

namespace {

constexpr double kSmallestSurvival = 1.491668147e-154;

double missing() { return make_missing_value(kMissingOrdinary); }

struct Subject {
  double entry, exit, event, weight, risk;
  double s0, km;  // at the exit time
};

// The sums of one stratum and of the pooled row.
struct Inaccuracy {
  double without = 0, with = 0, weight = 0;
};

class ExplainedVariation {
 public:
  explicit ExplainedVariation(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                              FitState* fit, OutputSetup* output);
  void run();

 private:
  void collect_subjects();
  Inaccuracy stratum_sums(const StratumNode* stratum, int32_t first_block, Subject* subjects, int64_t count);
  void emit_row(double number, const Inaccuracy& sums);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  OutputSetup* output_;
  int32_t p_;
  Subject* subjects_;
  int64_t subject_count_ = 0;
  int64_t* stratum_first_;  // per stratum with rows: its first subject, then the end
  double* program_values_;
  double* times_;           // per event time of the stratum: t, d, G, K, S0
};

ExplainedVariation::ExplainedVariation(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                       PreparedData* data, FitState* fit, OutputSetup* output)
    : ledger_(ledger),
      settings_(settings),
      design_(design),
      data_(data),
      fit_(fit),
      output_(output),
      p_(data->param_count) {
  const double bound = accepted_observation_bound(data);
  subjects_ = reinterpret_cast<Subject*>(group_doubles(ledger, bound * (sizeof(Subject) / 8)));
  int32_t strata = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) ++strata;
  stratum_first_ = reinterpret_cast<int64_t*>(group_doubles(ledger, strata + 1.0));
  program_values_ = group_doubles(ledger, design->model_design->continuous_count + 1.0);
  times_ = group_doubles(ledger, 5.0 * risk_set_row_total(data));
  if (settings->has_program_statements) check_host_call(prepare_observation_program(settings, design, data));
}

void ExplainedVariation::collect_subjects() {
  const bool entries = settings_->time_input_kind != kTimeSingle;
  const StratumNode* current = nullptr;
  int32_t index = -1;
  for_each_accepted(ledger_, settings_, design_, data_, program_values_,
                    [&](StratumNode* s, int32_t, const AcceptedObservation& obs) {
                      if (s != current) {
                        current = s;
                        stratum_first_[++index] = subject_count_;
                      }
                      const double eta = dot_product(obs.row, fit_->beta, p_) + obs.offset;
                      // Under WEIGHT / NORMALIZE the fit used the stratum's rescaled weights;
                      // so do the event-time weights d_j / G_j behind W and the pooled row.
                      const double weight = obs.freq * obs.weight * stratum_weight_factor(settings_, s);
                      subjects_[subject_count_++] = {entries ? obs.entry_time : -HUGE_VAL,
                                                     obs.time,
                                                     obs.event ? 1.0 : 0.0,
                                                     weight,
                                                     capped_risk_score(eta),
                                                     1.0,
                                                     1.0};
                    });
  stratum_first_[index + 1] = subject_count_;
}

// The weight of the subjects at risk at t: entry < t <= exit.
double weight_at_risk(const Subject* subjects, int64_t count, double t) {
  double n = 0;
  for (int64_t i = 0; i < count; ++i)
    if (subjects[i].entry < t && t <= subjects[i].exit) n += subjects[i].weight;
  return n;
}

// The censoring survival G (the product-limit curve of the censoring
// times) at each distinct censoring time, into `times` and `values`;
// returns their number. The subjects are in ascending exit time.
int64_t censoring_survival(const Subject* subjects, int64_t count, double* times, double* values) {
  int64_t distinct = 0;
  double g = 1;
  for (int64_t i = 0; i < count;) {
    const double c = subjects[i].exit;
    double censored = 0;
    for (; i < count && subjects[i].exit == c; ++i)
      if (subjects[i].event == 0) censored += subjects[i].weight;
    if (censored == 0) continue;
    const double n = weight_at_risk(subjects, count, c);
    if (n > 0) g *= std::fmax(0.0, 1 - censored / n);
    times[distinct] = c;
    values[distinct++] = g;
  }
  return distinct;
}

double censored_loss(double now, double then) {
  if (then < kSmallestSurvival) return 0;
  return (1 - now) * now / then + now * (1 - now / then);
}

Inaccuracy ExplainedVariation::stratum_sums(const StratumNode* stratum, int32_t first_block, Subject* subjects,
                                            int64_t count) {
  // The event times and the baseline hazard increments of the risk-set rows
  // (their sums centred by the stratum's means: the factor c takes them to
  // covariates and OFFSET 0).
  const int32_t rows_count = stratum->group_count;
  const double* means = stratum->design_means;
  const double centre = dot_product(means, fit_->beta, p_) + (settings_->has_offset ? means[p_] : 0.0);
  const double c = std::exp(-centre);
  const bool efron = settings_->ties == kTiesEfron;
  std::sort(subjects, subjects + count, [](const Subject& x, const Subject& y) { return x.exit < y.exit; });
  double* censoring = group_doubles(ledger_, 2.0 * static_cast<double>(count));
  const int64_t censoring_count = censoring_survival(subjects, count, censoring, censoring + count);
  int64_t censoring_next = 0;
  double g = 1;
  BlockRowReader rows(data_->risk_block_file, first_block, rows_count);
  double hazard = 0, km = 1;
  for (int32_t j = 0; j < rows_count; ++j) {
    const double* row = rows.row(j);
    double* record = times_ + 5 * j;
    const double t = row[kBlockRowTime];
    if (efron) {
      const double q = std::trunc(row[efron_tied_count_index(p_)]);
      double sum = 0;
      for (double i = 0; i < q; ++i)
        sum += 1 / std::max(row[kBlockRowRiskSum] - row[efron_tied_risk_sum_index(p_)] * i / q, kRiskSumFloor);
      if (q >= 1) hazard += row[kBlockRowEventWeight] / q * sum;
    } else {
      hazard += row[kBlockRowEventWeight] * row[kBlockRowRiskSum];
    }
    double d = 0;
    for (const Subject* s = std::lower_bound(subjects, subjects + count, t,
                                             [](const Subject& x, double v) { return x.exit < v; });
         s < subjects + count && s->exit == t; ++s)
      if (s->event != 0) d += s->weight;
    const double n = weight_at_risk(subjects, count, t);
    if (n > 0) km *= std::fmax(0.0, 1 - d / n);
    record[0] = t;
    record[1] = d;
    // G at t: that of the last censoring time at or before t.
    for (; censoring_next < censoring_count && censoring[censoring_next] <= t; ++censoring_next)
      g = censoring[count + censoring_next];
    record[2] = g;
    record[3] = km;
    record[4] = std::exp(-hazard * c);
  }
  rows.finish();
  pool_free(ledger_->group_pool, censoring);
  // Each subject's K and S0 at its exit time: those of the last event time
  // at or before it (the subjects are in ascending exit time).
  int32_t j = -1;
  for (int64_t i = 0; i < count; ++i) {
    Subject& s = subjects[i];
    while (j + 1 < rows_count && times_[5 * (j + 1)] <= s.exit) ++j;
    if (j >= 0) {
      s.km = times_[5 * j + 3];
      s.s0 = times_[5 * j + 4];
    }
  }
  Inaccuracy sums;
  for (j = 0; j < rows_count; ++j) {
    const double* record = times_ + 5 * j;
    const double t = record[0], d = record[1], g = record[2], k = record[3], s0 = record[4];
    double q = 0, e = 0, a = 0;
    for (int64_t i = 0; i < count; ++i) {
      const Subject& s = subjects[i];
      if (s.entry > t) continue;
      const double u = std::pow(s0, s.risk);
      double loss_km, loss_model;
      if (s.exit > t) {
        loss_km = 1 - k;
        loss_model = 1 - u;
      } else if (s.event != 0) {
        loss_km = k;
        loss_model = u;
      } else {
        loss_km = censored_loss(k, s.km);
        loss_model = censored_loss(u, std::pow(s.s0, s.risk));
      }
      q += s.weight;
      e += s.weight * loss_km;
      a += s.weight * loss_model;
    }
    if (!(q > 0) || !(g > 0)) continue;
    const double v = d / g;
    sums.without += v * e / q;
    sums.with += v * a / q;
    sums.weight += v;
  }
  return sums;
}

void ExplainedVariation::emit_row(double number, const Inaccuracy& sums) {
  double* row = output_->table_row_buffer;
  row[0] = number;
  const bool weighted = sums.weight > 0;
  row[1] = weighted ? sums.without / sums.weight : missing();
  row[2] = weighted ? sums.with / sums.weight : missing();
  row[3] = weighted && row[1] > 0 ? (1 - row[2] / row[1]) * 100 : missing();
  row[4] = sums.weight;
  emit_table_row(settings_->ev_request->table);
}

void ExplainedVariation::run() {
  collect_subjects();
  const bool strata = settings_->strata_var_count > 0;
  const int32_t key_width = settings_->strata_key_width;
  output_->ev_control_char = ' ';
  HostObject* table = settings_->ev_request->table;
  HostObject* instance = open_table_instance(output_->output_manager, table, "Quor.Tolma.ExplainedVariation");
  Inaccuracy pooled;
  int32_t index = 0, block = 1, number = 0;
  for (const StratumNode* s = data_->strata_list; s != nullptr; s = s->next()) {
    if (!stratum_has_blocks(s)) continue;
    const int64_t first = stratum_first_[index], end = stratum_first_[index + 1];
    ++index;
    const Inaccuracy sums = stratum_sums(s, block, subjects_ + first, end - first);
    block += stratum_block_count(data_->risk_block_file, s);
    if (strata && key_width > 0) unpack_stratum_key(settings_, s, output_->strata_key_buffer, nullptr);
    emit_row(++number, sums);
    if (sums.weight > 0) {
      pooled.without += sums.without;
      pooled.with += sums.with;
      pooled.weight += sums.weight;
    }
  }
  if (strata && number > 0) {
    output_->ev_control_char = '-';
    if (key_width > 0) std::memset(output_->strata_key_buffer, ' ', static_cast<size_t>(key_width));
    emit_row(make_missing_value(kMissingLetterA), pooled);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output_->output_manager, instance);
}

}  // namespace

void compute_explained_variation(ProcedureState* state) {
  if (state->settings.nofit || state->data.param_count == 0) return;
  if (state->fit.effects_in_model == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoFitForAnalysis, "EV");
    return;
  }
  if (state->fit.fit_status != 0) {
    host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "EV");
    return;
  }
  ExplainedVariation ev(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output);
  ev.run();
}
