// The result tables of a fit, in their fixed order: for a degenerate model
// only the -2 LOG L line; under NOFIT the global score test; otherwise the
// fit statistics and the global tests, then once per covariance kind
// printed (model-based, then sandwich) the Type 3 tests, the parameter
// estimates, the Type 1 table and the covariance and correlation
// matrices, and last the HAZARDRATIO tables.
#include "inference/fit_results_report.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "distributions.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/ground/output_rows.h"
#include "frontend/statements/model_statement_parts.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "inference/fit_report_parts.h"
#include "inference/inference_messages.h"
#include "inference/profile_limits.h"
#include "missing_values.h"

namespace {

// Values of `mode`: 0 skips the fit statistics and global tests, 2 stops right after them, 1
// writes both parts. Another value gets no further than the early checks of print_fit_results.
constexpr int32_t kStatisticsAfterTests = 0;
constexpr int32_t kCompleteReport = 1;
constexpr int32_t kStatisticsAndTests = 2;
// An event total at or below this has no logarithm for SBC.
constexpr double kNoEvents = 1.110223024625157e-16;
// Width of the Type 1 Source column at least.
constexpr int32_t kSourceWidth = 20;
constexpr int32_t kPlainLine = 0;

double missing() { return make_missing_value(kMissingOrdinary); }

// A `text` of 0 leaves out the explanatory line; the -2 LOG L line is written either way.
void print_null_model_line(FitState* fit, OutputSetup* output, int32_t text) {
  HostObject* manager = output->output_manager;
  if (text != 0) write_text_line(manager, kPlainLine, 'l', host_text_from_catalogue(kCatalogueLabels, text));
  write_text_line(
      manager, kPlainLine, 'c',
      host_text_from_message(kCatalogueProcedure, kMessageNullModelOnly, -2.0 * fit->null_log_likelihood));
}

// No field is filled here: the row goes out as it stands, so the values behind the table's columns
// must be in place before the call.
void print_global_score(OutputSetup* output) {
  HostObject* instance =
      open_table_instance(output->output_manager, output->global_score_table, "Quor.Tolma.GlobalScore");
  emit_table_row(output->global_score_table);
  end_table_rows(output->global_score_table, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
}

// Type 1: the log likelihood of each leading set of effects against the one
// before it.
void print_type1_table(DesignRoom* design_room, FitState* fit, OutputSetup* output) {
  ResultRow* row = output->result_row;
  const Type1Work* work = fit->type1_work;
  const DesignModel* design = design_room->model.design;
  // The width follows the longest effect name but stays between 20 and the size of the row's text.
  // "(Without Covariates)" has exactly 20 characters, so it fits even at the minimum.
  const int32_t width = std::min(std::max(kSourceWidth, design_room->effect_name_width), kResultTextWidth);
  HostObject* table = output->type1_table;
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.Type1");
  // Names are copied without a terminator, so the field is blanked first; otherwise the tail of a
  // longer, earlier name would show behind a shorter one.
  std::memset(row->default_text, ' ', static_cast<size_t>(width));
  const char kWithout[] = "(Without Covariates)";
  std::memcpy(row->default_text, kWithout, std::min<size_t>(sizeof kWithout - 1, width));
  row->estimate = -2.0 * fit->null_log_likelihood;
  row->df = row->chi_square = row->p_value = missing();
  emit_table_row(table);
  // The first effect is tested against the model without covariates. With -2 LOG L of 200 there,
  // then 190 and 185 at cumulative df 1 and 3, the rows show chi-squares 10 and 5 with df 1 and 2.
  double previous = row->estimate;
  int32_t previous_df = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    std::memset(row->default_text, ' ', static_cast<size_t>(width));
    const EffectName& name = design_room->effect_names[e];
    std::memcpy(row->default_text, name.text, static_cast<size_t>(std::min(name.length, width)));
    row->estimate = -2.0 * work->log_likelihoods[e];
    row->chi_square = previous - row->estimate;
    // `degrees_of_freedom` holds the df of the whole leading set, so the effect's own share is the
    // difference from the set before it.
    row->df = work->degrees_of_freedom[e] - previous_df;
    // An effect that adds no degrees of freedom to those before it has no test; its p-value is
    // missing and the tail function is not called.
    row->p_value = static_cast<int32_t>(row->df) != 0 ? chi2_upper_tail(row->chi_square, static_cast<int32_t>(row->df))
                                                      : missing();
    emit_table_row(table);
    previous = row->estimate;
    previous_df = work->degrees_of_freedom[e];
  }
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
}

// The tables of one covariance kind. The default Wald Type 3 table is
// written only for models with CLASS or constructed effects.
void print_covariance_section(ProcedureState* state, const double* covariance, int32_t kind, bool both,
                              bool model_based_printed) {
  const int32_t type3 = state->settings.type3;
  if (type3 != 0) {
    const bool default_wald = (type3 & kTestWaldDefault) != 0;
    // The refit tests take no covariance, so they replace the Wald table only when the model-based
    // kind is printed alone. When both kinds are printed, or just the sandwich, each section gets
    // a Wald table from its own matrix.
    const bool refits = kind == 0 && !both && !default_wald;
    if (refits) {
      // Under FIRTH the first form of the refit tests is used even with GLM coding.
      if (state->design.glm_coding && !state->settings.firth)
        run_type3_refit_tests_general(state);
      else
        run_type3_refit_tests(state);
    } else if (!default_wald || state->design.class_used != nullptr || state->design.constructed_used != nullptr) {
      if (state->design.glm_coding)
        print_type3_wald_general(state, covariance, kind, both);
      else
        print_type3_wald(state, covariance, kind, both);
    }
  }
  // The estimates table is written first in the condition, so it appears for each kind; the note
  // about effects without a hazard ratio is held back in the sandwich section when the model-based
  // one has already dealt with it.
  if (print_parameter_estimates(state, covariance, kind, both) != 0 && (kind == 0 || !model_based_printed))
    host_write_message(kCatalogueProcedure, kMessageNoHazardRatio);
  if (state->settings.type1) print_type1_table(&state->design, &state->fit, &state->output);
  // With sandwich results alone, DETAILS under backward or stepwise selection adds the model-based
  // estimates. They are passed as one of two tables, and the return value is dropped because the
  // note was handled above.
  if (kind == 1 && !model_based_printed && state->settings.details &&
      (state->settings.selection == kSelectionBackward || state->settings.selection == kSelectionStepwise))
    print_parameter_estimates(state, state->fit.covariance, 0, 1);
  if (state->settings.covb || state->settings.corrb) print_covb_corrb(state, covariance, kind, both);
}

}  // namespace

