/*
 * Evaluates the log posterior as a function of one parameter while the others are held, so that a
 * sampler can try many values cheaply. start_coordinate_conditionals picks the model's form,
 * copies the records and sizes the arrays once; prepare_coordinate caches what the other
 * parameters fix; conditional_log_posterior combines those caches with each trial value. They
 * share one CoordinateConditional and must run in that order, with a new preparation once another
 * coefficient has moved. Where the caches do not apply or a sum leaves its range,
 * evaluate_log_posterior_at does the work instead.
 */
#include "bayes/analysis/coordinate_conditionals.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/conditional_abscissa_values.h"
#include "bayes/analysis/conditional_segment_sums.h"
#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/statement_requests.h"
#include "likelihood/cox_members.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "vector_clones.h"

namespace {

// The model is recognised by which likelihood function the settings point to. Whatever matches
// none of the known functions gets the whole likelihood, so a new likelihood function is evaluated
// correctly, only without caches, until it is listed here.
int32_t form_of(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  const BayesSettings* bayes = settings->bayes;
  if (bayes->spline_count != 0 || settings->random_spec != nullptr) return kConditionalWholeLikelihood;
  if (bayes->loglik_value == &evaluate_piecewise_value || bayes->loglik_value == &evaluate_piecewise_log_value)
    return kConditionalPiecewise;
  const bool breslow =
      bayes->loglik_value == &evaluate_breslow_value || bayes->loglik_value == &evaluate_breslow_value_weighted;
  const bool efron =
      bayes->loglik_value == &evaluate_efron_value || bayes->loglik_value == &evaluate_efron_value_weighted;
  // The Cox caches rest on risk sets that grow record by record within a stratum, so paired
  // records or a layout other than the plain one rule them out.
  if (!(breslow || efron) || data->paired_records != 0 ||
      risk_set_record_layout(settings, design, data).kind != kLayoutPlain)
    return kConditionalWholeLikelihood;
  return breslow ? kConditionalCoxBreslow : kConditionalCoxEfron;
}

// The strata the value walks: every stratum not excluded (Cox), the first
// (piecewise).
int32_t count_records(const PreparedData* data, const RiskSetRecord& layout, int32_t* strata) {
  int32_t records = 0;
  *strata = 0;
  // The strata skipped here must be the ones copy_cox_records skips, because this total sizes the
  // arrays which that walk fills without a bounds check.
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    records += stratum_record_total(s, layout);
    ++*strata;
  }
  return records;
}

// Copies one record into slot i.
void copy_record(CoordinateConditional* c, const RiskSetRecord& layout, const double* r, int32_t i, bool event) {
  // The design is stored by column: value l of record i sits at l * record_count + i. A
  // coefficient's column is therefore contiguous and can be used in place as `x`.
  for (int32_t l = 0; l < c->p; ++l) c->design[static_cast<int64_t>(l) * c->record_count + i] = r[layout.values + l];
  c->offset[i] = record_offset_value(layout, r);
  c->weight[i] = record_freq(layout, r) * record_weight(layout, r);
  c->code[i] = record_status(layout, r);
  // Zero stands for "not an event" from here on: sum_levels and the second risks test this weight,
  // not the status code.
  c->event_weight[i] = event ? c->weight[i] : 0.0;
  if (c->event_freq != nullptr) c->event_freq[i] = event ? record_freq(layout, r) : 0.0;
}

