#include "bayes/analysis/coordinate_conditionals.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/statement_requests.h"
#include "likelihood/cox_members.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "trap_exp_pow.h"

namespace {

// A risk sum below this, relative to the largest linear predictor, would
// leave too few digits to terms near the exponential's range: such an
// abscissa is evaluated by the whole likelihood, which holds its sums
// relative to a moving shift.
constexpr double kSmallestCachedRiskSum = 1e-200;

int32_t form_of(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  const BayesSettings* bayes = settings->bayes;
  if (bayes->spline_count != 0 || settings->random_spec != nullptr) return kConditionalWholeLikelihood;
  if (bayes->loglik_value == &evaluate_piecewise_value || bayes->loglik_value == &evaluate_piecewise_log_value)
    return kConditionalPiecewise;
  const bool breslow =
      bayes->loglik_value == &evaluate_breslow_value || bayes->loglik_value == &evaluate_breslow_value_weighted;
  if (breslow && data->paired_records == 0 && risk_set_record_layout(settings, design, data).kind == kLayoutPlain)
    return kConditionalCoxBreslow;
  return kConditionalWholeLikelihood;
}

// The strata the value walks: every stratum not excluded (Cox), the first
// (piecewise).
int32_t count_records(const PreparedData* data, const RiskSetRecord& layout, int32_t* strata) {
  int32_t records = 0;
  *strata = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    records += stratum_record_total(s, layout);
    ++*strata;
  }
  return records;
}

// Copies one record into slot i.
void copy_record(CoordinateConditional* c, const RiskSetRecord& layout, const double* r, int32_t i, bool event) {
  for (int32_t l = 0; l < c->p; ++l) c->design[static_cast<int64_t>(l) * c->record_count + i] = r[layout.values + l];
  c->offset[i] = record_offset_value(layout, r);
  c->weight[i] = record_freq(layout, r) * record_weight(layout, r);
  c->code[i] = record_status(layout, r);
  c->event_weight[i] = event ? c->weight[i] : 0.0;
}

bool copy_cox_records(StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run, CoordinateConditional* c, GroupArrays& arrays) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  c->stratum_start = arrays.make<int32_t>(c->strata + 1.0, "the sampler's strata");
  if (arrays.failed()) return false;
  int32_t i = 0, s = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    c->stratum_start[s++] = i;
    StratumReader reader{};
    begin_stratum_records(&reader, data, bayes_run, node, layout);
    while (const double* r = next_stratum_record(&reader))
      copy_record(c, layout, r, i++, std::abs(record_status(layout, r)) == kRecordClosingEvent);
  }
  c->stratum_start[s] = i;
  for (int32_t r = 0; r < c->record_count; ++r) c->group_count += c->code[r] > 0;
  c->group_events = arrays.make<double>(c->group_count, "the sampler's tied groups");
  c->group_end = arrays.make<int32_t>(c->group_count, "the sampler's tied groups");
  c->level_sums = arrays.make<double>(static_cast<double>(c->group_count) * kMostConditionalLevels,
                                      "the sampler's tied groups");
  if (arrays.failed()) return false;
  double events = 0;
  for (int32_t r = 0, g = 0; r < c->record_count; ++r) {
    events += c->event_weight[r];
    if (c->code[r] <= 0) continue;
    c->group_end[g] = r + 1;
    c->group_events[g++] = events;
    events = 0;
  }
  return true;
}

// Single-time input: the records of interval j are the next `count`
// records from the last interval down, each at risk in its own interval
// from the interval's start to its time.
bool copy_piecewise_records(StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run, CoordinateConditional* c) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  const IntervalRecord* intervals = settings->bayes->intervals;
  StratumReader reader{};
  begin_stratum_records(&reader, data, bayes_run, data->strata_list, layout);
  int32_t i = 0;
  for (int32_t j = c->k - 1; j >= 0; --j) {
    for (int32_t n = 0; n < intervals[j].count; ++n) {
      const double* r = next_stratum_record(&reader);
      assert(r != nullptr);
      copy_record(c, layout, r, i, record_status(layout, r) == kRecordClosingEvent);
      c->own_exposure[i++] = r[layout.exit_time] - intervals[j].interval_start;
    }
  }
  assert(i == c->record_count);
  return true;
}