void print_fit_statistics(const PreparedData* data, const FitState* fit, OutputSetup* output, double log_likelihood,
                          int32_t parameters) {
  // The GlobalTests rows are written through this same record, so each row here resets the text
  // and both value fields it uses.
  FitStatisticsRow* row = output->fit_statistics_row;
  const double without = -2.0 * fit->null_log_likelihood;
  const double with = -2.0 * log_likelihood;
  const double k = parameters;
  // For example, log likelihoods of -100 without and -90 with covariates, k = 2 and d = 50 give
  // 200 in the first column throughout, as no parameters means no penalty, and 180, 184 and 180 +
  // 2 log 50 = 187.82 in the second. Without events SBC is missing, since log(d) would not be
  // finite.
  const double d = data->event_freq_total;
  const struct {
    int32_t label;
    double with;
  } rows[] = {{kMessageMinusTwoLogL, with},
              {kMessageAic, with + 2.0 * k},
              {kMessageSbc, d > kNoEvents ? with + k * std::log(d) : missing()}};
  HostObject* table = output->fit_statistics_table;
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.FitStatistics");
  for (const auto& r : rows) {
    std::memset(row->text, ' ', sizeof row->text);
    host_format_message(row->text, sizeof row->text, kCatalogueProcedure, r.label);
    row->without_covariates = without;
    row->with_covariates = r.with;
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
}

// The early returns run from the emptiest model upwards, so later code can rely on at least one
// effect and one parameter. The return value is 0 on every path. Under FIRTH the null log
// likelihood is overwritten in `state` itself, so the tables and tests that follow all read the
// unpenalised value.
int32_t print_fit_results(ProcedureState* state, int32_t mode) {
  // Every value without covariates is the unpenalised one.
  if (state->settings.firth) state->fit.null_log_likelihood = state->fit.null_loglik_unpenalized;
  // A model left empty by selection gets the -2 LOG L line alone; the explanatory text is for a
  // model specified without effects.
  if (state->fit.effects_in_model == 0) {
    print_null_model_line(&state->fit, &state->output,
                          state->settings.selection == kSelectionNone ? kTextModelWithoutEffects : 0);
    return 0;
  }
  // Effects can be in the model and still yield no design column, which leaves nothing to
  // estimate.
  if (state->data.param_count == 0) {
    print_null_model_line(&state->fit, &state->output, kTextModelWithoutColumns);
    return 0;
  }
  if (state->settings.nofit) {
    print_global_score(&state->output);
    return 0;
  }
  // This only warns: the tables below are still written.
  if (state->settings.competing_risks && state->fit.cr_variance_unusable) {
    write_text_line(state->output.output_manager, kPlainLine, 'l',
                    host_text_from_catalogue(kCatalogueLabels, kTextCompetingCovarianceUnusable));
    host_write_message(kCatalogueProcedure, kMessageCompetingCovarianceUnusable);
  }
  // `cov_kind` is a set of bits, so both kinds can be requested at once.
  const bool model_based = (state->settings.cov_kind & kCovarianceModel) != 0;
  const bool sandwich = (state->settings.cov_kind & kCovarianceRobust) != 0;
  const bool both = model_based && sandwich;
  if (mode == kCompleteReport || mode == kStatisticsAndTests) {
    // The penalty of AIC and SBC uses the df of the global score test, not `param_count`, which
    // may include parameters that cannot be estimated.
    print_fit_statistics(&state->data, &state->fit, &state->output, state->fit.log_likelihood,
                         state->fit.global_score_df);
    print_global_tests(state, model_based, sandwich);
    if (mode == kStatisticsAndTests) return 0;
  } else if (mode != kStatisticsAfterTests) {
    return 0;
  }
  // A search that fails leaves its limits missing; the table shows that.
  if (state->settings.risklimits & kRiskLimitsProfile) static_cast<void>(compute_parameter_pl_limits(state));
  // Profile limits are computed before this point because the sections write the parameter
  // estimates. The sandwich section is told whether the model-based one ran, so it can avoid
  // repeating the note.
  if (model_based) print_covariance_section(state, state->fit.covariance, 0, both, false);
  if (sandwich) print_covariance_section(state, state->fit.robust_covariance, 1, both, model_based);
  // A null first entry means there are no HAZARDRATIO requests; with a selection method the tables
  // are not written here.
  if (state->settings.hazard_ratio_requests[0] != nullptr && state->settings.selection == kSelectionNone)
    print_hazard_ratios(state);
  return 0;
}