// Reads the records once to fill the copies and stratum bounds, then walks the copied codes to
// count the tied groups, and again to fill them, since the group arrays can only be sized after
// the count.
bool copy_cox_records(StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run,
                      CoordinateConditional* c, GroupArrays& arrays) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  c->stratum_start = arrays.make<int32_t>(c->strata + 1.0, "the sampler's strata");
  if (arrays.failed()) return false;
  int32_t i = 0, s = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    c->stratum_start[s++] = i;
    StratumReader reader{};
    begin_stratum_records(&reader, data, bayes_run, node, layout);
    // The magnitude of the status tells an event and a positive sign tells the record that ends a
    // tied group. With E for kRecordClosingEvent, the codes 0, -E, E, 0, E hold three events in
    // two groups, whose group_end values are 3 and 5.
    while (const double* r = next_stratum_record(&reader))
      copy_record(c, layout, r, i++, std::abs(record_status(layout, r)) == kRecordClosingEvent);
  }
  // The extra last entry lets stratum s be read as [stratum_start[s], stratum_start[s + 1])
  // without a special case for the last one.
  c->stratum_start[s] = i;
  for (int32_t r = 0; r < c->record_count; ++r) c->group_count += c->code[r] > 0;
  c->group_events = arrays.make<double>(c->group_count, "the sampler's tied groups");
  c->group_end = arrays.make<int32_t>(c->group_count, "the sampler's tied groups");
  // Each group gets a fixed stride of kMostConditionalLevels, because the arrays serve every
  // column in turn and columns differ in their number of values.
  const double level_room = static_cast<double>(c->group_count) * kMostConditionalLevels;
  c->level_sums = arrays.make<double>(level_room, "the sampler's tied groups");
  if (c->form == kConditionalCoxEfron) {
    c->group_freq = arrays.make<double>(c->group_count, "the sampler's tied groups");
    c->level_event_sums = arrays.make<double>(level_room, "the sampler's tied groups");
  }
  if (arrays.failed()) return false;
  double events = 0, freq = 0;
  for (int32_t r = 0, g = 0; r < c->record_count; ++r) {
    events += c->event_weight[r];
    if (c->event_freq != nullptr) freq += c->event_freq[r];
    if (c->code[r] <= 0) continue;
    // The end is exclusive, so the next group of the same stratum starts at this index.
    c->group_end[g] = r + 1;
    if (c->group_freq != nullptr) c->group_freq[g] = freq;
    c->group_events[g++] = events;
    events = 0;
    freq = 0;
  }
  return true;
}

// Single-time input: the records of interval j are the next `count`
// records from the last interval down, each at risk in its own interval
// from the interval's start to its time.
bool copy_piecewise_records(StepSettings* settings, DesignRoom* design, PreparedData* data, BayesRun* bayes_run,
                            CoordinateConditional* c) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  const IntervalRecord* intervals = settings->bayes->intervals;
  StratumReader reader{};
  begin_stratum_records(&reader, data, bayes_run, data->strata_list, layout);
  int32_t i = 0;
  // The downward order matters: piecewise_segments cuts its segments in the same order, and
  // piecewise_exposures_at relies on it to have the records of later intervals summed before it
  // reaches an earlier one.
  for (int32_t j = c->k - 1; j >= 0; --j) {
    for (int32_t n = 0; n < intervals[j].count; ++n) {
      const double* r = next_stratum_record(&reader);
      assert(r != nullptr);
      copy_record(c, layout, r, i, record_status(layout, r) == kRecordClosingEvent);
      // With an interval starting at 5 and a record leaving at 7.5, the record adds 2.5 of its own
      // time here. The full widths of the earlier intervals are added later, from the running sum.
      c->own_exposure[i++] = r[layout.exit_time] - intervals[j].interval_start;
    }
  }
  assert(i == c->record_count);
  return true;
}

// c_i = OFFSET + the linear predictor without coefficient j (of the
// coefficients `b`), the coordinate's column x_ij and their extremes.
TOLMA_WIDE_VECTOR_CLONES
void fix_linear_predictors(CoordinateConditional* c, const double* b, int32_t j) {
  const int32_t n = c->record_count;
  std::copy_n(c->offset, n, c->fixed_eta);
  for (int32_t l = 0; l < c->p; ++l) {
    // Leaving out column j makes the result independent of b[j], so the caches stay good for every
    // trial value of that coefficient.
    if (l == j) continue;
    const double* column = c->design + static_cast<int64_t>(l) * n;
    for (int32_t i = 0; i < n; ++i) c->fixed_eta[i] += column[i] * b[l];
  }
  c->x = c->design + static_cast<int64_t>(j) * n;
  c->column = &c->columns[j];
  // Four running maxima let the loop work on four lanes at once. Starting from minus infinity
  // means that, with no finite predictor to replace it, fixed_max stays infinite and
  // fix_coefficient refuses the caches.
  double top[4] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int32_t q = 0; q < 4; ++q) top[q] = std::max(top[q], c->fixed_eta[i + q]);
  for (; i < n; ++i) top[0] = std::max(top[0], c->fixed_eta[i]);
  c->fixed_max = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
}

// The events' sum of w c, four partial sums at a time.
void sum_event_terms(CoordinateConditional* c) {
  double t[4] = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= c->record_count; i += 4)
    for (int32_t q = 0; q < 4; ++q) t[q] += c->event_weight[i + q] * c->fixed_eta[i + q];
  // The records left over when the count is not a multiple of four go into the first partial sum;
  // with 6 records, those are records 4 and 5.
  for (; i < c->record_count; ++i) t[0] += c->event_weight[i] * c->fixed_eta[i];
  c->fixed_event_sum = (t[0] + t[1]) + (t[2] + t[3]);
}