// c_i = OFFSET + the linear predictor without coefficient j (of the
// coefficients `b`), the coordinate's column x_ij and their extremes.
void fix_linear_predictors(CoordinateConditional* c, const double* b, int32_t j) {
  const int32_t n = c->record_count;
  std::copy_n(c->offset, n, c->fixed_eta);
  for (int32_t l = 0; l < c->p; ++l) {
    if (l == j) continue;
    const double* column = c->design + static_cast<int64_t>(l) * n;
    for (int32_t i = 0; i < n; ++i) c->fixed_eta[i] += column[i] * b[l];
  }
  c->x = c->design + static_cast<int64_t>(j) * n;
  c->column = &c->columns[j];
  double top[4] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int32_t q = 0; q < 4; ++q) top[q] = std::max(top[q], c->fixed_eta[i + q]);
  for (; i < n; ++i) top[0] = std::max(top[0], c->fixed_eta[i]);
  c->fixed_max = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
}

// The sum of v[from] .. v[to - 1], four partial sums at a time.
double segment_sum(const double* v, int32_t from, int32_t to) {
  double t[4] = {0, 0, 0, 0};
  int32_t i = from;
  for (; i + 4 <= to; i += 4)
    for (int32_t q = 0; q < 4; ++q) t[q] += v[i + q];
  for (; i < to; ++i) t[0] += v[i];
  return (t[0] + t[1]) + (t[2] + t[3]);
}

// The events' sum of w c, four partial sums at a time.
void sum_event_terms(CoordinateConditional* c) {
  double t[4] = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= c->record_count; i += 4)
    for (int32_t q = 0; q < 4; ++q) t[q] += c->event_weight[i + q] * c->fixed_eta[i + q];
  for (; i < c->record_count; ++i) t[0] += c->event_weight[i] * c->fixed_eta[i];
  c->fixed_event_sum = (t[0] + t[1]) + (t[2] + t[3]);
}

// What the data give of design column `x`: its extremes, its events' sum
// of w x and its distinct values when there are at most
// kMostConditionalLevels.
void summarise_column(const CoordinateConditional* c, const double* x, DesignColumn* column) {
  column->level_count = 0;
  bool few = true;
  for (int32_t i = 0; i < c->record_count; ++i) {
    const double v = x[i];
    column->min = std::min(column->min, v);
    column->max = std::max(column->max, v);
    column->event_sum += c->event_weight[i] * v;
    const double* levels = column->levels;
    if (!few || std::find(levels, levels + column->level_count, v) != levels + column->level_count) continue;
    few = column->level_count < kMostConditionalLevels;
    if (few) column->levels[column->level_count++] = v;
  }
  if (!few) column->level_count = 0;
}

bool summarise_columns(CoordinateConditional* c, GroupArrays& arrays) {
  c->columns = arrays.make<DesignColumn>(c->p, "the sampler's copy of the records");
  if (arrays.failed()) return false;
  for (int32_t l = 0; l < c->p; ++l) {
    c->columns[l] = DesignColumn{HUGE_VAL, -HUGE_VAL, 0, 0, {}};
    summarise_column(c, c->design + static_cast<int64_t>(l) * c->record_count, &c->columns[l]);
  }
  return true;
}

void prepare_cox(CoordinateConditional* c, const double* parameters, int32_t j) {
  fix_linear_predictors(c, parameters, j);
  c->by_records = std::isfinite(c->fixed_max) && std::isfinite(c->column->min) && std::isfinite(c->column->max);
  if (!c->by_records) return;
  sum_event_terms(c);
  const DesignColumn& column = *c->column;
  if (column.level_count == 0) return;
  for (int32_t i = 0; i < c->record_count; ++i) c->scaled_risk[i] = c->fixed_eta[i] - c->fixed_max;
  trap_exp_batch(c->scaled_risk, c->record_count, c->scaled_risk);
  for (int32_t i = 0; i < c->record_count; ++i) c->scaled_risk[i] *= c->weight[i];
  double sums[kMostConditionalLevels];
  for (int32_t s = 0, g = 0; s < c->strata; ++s) {
    std::fill_n(sums, column.level_count, 0.0);
    for (int32_t i = c->stratum_start[s]; i < c->stratum_start[s + 1]; ++i) {
      const double* level = std::find(column.levels, column.levels + column.level_count, c->x[i]);
      sums[level - column.levels] += c->scaled_risk[i];
      if (c->code[i] > 0)
        std::copy_n(sums, column.level_count, c->level_sums + static_cast<int64_t>(g++) * kMostConditionalLevels);
    }
  }
}

