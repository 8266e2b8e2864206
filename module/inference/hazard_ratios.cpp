// The HAZARDRATIO tables after a maximum-likelihood fit: per request, one
// row per comparison with the hazard ratio exp(L'beta) and, as CL= asks,
// Wald limits from the model-based and the sandwich covariance,
// exp(L'beta -+ z sqrt(L'VL)), and profile-likelihood limits. Columns the
// fit did not estimate count as 0 in L'beta and in the variances (the E
// option's coefficient columns still show them), except the columns of
// effects that selection left out, which are 0 there too. What cannot be
// computed (an L'beta, L'VL, limit or exponential beyond the largest
// double, combination_statistics.h) is missing with what derives from it,
// with a note; a contrast whose variance is 0 has missing limits too (they
// would be a zero-width interval). Under
// less-than-full-rank coding a comparison of CLASS levels is shown only
// when it is estimable; the others are left out without a message.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "combination_statistics.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/contrast_rows.h"
#include "distributions.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/table_definition.h"
#include "frontend/statements/model_statement_parts.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "inference/fit_report_parts.h"
#include "inference/hazard_ratio_columns.h"
#include "inference/hazard_ratio_comparisons.h"
#include "inference/inference_messages.h"
#include "inference/profile_limits.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"

namespace {

// A forward limit below this has no reciprocal worth showing.
constexpr double kSmallestLimit = 1.491668147e-154;
// The `effect_status` of an effect that the selected model leaves out.
constexpr char kEffectOutOfModel = '2';
// How far L H may stray from L, relative to the largest |L_j|, for L to
// count as estimable: loose enough for the rounding of H, which the
// start-vector sweep leaves with about the information matrix's condition.
constexpr double kEstimabilityTolerance = 1e-4;
// Room for a comparison's description in a message.
constexpr size_t kDescriptionNoteBytes = 1024;

double missing() { return make_missing_value(kMissingOrdinary); }
// A statistic of the rule (combination_statistics.h) as the table shows it.
double shown(double x) { return std::isnan(x) ? missing() : x; }
double reciprocal(double limit) { return is_missing(limit) || limit < kSmallestLimit ? missing() : 1.0 / limit; }

// The row's fields, bound to the data object's columns.
struct HazardRatioRow {
  double hazard_ratio;
  double wald[2];
  double robust[2];
  double profile[2];
};

struct HazardRatioTable {
  HostObject* object;
  HazardRatioRow* row;
  double* coefficients;   // the E option's copy of L
  bool model_wald, robust_wald, profile;
};

TextObject* limit_label(int32_t message, double level) {
  return host_text_from_message(kCatalogueProcedure, message, level);
}

bool define_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                  OutputSetup* output, const HazardRatioRequest* r, HazardRatioComparisonSet* set, HazardRatioTable* t,
                  double level) {
  GroupArrays arrays(ledger);
  t->row = arrays.make<HazardRatioRow>(1, "the HAZARDRATIO row");
  if (arrays.failed()) return false;
  HostObject* table = define_comparison_columns(ledger, design, data, output, r, set, &t->object, &t->coefficients);
  if (table == nullptr) return false;
  const bool wald = (r->limit_kinds & kHazardRatioWaldLimits) != 0;
  t->model_wald = wald && (settings->cov_kind & kCovarianceModel) != 0;
  t->robust_wald = wald && (settings->cov_kind & kCovarianceRobust) != 0;
  t->profile = (r->limit_kinds & kHazardRatioProfileLimits) != 0;
  add_table_column(table, ColumnSpec{kColumnNumeric, "HazardRatio", &t->row->hazard_ratio});
  auto limits = [&](const char* lower, const char* upper, double* fields, int32_t lower_message) {
    ColumnSpec a{kColumnNumeric, lower, &fields[0]}, b{kColumnNumeric, upper, &fields[1]};
    a.label = limit_label(lower_message, level);
    b.label = limit_label(lower_message + 1, level);
    add_table_column(table, a);
    add_table_column(table, b);
  };
  if (t->model_wald) limits("WaldLower", "WaldUpper", t->row->wald, kMessageWaldLowerLimit);
  if (t->robust_wald) limits("RobustWaldLower", "RobustWaldUpper", t->row->robust, kMessageRobustLowerLimit);
  if (t->profile) limits("PLLower", "PLUpper", t->row->profile, kMessageProfileLowerLimit);
  end_table_columns(table);
  return true;
}

// Wald limits from the covariance V: missing when L'VL is not positive, or
// when it or a limit cannot be computed (a loss, marked in `ratio`).
void wald_limits(PreparedData* data, FitState* fit, const double* covariance, const double* contrast, double z,
                 CombinationStatistics* ratio, double* limits) {
  double variance = 0.0;
  quadratic_form(data->param_count, covariance, contrast, 1, &variance, fit->host_sweep_work, 0);
  CombinationStatistics s = combination_statistics(ratio->estimate, variance, 1, 0);
  limits[0] = limits[1] = missing();
  if (s.std_error > 0) {
    limits[0] = shown(combination_exp(&s, combination_limit(&s, -z)));
    limits[1] = shown(combination_exp(&s, combination_limit(&s, z)));
  }
  ratio->lost = ratio->lost || s.lost;
}

// The comparison's description without its trailing blanks, for a message.
void note_not_computed(const char* description, int32_t width) {
  while (width > 0 && description[width - 1] == ' ') --width;
  char text[kDescriptionNoteBytes];
  std::snprintf(text, sizeof text, "%.*s", static_cast<int>(width), description);
  host_write_message(kCatalogueProcedure, kMessageStatisticNotComputed, "HAZARDRATIO", text);
}

