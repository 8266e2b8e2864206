// ParameterEstimates: one row per design column of every effect in the
// model, with its standard error, Wald chi-square, p-value and hazard ratio
// (and, with RISKLIMITS, its Wald limits), then a row for the OFFSET=
// variable. A parameter the fit could not estimate (its pivot unswept,
// aliased or singular) shows DF 0 and no statistics.
//
// A hazard ratio exp(beta) is shown only where one coefficient compares two
// levels or a unit of one variable: an effect with a single member that no
// other effect in the model shares, a numeric variable or a CLASS variable
// coded by reference (or by the less-than-full-rank coding), a numeric
// variable within one nested CLASS variable, or a multi-member constructed
// effect. A CLASS variable with EFFECT coding compares each level with its
// reference level, the one coded -1 (the last unless REF= says otherwise):
// exp(beta_j + T), T the sum of the effect's coefficients; a footnote says so.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "inference/covariance_note.h"
#include "inference/effect_members.h"
#include "inference/fit_report_parts.h"
#include "inference/inference_messages.h"
#include "inference/profile_limits.h"
#include "missing_values.h"
#include "distributions.h"
#include "numeric/packed_kernels.h"
#include "variable_entry.h"
#include "packed_index.h"

namespace {

// exp is taken only below this argument; above it the value is missing.
constexpr double kLargestExpArgument = 709.782712893384;
// A variance below this has no square root worth showing.
constexpr double kSmallestVariance = 1.491668147e-154;
constexpr int32_t kMostRowsShown = 5;
constexpr int32_t kMultiMember = 1;
// The footnote of hazard ratios against the reference level of EFFECT
// coding, and the room for its text.
constexpr int32_t kMessageEffectCodedRatioNote = 9869;
constexpr int32_t kLevelNoteSize = 160;

enum HazardRatioKind : int32_t {
  kNoHazardRatio = 0,
  kSingleCoefficient = 1,
  kAgainstLastLevel = 2,
};

double missing() { return make_missing_value(kMissingOrdinary); }
double guarded_exp(double x) { return x < kLargestExpArgument ? std::exp(x) : missing(); }

HazardRatioKind hazard_ratio_kind(const DesignRoom* design_room, const FitState* fit, const DesignModel* design,
                                  int32_t e) {
  const ModelEffect& effect = design->effects[e];
  const int32_t numeric = effect.continuous_count, classes = effect.class_count, built = effect.constructed_count;
  const int32_t members = numeric + classes + built;
  if (members == 1 && numeric == 1)
    return member_shared(fit, design, e, kNumericMember, effect.continuous[0]) ? kNoHazardRatio : kSingleCoefficient;
  if (members == 1 && classes == 1) {
    const int32_t variable = effect.class_members[0];
    if (member_shared(fit, design, e, kClassMember, variable)) return kNoHazardRatio;
    if (design_room->glm_coding) return kSingleCoefficient;
    const int32_t param = design->classes[variable].param;
    return param == kParamReference ? kSingleCoefficient : param == kParamEffect ? kAgainstLastLevel : kNoHazardRatio;
  }
  if (members == 2 && numeric == 1 && classes == 1 && effect.nested_count == 1)
    return member_shared(fit, design, e, kNumericMember, effect.continuous[0]) ||
                   member_shared(fit, design, e, kClassMember, effect.class_members[0])
               ? kNoHazardRatio
               : kSingleCoefficient;
  if (members == 1 && built == 1 && design->entries[effect.constructed[0]].kind == kMultiMember)
    return member_shared(fit, design, e, kConstructedMember, effect.constructed[0]) ? kNoHazardRatio
                                                                                    : kSingleCoefficient;
  return kNoHazardRatio;
}

void copy_field(char* field, int32_t width, const char* text, int32_t length) {
  std::memset(field, ' ', static_cast<size_t>(width));
  // An empty label may have no text at all (a power of a POLYNOMIAL effect).
  if (length > 0) std::memcpy(field, text, static_cast<size_t>(std::min(length, width)));
}

// The value fields of column j's row: the levels of its CLASS members, then
// the level labels of its constructed members, each in its field after the
// parameter name.
void fill_level_fields(const DesignRoom* design_room, const DesignModel* design, const ModelEffect& effect, int32_t j,
                       ResultRow* row) {
  if (effect.column_levels == nullptr) return;
  const int32_t* levels = effect.column_levels + static_cast<int64_t>(j) * effect.map_row_width;
  char* field = row->parameter_text + row->name_width;
  int32_t position = 0;
  for (int32_t i = 0; i < effect.class_count && position < row->value_column_count; ++i, ++position) {
    const int32_t variable = effect.class_members[i];
    const int32_t level = levels[effect.constructed_count + i];
    const ClassVariable& c = design->classes[variable];
    const ClassLevelLabels* labels =
        design_room->class_level_labels != nullptr ? &design_room->class_level_labels[variable] : nullptr;
    if (labels != nullptr && labels->has_labels && i < effect.crossed_count)
      copy_field(field, row->value_widths[position], labels->labels[level],
                 class_level_label_length(*labels, c, level));
    else
      copy_field(field, row->value_widths[position], c.level_texts[level], c.level_lengths[level]);
    field += row->value_widths[position];
  }
  for (int32_t l = 0; l < effect.constructed_count && position < row->value_column_count; ++l, ++position) {
    const ConstructedEffectEntry& entry = design->entries[effect.constructed[l]];
    if (entry.labels != nullptr)
      copy_field(field, row->value_widths[position], entry.labels[levels[l]], entry.label_lengths[levels[l]]);
    field += row->value_widths[position];
  }
}

void fill_label(const DesignRoom* design, int32_t m, ResultRow* row) {
  if (design->label_width == 0) return;
  const ColumnNameRef& label = design->parameter_labels[m];
  copy_field(row->label_text, kResultTextWidth, label.text, label.length);
}

void clear_statistics(ResultRow* row) {
  row->std_error = row->chi_square = row->p_value = row->hazard_ratio = missing();
  row->wald_lower = row->wald_upper = row->profile_lower = row->profile_upper = missing();
}

// The OFFSET= variable's row: its coefficient is fixed at 1.
void emit_offset_row(DesignRoom* design, OutputSetup* output, ResultRow* row) {
  const VariableEntry* v = design->model.offset_var->variable;
  std::memset(row->parameter_text, ' ', static_cast<size_t>(row->text_width));
  std::memcpy(row->parameter_text, v->name, static_cast<size_t>(std::min<int32_t>(v->name_length, row->name_width)));
  row->df = 0.0;
  row->estimate = 1.0;
  clear_statistics(row);
  row->std_error = 0.0;
  row->std_error_ratio = missing();
  if (design->label_width != 0)
    copy_field(row->label_text, kResultTextWidth, v->label, v->label != nullptr ? v->label_length : 0);
  emit_table_row(output->parameter_estimates_table);
}

struct EstimateContext {
  StepLedger* ledger;
  DesignRoom* design;
  PreparedData* data;
  FitState* fit;
  OutputSetup* output;
  const double* covariance;
  int32_t kind;
  bool wald_limits;
  double z;          // the normal quantile of the limits
  double* contrast;  // p doubles: c of an EFFECT-coded effect's hazard ratio and limits
  const double* profile_lower;  // per design column, log scale; null without RISKLIMITS=PL
  const double* profile_upper;
};

void fill_hazard_ratio(const EstimateContext& c, const ModelEffect& effect, HazardRatioKind h, int32_t j, double total,
                       ResultRow* row) {
  double x = row->estimate;
  double s = row->std_error;
  if (h == kAgainstLastLevel) {
    x += total;
    if (c.wald_limits) {
      const int32_t m = effect.first_column + j;
      c.contrast[m] += 1.0;
      double variance = 0.0;
      quadratic_form(c.data->param_count, c.covariance, c.contrast, 1, &variance, c.fit->host_sweep_work, 0);
      c.contrast[m] -= 1.0;
      s = variance > 0.0 ? std::sqrt(variance) : 0.0;
    }
  }
  row->hazard_ratio = guarded_exp(x);
  if (c.wald_limits) {
    row->wald_lower = guarded_exp(x - c.z * s);
    row->wald_upper = guarded_exp(x + c.z * s);
  }
}

// The profile-likelihood limits of column m's hazard ratio, from the
// searches made after the fit; a limit not found stays missing.
void fill_profile_limits(const EstimateContext& c, int32_t m, ResultRow* row) {
  if (c.profile_lower == nullptr) return;
  const double lower = c.profile_lower[m], upper = c.profile_upper[m];
  row->profile_lower = is_missing(lower) ? missing() : guarded_exp(lower);
  row->profile_upper = is_missing(upper) ? missing() : guarded_exp(upper);
}

// Whether a row's hazard ratio compares an EFFECT-coded level with its
// variable's reference level, which the table's footnote then says.
bool any_hazard_ratio_against_reference(const DesignRoom* design_room, const FitState* fit, const DesignModel* design) {
  for (int32_t e = 0; e < design->effect_count; ++e)
    if (fit->effect_status[e] < '2' && hazard_ratio_kind(design_room, fit, design, e) == kAgainstLastLevel) return true;
  return false;
}

// The rows of one effect; false when it has no hazard ratio.
bool emit_effect_rows(const EstimateContext& c, const DesignModel* design, int32_t e) {
  ResultRow* row = c.output->result_row;
  const ModelEffect& effect = design->effects[e];
  const HazardRatioKind h = hazard_ratio_kind(c.design, c.fit, design, e);
  double total = 0.0;
  if (h == kAgainstLastLevel) {
    // The contrast exists only for the Wald limits.
    if (c.contrast != nullptr) std::fill(c.contrast, c.contrast + c.data->param_count, 0.0);
    for (int32_t j = 0; j < effect.column_count; ++j) {
      if (c.contrast != nullptr) c.contrast[effect.first_column + j] = 1.0;
      total += c.fit->beta[effect.first_column + j];
    }
  }
  const EffectName& name = c.design->effect_names[e];
  for (int32_t j = 0; j < effect.column_count; ++j) {
    const int32_t m = effect.first_column + j;
    std::memset(row->parameter_text, ' ', static_cast<size_t>(row->text_width));
    std::memcpy(row->parameter_text, name.text, static_cast<size_t>(std::min(name.length, row->name_width)));
    fill_level_fields(c.design, design, effect, j, row);
    fill_label(c.design, m, row);
    row->estimate = c.fit->beta[m];
    clear_statistics(row);
    row->std_error_ratio = missing();
    if (c.fit->sweep_status[m] != '1') {
      row->df = 0.0;
    } else {
      row->df = 1.0;
      const double v = c.covariance[packed_diagonal_index(m)];
      if (v < kSmallestVariance) {
        // The table shows 0 and no test; the log says why.
        row->std_error = 0.0;
        const ColumnNameRef& parameter = c.design->active_parameter_names[m];
        host_write_message(kCatalogueProcedure, kMessageVarianceTooSmall, parameter.length, parameter.text, v);
        raise_completion_code(c.ledger, kCodeWarning);
      } else {
        row->std_error = std::sqrt(v);
        row->chi_square = (row->estimate / row->std_error) * (row->estimate / row->std_error);
        row->p_value = chi2_upper_tail(row->chi_square, 1);
      }
      if (h != kNoHazardRatio) {
        fill_hazard_ratio(c, effect, h, j, total, row);
        fill_profile_limits(c, m, row);
      }
      // The ratio to the model-based error, only beside a robust one: a
      // ROC sub-model under NOFIT has no model-based covariance.
      if (c.kind == 1 && v >= 0.0) {
        const double w = c.fit->covariance[packed_diagonal_index(m)];
        if (w > 0.0) row->std_error_ratio = std::sqrt(v / w);
      }
    }
    emit_table_row(c.output->parameter_estimates_table);
  }
  return h != kNoHazardRatio;
}

}  // namespace