// log L at b_j = b from the update's caches, or false when a risk sum runs
// below kSmallestCachedRiskSum.
bool cox_value(const CoordinateConditional* c, double b, double* value) {
  const double m = std::max(b * c->column->min, b * c->column->max);
  double log_sums = 0, events = 0;
  const auto close = [&](double s0, int32_t g) {
    if (!(s0 >= kSmallestCachedRiskSum)) return false;
    log_sums += c->group_events[g] * std::log(s0);
    events += c->group_events[g];
    return true;
  };
  if (c->column->level_count > 0) {
    double scale[kMostConditionalLevels];
    for (int32_t v = 0; v < c->column->level_count; ++v) scale[v] = trap_exp(b * c->column->levels[v] - m);
    for (int32_t g = 0; g < c->group_count; ++g) {
      const double* sums = c->level_sums + static_cast<int64_t>(g) * kMostConditionalLevels;
      double s0 = 0;
      for (int32_t v = 0; v < c->column->level_count; ++v) s0 += sums[v] * scale[v];
      if (!close(s0, g)) return false;
    }
  } else {
    double* risk = c->work;
    const double shift = c->fixed_max + m;
    for (int32_t i = 0; i < c->record_count; ++i) risk[i] = (c->fixed_eta[i] + b * c->x[i]) - shift;
    trap_exp_batch(risk, c->record_count, risk);
    for (int32_t i = 0; i < c->record_count; ++i) risk[i] *= c->weight[i];
    for (int32_t s = 0, g = 0; s < c->strata; ++s) {
      double s0 = 0;
      int32_t from = c->stratum_start[s];
      for (; g < c->group_count && c->group_end[g] <= c->stratum_start[s + 1]; ++g) {
        s0 += segment_sum(risk, from, c->group_end[g]);
        from = c->group_end[g];
        if (!close(s0, g)) return false;
      }
    }
  }
  *value = c->fixed_event_sum + b * c->column->event_sum - log_sums - events * (c->fixed_max + m);
  return true;
}

// The intervals' exposures at b_j = b (into `exposures`, each interval's
// records' terms summed apart and added to the later records' running sum
// times the width), returning the events' sum of w eta.
double piecewise_exposures_at(CoordinateConditional* c, double b) {
  const IntervalRecord* intervals = c->state->settings.bayes->intervals;
  const int32_t n = c->record_count;
  double* risk = c->work;
  double* timed = c->scaled_risk;
  for (int32_t i = 0; i < n; ++i) risk[i] = c->fixed_eta[i] + b * c->x[i];
  trap_exp_batch(risk, n, risk);
  for (int32_t i = 0; i < n; ++i) {
    risk[i] *= c->weight[i];
    timed[i] = risk[i] * c->own_exposure[i];
  }
  double running = 0;
  int32_t from = 0;
  for (int32_t j = c->k - 1; j >= 0; --j) {
    const int32_t to = from + intervals[j].count;
    c->exposures[j] = intervals[j].width * running + segment_sum(timed, from, to);
    running += segment_sum(risk, from, to);
    from = to;
  }
  return c->fixed_event_sum + b * c->column->event_sum;
}

void prepare_piecewise(CoordinateConditional* c, const double* parameters, int32_t j) {
  const double* b = parameters + c->k;
  if (j < c->k) {
    c->by_records = true;
    if (c->exposures_valid && std::equal(b, b + c->p, c->cached_coefficients)) return;
    c->cached_event_eta_sum = piecewise_exposures(&c->state->settings, &c->state->design, &c->state->data, &c->state->fit, &c->state->bayes_run, b, c->exposures);
    std::copy_n(b, c->p, c->cached_coefficients);
    c->exposures_valid = true;
    return;
  }
  // The coefficient's abscissae overwrite the exposures.
  c->exposures_valid = false;
  c->by_records = c->coefficients_by_records;
  if (!c->by_records) return;
  fix_linear_predictors(c, b, j - c->k);
  sum_event_terms(c);
}

}  // namespace