// What the data give of design column `x`: its extremes, its events' sum
// of w x and its distinct values when there are at most
// kMostConditionalLevels.
void summarise_column(const CoordinateConditional* c, const double* x, DesignColumn* column) {
  // The caller must have set the extremes to plus and minus infinity and the event sum to zero,
  // since they are only updated here.
  column->level_count = 0;
  bool few = true;
  for (int32_t i = 0; i < c->record_count; ++i) {
    const double v = x[i];
    column->min = std::min(column->min, v);
    column->max = std::max(column->max, v);
    column->event_sum += c->event_weight[i] * v;
    const double* levels = column->levels;
    if (!few || std::find(levels, levels + column->level_count, v) != levels + column->level_count) continue;
    // A new value that finds the table full ends the collection. Values are kept in order of first
    // appearance, so a column 1, 0, 1 gives the levels {1, 0}.
    few = column->level_count < kMostConditionalLevels;
    if (few) column->levels[column->level_count++] = v;
  }
  // A level count of zero is the mark for "too many values"; cox_value and fix_coefficient then
  // take the path over the records.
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

bool cox_form(int32_t form) { return form == kConditionalCoxBreslow || form == kConditionalCoxEfron; }

// Caches what drawing coefficient l of the coefficients `b` leaves fixed:
// c_i and the events' sum of w c, a_i and the second risks, and unless the
// Cox model keeps sums by value the standing abscissae's exponentials and
// sums. False when the linear predictors or the column are not
// all finite (the whole likelihood then evaluates the abscissae).
bool fix_coefficient(CoordinateConditional* c, const double* b, int32_t l, const double* standing, int32_t count) {
  fix_linear_predictors(c, b, l);
  // Cleared before the checks, so that after a refusal cache_exposures cannot take the
  // half-renewed caches for valid ones.
  c->fixed_coefficient = -1;
  if (!std::isfinite(c->fixed_max) || !std::isfinite(c->column->min) || !std::isfinite(c->column->max)) return false;
  sum_event_terms(c);
  // Kept so that cache_exposures can later tell whether any other coefficient has moved since.
  std::copy_n(b, c->p, c->fixed_coefficients);
  c->fixed_coefficient = l;
  const bool by_values = c->form != kConditionalPiecewise && c->column->level_count > 0;
  // The exponentials must be in place before sum_update_segments, which multiplies them by the new
  // risks. They depend only on the column and the abscissa, so those of an unchanged abscissa
  // survive from earlier updates.
  if (!by_values) refresh_standing_exponentials(c, l, standing, count);
  // The risks a_i are formed in either case, as sum_levels needs them too; only the standing sums
  // are left out when the sums are kept by value.
  sum_update_segments(c, !by_values);
  return true;
}

// The index of value v among the column's levels.
int32_t level_of(const DesignColumn& column, double v) {
  // Exact equality is enough, because the levels were collected from this very column.
  return static_cast<int32_t>(std::find(column.levels, column.levels + column.level_count, v) - column.levels);
}

// Per tied group the risk set's a-sums per value and (EFRON) the group's
// events' a-sums per value.
void sum_levels(CoordinateConditional* c) {
  // The risk sums run on through a stratum while the event sums restart after each group. With x =
  // 0, 1, 1, a = 1, 0.5, 0.25 and groups ending at the second and third records, level_sums holds
  // {1, 0.5} and then {1, 0.75}. An abscissa then needs one exponential per value instead of one
  // per record.
  const DesignColumn& column = *c->column;
  const bool efron = c->form == kConditionalCoxEfron;
  double sums[kMostConditionalLevels], event_sums[kMostConditionalLevels];
  for (int32_t s = 0, g = 0; s < c->strata; ++s) {
    std::fill_n(sums, column.level_count, 0.0);
    std::fill_n(event_sums, column.level_count, 0.0);
    for (int32_t i = c->stratum_start[s]; i < c->stratum_start[s + 1]; ++i) {
      const int32_t v = level_of(column, c->x[i]);
      sums[v] += c->scaled_risk[i];
      if (efron && c->event_weight[i] != 0.0) event_sums[v] += c->scaled_risk[i];
      if (c->code[i] <= 0) continue;
      // The group index runs on across strata, matching the numbering of group_end and
      // group_events.
      const int64_t at = static_cast<int64_t>(g++) * kMostConditionalLevels;
      std::copy_n(sums, column.level_count, c->level_sums + at);
      if (!efron) continue;
      std::copy_n(event_sums, column.level_count, c->level_event_sums + at);
      std::fill_n(event_sums, column.level_count, 0.0);
    }
  }
}

void prepare_cox(CoordinateConditional* c, const double* parameters, int32_t j, const double* standing,
                 int32_t count) {
  // A Cox model has no hazard parameters in front, so the coordinate is itself the coefficient's
  // index.
  c->by_records = fix_coefficient(c, parameters, j, standing, count);
  if (c->by_records && c->column->level_count > 0) sum_levels(c);
}

// The exposures now held are those at the coefficients `b`.
void remember_exposures(CoordinateConditional* c, const double* b, double event_eta_sum) {
  std::copy_n(b, c->p, c->cached_coefficients);
  c->cached_event_eta_sum = event_eta_sum;
  c->exposures_valid = true;
}

// The exposures at the coefficients `b`: from the last coefficient's
// caches while only that coefficient has moved since, else by the whole
// walk.
void cache_exposures(CoordinateConditional* c, const double* b) {
  const int32_t l = c->fixed_coefficient;
  bool moved_alone = l >= 0;
  // If coefficient 1 was drawn last with (0.2, 0.5, -1) fixed, then (0.2, 0.7, -1) still counts as
  // moved alone and is evaluated at 0.7, while (0.3, 0.7, -1) needs the whole walk.
  for (int32_t i = 0; moved_alone && i < c->p; ++i) moved_alone = i == l || b[i] == c->fixed_coefficients[i];
  double event_eta_sum = 0;
  // Both routes write into `exposures`, and piecewise_exposures_at may give up after filling some
  // of the intervals, so the old contents are disowned first.
  c->exposures_valid = false;
  if (!moved_alone || !piecewise_exposures_at(c, b[l], &event_eta_sum))
    event_eta_sum = piecewise_exposures(&c->state->settings, &c->state->design, &c->state->data, &c->state->fit,
                                        &c->state->bayes_run, b, c->exposures);
  remember_exposures(c, b, event_eta_sum);
}

void prepare_piecewise(CoordinateConditional* c, const double* parameters, int32_t j, const double* standing,
                       int32_t count) {
  // The parameter vector holds the k hazards first and the p coefficients after them.
  const double* b = parameters + c->k;
  if (j < c->k) {
    c->by_records = true;
    // Exposures depend on the coefficients but not on the hazards, so a run of hazard draws reuses
    // one set of them.
    if (!c->exposures_valid || !std::equal(b, b + c->p, c->cached_coefficients)) cache_exposures(c, b);
    return;
  }
  c->by_records = c->coefficients_by_records && fix_coefficient(c, b, j - c->k, standing, count);
}

// Room for the standing abscissae's exponentials of every coefficient, or
// none when they would take more than kMostStandingExponentials.
void make_standing_room(CoordinateConditional* c, GroupArrays& arrays) {
  // The products are taken in double, so a large design cannot overflow an integer before the
  // limit is checked. For 5 coefficients, 10 points and 10000 records, the room would be 500000
  // exponentials.
  const double abscissae = static_cast<double>(c->p) * c->state->settings.bayes->arms_point_count;
  // standing_count stays zero here, which makes refresh_standing_exponentials return at once and
  // has every abscissa's sums formed when asked for.
  if (abscissae * c->record_count > kMostStandingExponentials) return;
  c->standing_count = c->state->settings.bayes->arms_point_count;
  c->standing_abscissae = arrays.make<double>(abscissae, "the sampler's standing abscissae");
  c->standing_exponentials = arrays.make<double>(abscissae * c->record_count, "the sampler's standing abscissae");
  // Infinity equals no finite abscissa, so the first refresh of each coefficient forms all of its
  // exponentials.
  if (c->standing_abscissae != nullptr) std::fill_n(c->standing_abscissae, static_cast<int64_t>(abscissae), HUGE_VAL);
}

}  // namespace