// Whether the comparison L is an estimable function: L H = L, H the
// general form of the estimable functions that the start-vector check left
// (a design without it has none: every L is refused). Writes 1 into `flag`
// when L is not estimable, else 0.
void check_contrast_estimable(ProcedureState* state, double* contrast, int32_t* flag) {
  HypothesisRequest* functions = state->fit.hypothesis_request;
  CoefficientRows rows{state->design.model.design, 1, contrast};
  assert(rows.design->column_count == state->data.param_count);
  // The Type 3 rows consume the working copy; start again from the saved one.
  if (functions != nullptr) restore_hypothesis_request(functions);
  // One row: the count of rows refused is its flag, already in `flag`.
  static_cast<void>(check_rows_estimable(&rows, functions, kEstimabilityTolerance, flag));
}

// Whether the table leaves the comparison out: under GLM coding a
// comparison of CLASS levels that is not an estimable function.
bool left_out_as_inestimable(ProcedureState* state, const HazardRatioComparison& c) {
  if (!state->design.glm_coding || c.role == kRoleUnit) return false;
  int32_t not_estimable = 0;
  check_contrast_estimable(state, const_cast<double*>(c.contrast), &not_estimable);
  return not_estimable != 0;
}

// Whether the comparison's profile-likelihood limits are searched for: a
// reversed pair takes the reciprocals of its forward pair's limits.
bool searches_its_limits(const HazardRatioRequest* r, const HazardRatioComparison& c) {
  return !(c.role == kRoleReversedPair && r->reciprocal);
}

// The profile-likelihood searches the table will make, counted by a walk
// over its comparisons (which is then rewound), so that the progress notes'
// time left counts only the comparisons that will be searched.
int32_t count_limit_searches(ProcedureState* state, const HazardRatioRequest* r, HazardRatioComparisonSet* set) {
  int32_t searches = 0;
  HazardRatioComparison c{};
  while (next_hazard_ratio_comparison(set, &c))
    if (!left_out_as_inestimable(state, c) && searches_its_limits(r, c)) ++searches;
  rewind_hazard_ratio_comparisons(set);
  return searches;
}

// After effect selection, the columns of the effects that the selected
// model leaves out take no part in a comparison, not even in the E option's
// coefficient columns.
void drop_removed_effects(const StepSettings* settings, const DesignRoom* design_room, const FitState* fit,
                          double* contrast) {
  if (settings->selection == 0) return;
  const DesignModel* design = design_room->model.design;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (fit->effect_status[e] != kEffectOutOfModel) continue;
    const ModelEffect& effect = design->effects[e];
    std::fill(contrast + effect.first_column, contrast + effect.first_column + effect.column_count, 0.0);
  }
}

}  // namespace

void print_ml_hazard_ratios(ProcedureState* state, const HazardRatioRequest* r) {
  HazardRatioComparisonSet* set = setup_hazard_ratio_comparisons(state, r);
  if (set == nullptr) return;
  const double level = (1.0 - r->alpha) * 100.0;
  HazardRatioTable t{};
  if (!define_table(&state->ledger, &state->settings, &state->design, &state->data, &state->output, r, set, &t, level))
    return;
  const int32_t p = state->data.param_count;
  const double z = normal_quantile(1.0 - r->alpha / 2.0);
  HostObject* instance = open_hazard_ratio_instance(&state->output, r, set, t.object, "Quor.Tolma.HazardRatios");
  HazardRatioComparison c{};
  HazardRatioRow forward{};
  if (t.profile) start_profile_limit_progress(&state->ledger, &state->inference, count_limit_searches(state, r, set));
  while (next_hazard_ratio_comparison(set, &c)) {
    if (left_out_as_inestimable(state, c)) continue;
    double* contrast = const_cast<double*>(c.contrast);
    drop_removed_effects(&state->settings, &state->design, &state->fit, contrast);
    double log_ratio = 0.0;
    for (int32_t j = 0; j < p; ++j) {
      t.coefficients[j] = contrast[j];
      if (state->fit.sweep_status[j] == '1')
        log_ratio += contrast[j] * state->fit.beta[j];
      else
        contrast[j] = 0.0;
    }
    HazardRatioRow& row = *t.row;
    CombinationStatistics ratio;
    ratio.estimate = ratio.computed(log_ratio);
    row.hazard_ratio = shown(combination_exp(&ratio, ratio.estimate));
    if (t.model_wald) wald_limits(&state->data, &state->fit, state->fit.covariance, contrast, z, &ratio, row.wald);
    if (t.robust_wald)
      wald_limits(&state->data, &state->fit, state->fit.robust_covariance, contrast, z, &ratio, row.robust);
    if (t.profile) {
      if (!searches_its_limits(r, c)) {
        row.profile[0] = reciprocal(forward.profile[1]);
        row.profile[1] = reciprocal(forward.profile[0]);
      } else {
        double lower = 0, upper = 0;
        // A failed search leaves its limits missing.
        static_cast<void>(compute_hazard_ratio_pl_limits(state, r, contrast, &lower, &upper));
        row.profile[0] = shown(combination_exp(&ratio, lower));
        row.profile[1] = shown(combination_exp(&ratio, upper));
      }
    }
    if (ratio.lost) note_not_computed(c.description, description_width(set));
    forward = row;
    emit_table_row(t.object);
  }
  end_table_rows(t.object, kKeyEndRows291);
  close_table_instance(state->output.output_manager, instance);
}

void print_hazard_ratios(ProcedureState* state) {
  for (const HazardRatioRequest* r = state->settings.hazard_ratio_requests[0]; r != nullptr; r = r->next)
    if (r->skip == 0) print_ml_hazard_ratios(state, r);
}