int32_t print_parameter_estimates(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables) {
  const int32_t p = state->data.param_count;
  const DesignModel* design = state->design.model.design;
  const bool profile = (state->settings.risklimits & kRiskLimitsProfile) != 0;
  EstimateContext c{&state->ledger,
                    &state->design,
                    &state->data,
                    &state->fit,
                    &state->output,
                    covariance,
                    kind,
                    (state->settings.risklimits & kRiskLimitsWald) != 0,
                    0.0,
                    nullptr,
                    profile ? parameter_pl_lower_limits(&state->data, &state->inference) : nullptr,
                    profile ? parameter_pl_upper_limits(&state->data, &state->inference) : nullptr};
  if (state->settings.risklimits != 0) c.z = normal_quantile(1.0 - 0.5 * state->settings.risk_alpha);
  // The contrast serves the hazard ratios of EFFECT-coded effects as well
  // as the Wald limits.
  GroupArrays arrays(&state->ledger);
  c.contrast = arrays.make<double>(p, "the contrast of the hazard-ratio limits");
  if (arrays.failed()) return 0;
  const char* template_name = two_tables == 0 ? "Quor.Tolma.ParameterEstimates"
                              : kind == 0     ? "Quor.Tolma.ParmEst1"
                                              : "Quor.Tolma.ParmEst2";
  HostObject* table = state->output.parameter_estimates_table;
  const CovarianceNote note(kind, two_tables != 0);
  char level_note[kLevelNoteSize] = {};
  if (any_hazard_ratio_against_reference(&state->design, &state->fit, design))
    host_format_message(level_note, kLevelNoteSize - 1, kCatalogueProcedure, kMessageEffectCodedRatioNote);
  HostObject* instance = open_table_instance(state->output.output_manager, table, template_name,
                                             {double_dynamic("Confidence", (1.0 - state->settings.risk_alpha) * 100.0),
                                              integer_dynamic("NRows", std::min(p, kMostRowsShown)), note.dynamic(),
                                              text_dynamic("HazardRatioNote", level_note)});
  int32_t without_ratio = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (state->fit.effect_status[e] >= '2') continue;
    if (!emit_effect_rows(c, design, e)) without_ratio = 1;
  }
  if (state->settings.has_offset) emit_offset_row(&state->design, &state->output, state->output.result_row);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output.output_manager, instance);
  return without_ratio;
}