bool start_coordinate_conditionals(ProcedureState* state, CoordinateConditional* c) {
  *c = CoordinateConditional{};
  c->state = state;
  c->form = form_of(&state->settings, &state->design, &state->data);
  c->coordinate = -1;
  if (c->form == kConditionalWholeLikelihood) return true;
  const RiskSetRecord layout = risk_set_record_layout(&state->settings, &state->design, &state->data);
  c->p = state->data.param_count;
  c->k = state->settings.bayes->interval_count;
  c->coefficients_by_records = c->form == kConditionalPiecewise && state->settings.time_input_kind == kTimeSingle;
  if (c->form == kConditionalPiecewise) {
    c->strata = 1;
    c->record_count = state->data.strata_list != nullptr ? stratum_record_total(state->data.strata_list, layout) : 0;
  } else {
    c->record_count = count_records(&state->data, layout, &c->strata);
  }
  GroupArrays arrays(&state->ledger);
  const double n = c->record_count;
  const bool by_records = c->form == kConditionalCoxBreslow || c->coefficients_by_records;
  if (c->form == kConditionalPiecewise) {
    c->exposures = arrays.make<double>(c->k, "the sampler's interval exposures");
    c->cached_coefficients = arrays.make<double>(c->p, "the coefficients of the sampler's interval exposures");
  }
  if (by_records && n > 0) {
    c->design = arrays.make<double>(n * c->p, "the sampler's copy of the records");
    c->offset = arrays.make<double>(n, "the sampler's copy of the records");
    c->weight = arrays.make<double>(n, "the sampler's copy of the records");
    c->event_weight = arrays.make<double>(n, "the sampler's copy of the records");
    c->code = arrays.make<int32_t>(n, "the sampler's copy of the records");
    c->fixed_eta = arrays.make<double>(n, "the sampler's linear predictors");
    c->work = arrays.make<double>(n, "the sampler's linear predictors");
    c->scaled_risk = arrays.make<double>(n, "the sampler's linear predictors");
    if (c->coefficients_by_records) c->own_exposure = arrays.make<double>(n, "the sampler's copy of the records");
  }
  if (arrays.failed()) return false;
  if (!by_records || n == 0) {
    // Nothing to walk record by record: only the hazards' caches are used.
    c->coefficients_by_records = false;
    if (c->form == kConditionalCoxBreslow) c->form = kConditionalWholeLikelihood;
    return true;
  }
  const bool copied =
      c->form == kConditionalCoxBreslow ? copy_cox_records(&state->settings, &state->design, &state->data, &state->bayes_run, c, arrays) : copy_piecewise_records(&state->settings, &state->design, &state->data, &state->bayes_run, c);
  return copied && summarise_columns(c, arrays);
}

void prepare_coordinate(CoordinateConditional* c, const double* parameters, int32_t j) {
  c->coordinate = j;
  c->by_records = false;
  if (c->form == kConditionalCoxBreslow) prepare_cox(c, parameters, j);
  if (c->form == kConditionalPiecewise) prepare_piecewise(c, parameters, j);
}

double conditional_log_posterior(CoordinateConditional* c, double* parameters, double value) {
  ProcedureState* state = c->state;
  parameters[c->coordinate] = value;
  if (!c->by_records) return evaluate_log_posterior_at(state, parameters);
  const BayesSettings* bayes = state->settings.bayes;
  if (!hazards_in_support(bayes, parameters)) return evaluate_log_posterior_at(state, parameters);
  double log_l = 0;
  if (c->form == kConditionalCoxBreslow) {
    if (!cox_value(c, value, &log_l)) return evaluate_log_posterior_at(state, parameters);
  } else if (c->coordinate < c->k) {
    log_l = piecewise_value_from_exposures(bayes, parameters, c->exposures, c->cached_event_eta_sum);
  } else {
    const double event_eta_sum = piecewise_exposures_at(c, value);
    log_l = piecewise_value_from_exposures(bayes, parameters, c->exposures, event_eta_sum);
  }
  state->fit.log_likelihood = log_l;
  return log_posterior_from_likelihood(&state->settings, &state->data, &state->fit, parameters);
}