// Returns false only when an array cannot be had. A model without usable caches is a success whose
// form is kConditionalWholeLikelihood.
bool start_coordinate_conditionals(ProcedureState* state, CoordinateConditional* c) {
  *c = CoordinateConditional{};
  c->state = state;
  c->form = form_of(&state->settings, &state->design, &state->data);
  c->coordinate = -1;
  c->fixed_coefficient = -1;
  if (c->form == kConditionalWholeLikelihood) return true;
  const RiskSetRecord layout = risk_set_record_layout(&state->settings, &state->design, &state->data);
  c->p = state->data.param_count;
  c->k = state->settings.bayes->interval_count;
  // With other time input a piecewise model still draws its hazards from cached exposures, but its
  // coefficients go through the whole likelihood.
  c->coefficients_by_records = c->form == kConditionalPiecewise && state->settings.time_input_kind == kTimeSingle;
  if (c->form == kConditionalPiecewise) {
    c->strata = 1;
    c->record_count = state->data.strata_list != nullptr ? stratum_record_total(state->data.strata_list, layout) : 0;
  } else {
    c->record_count = count_records(&state->data, layout, &c->strata);
  }
  GroupArrays arrays(&state->ledger);
  const double n = c->record_count;
  const bool by_records = cox_form(c->form) || c->coefficients_by_records;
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
    c->fixed_coefficients = arrays.make<double>(c->p, "the sampler's linear predictors");
    if (c->form == kConditionalCoxEfron) {
      c->event_freq = arrays.make<double>(n, "the sampler's copy of the records");
      c->scaled_event_risk = arrays.make<double>(n, "the sampler's linear predictors");
    }
    if (c->coefficients_by_records) {
      c->own_exposure = arrays.make<double>(n, "the sampler's copy of the records");
      c->scaled_timed_risk = arrays.make<double>(n, "the sampler's linear predictors");
    }
    make_standing_room(c, arrays);
  }
  if (arrays.failed()) return false;
  if (!by_records || n == 0) {
    // Nothing to walk record by record: only the hazards' caches are used.
    c->coefficients_by_records = false;
    // A Cox form gets here only with no records; it has no hazards to cache for, so nothing of the
    // shortcut remains.
    if (cox_form(c->form)) c->form = kConditionalWholeLikelihood;
    return true;
  }
  const bool copied =
      cox_form(c->form) ? copy_cox_records(&state->settings, &state->design, &state->data, &state->bayes_run, c, arrays)
                        : copy_piecewise_records(&state->settings, &state->design, &state->data, &state->bayes_run, c);
  // The order is needed: the column summaries use the copied event weights, and the Cox segments
  // are cut at the group ends found while copying.
  return copied && summarise_columns(c, arrays) && divide_segments(c, arrays);
}

// `standing` lists the abscissae expected to be asked for whatever the draw; where standing room
// was made, `count` must equal standing_count.
void prepare_coordinate(CoordinateConditional* c, const double* parameters, int32_t j, const double* standing,
                        int32_t count) {
  c->coordinate = j;
  // The whole-likelihood form matches neither branch below, so this value is what sends its
  // evaluations down the full path.
  c->by_records = false;
  if (cox_form(c->form)) prepare_cox(c, parameters, j, standing, count);
  if (c->form == kConditionalPiecewise) prepare_piecewise(c, parameters, j, standing, count);
}

double conditional_log_posterior(CoordinateConditional* c, double* parameters, double value) {
  ProcedureState* state = c->state;
  // The trial value is written into the caller's vector and stays there on return, so the caller
  // must set the accepted value itself.
  parameters[c->coordinate] = value;
  if (!c->by_records) return evaluate_log_posterior_at(state, parameters);
  const BayesSettings* bayes = state->settings.bayes;
  if (!hazards_in_support(bayes, parameters)) return evaluate_log_posterior_at(state, parameters);
  double log_l = 0;
  if (cox_form(c->form)) {
    if (!cox_value(c, value, &log_l)) return evaluate_log_posterior_at(state, parameters);
  } else if (c->coordinate < c->k) {
    // Only the hazards in `parameters` differ between these calls; the exposures and the events'
    // sum come unchanged from the preparation.
    log_l = piecewise_value_from_exposures(bayes, parameters, c->exposures, c->cached_event_eta_sum);
  } else {
    // The abscissa's exposures replace those held.
    c->exposures_valid = false;
    double event_eta_sum = 0;
    if (!piecewise_exposures_at(c, value, &event_eta_sum)) return evaluate_log_posterior_at(state, parameters);
    // Recording the coefficients lets the next hazard draw reuse these exposures if this trial
    // value turns out to be the one kept.
    remember_exposures(c, parameters + c->k, event_eta_sum);
    log_l = piecewise_value_from_exposures(bayes, parameters, c->exposures, event_eta_sum);
  }
  // The shortcut must leave the log likelihood in the fit itself, as log_posterior_from_likelihood
  // receives it only through there.
  state->fit.log_likelihood = log_l;
  return log_posterior_from_likelihood(&state->settings, &state->data, &state->fit, parameters);
}

// Before the first preparation there are no caches to use. Afterwards the last coordinate's caches
// serve, which is valid only while the other coefficients stand as they did when it was prepared.
double current_log_posterior(CoordinateConditional* c, double* parameters) {
  if (c->coordinate < 0) return evaluate_log_posterior_at(c->state, parameters);
  return conditional_log_posterior(c, parameters, parameters[c->coordinate]);
}
