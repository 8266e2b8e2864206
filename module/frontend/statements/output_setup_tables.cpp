// The table definitions of the step, in the order the output set-up makes
// them: the data summaries' tables, the HAZARDRATIO check, the score
// residuals of COVS, then (without BAYES) the tables of the fit.
#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/statements/fit_table_definitions.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/output_data_sets.h"
#include "frontend/ground/output_rows.h"
#include "frontend/statements/output_setup_steps.h"
#include "frontend/statements/postfit_statement_checks.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/statements/summary_table_definitions.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "numeric/profile_likelihood_limits.h"
#include "variable_entry.h"

namespace {

// The numbers under which define_zph_test_object asks the catalogue for the table's label and two
// column labels. They must stay in step with the catalogue.
enum ZphLabel : int32_t {
  kLabelZphTest = 808,
  kLabelTransform = 809,
  kLabelCorrelation = 810,
};
constexpr int32_t kTransformWidth = 8;
// The lower bound of the Predictor column; the upper bound is the size of the buffer the column
// reads.
constexpr int32_t kLeastPredictorWidth = 8;
// The Label column of the TEST tables is at least this wide.
constexpr int32_t kLeastTestLabelWidth = 8;

// A missing variable or a missing label counts as length 0, so it never widens a column.
int32_t label_length(const VariableEntry* v) {
  return v != nullptr && v->label != nullptr ? v->label_length : 0;
}

// The effect consists of exactly one variable (numeric or CLASS).
bool single_variable_effect(const ModelEffect& e) {
  return e.continuous_count + e.class_count == 1 && e.constructed_count == 0;
}

// The widest label of the variables that are effects by themselves.
int32_t single_variable_label_width(const DesignModel* design) {
  // With effects AGE (label of 12 characters), SEX (no label) and AGE*SEX, the width is 12: SEX
  // adds 0 and the interaction is skipped because it has two members. With no labels at all the
  // result is 0.
  int32_t width = 0;
  for (int32_t k = 0; k < design->effect_count; ++k) {
    const ModelEffect& e = design->effects[k];
    if (!single_variable_effect(e)) continue;
    // The effect has exactly one member here, so if it is not continuous it must be a CLASS
    // variable and class_members[0] exists.
    const VariableEntry* v = e.continuous_count == 1 ? design->continuous[e.continuous[0]].variable
                                                     : design->classes[e.class_members[0]].variable;
    width = std::max(width, label_length(v));
  }
  return width;
}

// SIMPLE describes the effects made of exactly one numeric variable; the
// width of the longest of their column names, or 0 when there is none.
int32_t simple_statistics_name_width(const DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  int32_t width = 0;
  for (int32_t k = 0; k < design->effect_count; ++k) {
    const ModelEffect& e = design->effects[k];
    if (e.continuous_count != 1 || e.class_count != 0 || e.constructed_count != 0) continue;
    // The column's name is found through the effect's first design column, since parameter_names
    // is indexed by column and not by effect.
    width = std::max(width, design_room->parameter_names[e.first_column].length);
  }
  return width;
}

// Defines the tables that describe the data, whether or not a model is fitted. label_width is set
// first because the definitions that follow receive the design room that holds it.
void define_summary_tables(ProcedureState* state) {
  const DesignModel* design = state->design.model_design;
  state->design.label_width = single_variable_label_width(design);
  // The level labels are built before the table that lists the levels, and only when the model has
  // CLASS variables.
  if (design->class_count > 0) {
    build_class_level_labels(state, state->ledger.step_pool);
    define_class_level_info_table(&state->ledger, &state->settings, &state->design, &state->output);
  }
  define_model_info_table(&state->settings, &state->design, &state->data, &state->inference, &state->output);
  define_nobs_table(&state->output);
  define_convergence_status_table(&state->fit, &state->output);
  // A program that reads the time leaves out the event summary even when it was asked for.
  if (state->settings.event_summary_mode != 0 && !state->settings.program_reads_time)
    define_event_summary_table(&state->settings, &state->output);
  if (state->settings.atrisk) define_risk_set_info_table(&state->settings, &state->design, &state->output);
  if (state->settings.simple) {
    // Width 0 means that no effect is a single numeric variable, so the table is left out. The
    // CLASS frequencies below do not depend on it and can still be defined.
    if (const int32_t width = simple_statistics_name_width(&state->design); width > 0)
      define_simple_statistics_table(&state->settings, &state->design, &state->output, width);
    if (state->design.class_used != nullptr)
      define_class_level_freq_table(&state->ledger, &state->settings, &state->design, &state->output);
  }
}

void define_score_residuals(StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output) {
  // Zero means success. A failure ends the step with the same message and code as the other output
  // data sets.
  if (define_score_residual_data_set(settings, design, data, output) == 0) return;
  host_write_message(kCatalogueProcedure, kMessageOutputDataSetNotCreated, "OUTSCORES=");
  end_step_after_discard(settings, kCodeStepMemory);
}

// Only writes notes: the EV and ZPH requests themselves are left as they are. A model without
// design columns is treated like NOFIT.
void note_analyses_without_fit(StepSettings* settings, DesignRoom* design) {
  if (!settings->nofit && design->model_design->column_count > 0) return;
  if (settings->ev_request != nullptr) host_write_message(kCatalogueProcedure, kMessageNoFitForAnalysis, "EV");
  if (settings->zph_request != nullptr) host_write_message(kCatalogueProcedure, kMessageNoFitForAnalysis, "ZPH");
}

void make_fit_rows(StepLedger* ledger, OutputSetup* output) {
  // The pool is told that this request may fail, so null has to be tested for here, before the row
  // is used.
  output->fit_statistics_row = static_cast<FitStatisticsRow*>(pool_alloc(ledger->step_pool, sizeof(FitStatisticsRow),
                                                                        kPoolMayFail));
  if (output->fit_statistics_row == nullptr) end_step_without_memory("the row of the fit statistics");
  auto* row = make_step_record<ResultRow>(ledger);
  // The row points at text buffers held in the output record, so a filler that changes those
  // buffers changes what the row shows.
  row->default_text = output->row_text;
  row->label_text = output->row_label_text;
  output->result_row = row;
}

// Counts continuous, CLASS and constructed members together: A*B has two members and meets a
// threshold of 2, while a lone variable does not.
bool some_effect_has_members(const DesignModel* design, int32_t members) {
  for (int32_t k = 0; k < design->effect_count; ++k) {
    const ModelEffect& e = design->effects[k];
    if (e.continuous_count + e.class_count + e.constructed_count >= members) return true;
  }
  return false;
}

void define_selection_tables(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                             OutputSetup* output) {
  // The same threshold as stepwise_selection in the bridge set-up: selections below it get neither
  // the summary row nor these tables.
  if (settings->selection < kSelectionForward) return;
  output->selection_summary_row = make_step_record<SelectionSummaryRow>(ledger);
  define_model_building_summary_table(settings, design, output);
  if (settings->details) {
    // Both flags are worked out by exclusion: forward only enters, backward only removes, and any
    // other selection that gets here does both.
    const bool enters = settings->selection != kSelectionBackward;
    const bool removes = settings->selection != kSelectionForward;
    if (enters) define_effects_to_enter_table(design, output);
    // The table of removal tests needs an effect with two or more members or the class_used array;
    // without either it is left out.
    if (removes && (some_effect_has_members(design->model_design, 2) || design->class_used != nullptr))
      define_effect_tests_table(settings, design, output, kEffectTestsRemove);
  }
  define_residual_chisq_table(fit, output);
}

// The limits can be asked for in the step's RISKLIMITS setting or in any single HAZARDRATIO
// statement, so the request list is searched when the setting does not ask for them.
bool profile_limits_asked(const StepSettings* settings) {
  if (settings->risklimits & kHazardRatioProfileLimits) return true;
  for (const HazardRatioRequest* r = settings->hazard_ratio_requests[0]; r != nullptr; r = r->next)
    if (r->limit_kinds & kHazardRatioProfileLimits) return true;
  return false;
}

// Profile-likelihood limits refit the model: the value-only evaluator, and
// the Newton evaluator that reads the step's risk-set records.
void prepare_profile_limits(ProcedureState* state, const OutputSetupCalls& calls) {
  if (!profile_limits_asked(&state->settings)) return;
  // The record is made only when some limits are asked for, so pl_problem must not be taken for
  // granted elsewhere.
  state->inference.pl_problem = make_step_record<ProfileLimitProblem>(&state->ledger);
  calls.select_loglik_value(state);
  // A null answer keeps the Newton evaluator already in the slot.
  if (LoglikNewtonFn newton = calls.newton_evaluator_for(&state->settings, &state->data))
    state->fit.loglik_newton = newton;
}

// One pass over the TEST statements settles a layout that they all share, so a single statement
// can change the tables for the whole step.
void define_test_tables(StepSettings* settings, OutputSetup* output) {
  // The second value is true only when the model and the robust bits are both set: masking a
  // robust-only request leaves one bit, which does not equal the pair.
  TestTableLayout layout{false, (settings->cov_kind & (kCovarianceModel | kCovarianceRobust)) ==
                                    (kCovarianceModel | kCovarianceRobust),
                         0};
  bool average = false;
  for (const TestRequest* t = settings->test_requests[0]; t != nullptr; t = t->next) {
    if (t->print || t->coefficients || t->average_kind != kTestAverageNone) layout.per_test = true;
    if (t->average_kind != kTestAverageNone) average = true;
    // A TEST without a label counts as kLeastTestLabelWidth, so one unlabeled TEST and one with a
    // label of 12 characters give max(8, 12) = 12.
    layout.label_width = std::max(layout.label_width,
                                  t->label_length > 0 ? static_cast<int32_t>(t->label_length) : kLeastTestLabelWidth);
  }
  // Kept in the output record so that later code can tell whether the per-test layout was chosen.
  output->test_detail_tables = layout.per_test ? 1 : 0;
  define_test_stmts_table(output, layout);
  if (average) define_test_average_table(output, layout);
}

// Reached only without BAYES and without NOPRINT. The order of the calls is the order in which the
// tables are defined.
void define_fit_tables(ProcedureState* state, const OutputSetupCalls& calls) {
  // NOFIT adds the global score table; it does not stop the definitions below.
  if (state->settings.nofit) define_global_score_table(&state->fit, &state->output);
  note_analyses_without_fit(&state->settings, &state->design);
  define_fit_statistics_table(&state->settings, &state->output);
  define_global_tests_table(&state->settings, &state->output);
  // Type 3 tests go with any selection except the score method, while the Type 1 table below needs
  // a step with no selection at all.
  if (state->settings.selection != kSelectionScore && state->settings.type3 != 0)
    define_effect_tests_table(&state->settings, &state->design, &state->output, kEffectTestsType3);
  define_parameter_estimates_table(&state->ledger, &state->settings, &state->design, &state->output);
  if (state->settings.selection == kSelectionNone && state->settings.type1)
    define_type1_table(&state->design, &state->output);
  define_selection_tables(&state->ledger, &state->settings, &state->design, &state->fit, &state->output);
  // This is more than a table definition: it may also replace the likelihood evaluators in the fit
  // state.
  prepare_profile_limits(state, calls);
  define_test_tables(&state->settings, &state->output);
}

void bind_bayes(ProcedureState* state, const OutputSetupCalls& calls) {
  // The binding has already reported its failure, so the step ends without another message, using
  // the completion code the ledger holds.
  if (calls.bind_bayes_inputs(state) != 0) end_step_after_discard(&state->settings, state->ledger.completion_code);
}

}  // namespace

// The caller must make sure that there is a ZPH request, since it is used here without a test.
// Each column is bound to the address of a buffer in the output record, so those buffers must be
// filled before a row is written.
void define_zph_test_object(StepSettings* settings, DesignRoom* design, OutputSetup* output) {
  ZphRequest* zph = settings->zph_request;
  HostObject* table = create_table_object(output, &zph->test_table, "zphTest", catalogue_label(kLabelZphTest));
  ColumnSpec transform{kColumnCharacter, "Transform", output->zph_transform_text};
  transform.label = catalogue_label(kLabelTransform);
  transform.width = kTransformWidth;
  add_table_column(table, transform);
  ColumnSpec predictor{kColumnCharacter, "Predictor", output->name_buffer};
  // A parameter name width of 5 becomes 8 and one of 20 stays 20, if the buffer is that large. The
  // upper bound keeps the column from being wider than the buffer behind it.
  predictor.width = std::clamp<int32_t>(design->parameter_name_width, kLeastPredictorWidth,
                                        static_cast<int32_t>(sizeof output->name_buffer));
  add_table_column(table, predictor);
  // The cells have fixed places: correlation 0, chi-square 1, its p-value 2, t value 3 and its
  // probability 4. Code that fills the row must use the same places.
  double* row = output->table_row_buffer;
  ColumnSpec correlation{kColumnNumeric, "Correlation", &row[0]};
  correlation.label = catalogue_label(kLabelCorrelation);
  add_table_column(table, correlation);
  add_table_column(table, ColumnSpec{kColumnNumeric, "ChiSquare", &row[1]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "pValue", &row[2]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "tValue", &row[3]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Probt", &row[4]});
  // Closes the column list, so it has to follow the last add_table_column call.
  end_table_columns(table);
}

// NOPRINT skips the printed tables and the check of the HAZARDRATIO statements, but not the score
// residuals, the result rows or the BAYES inputs.
void define_step_tables(ProcedureState* state, const OutputSetupCalls& calls) {
  if (!state->settings.noprint) {
    define_summary_tables(state);
    if (state->settings.hazard_ratio_requests[0] != nullptr) check_hazard_ratio_statements(state);
  }
  // The score residuals are an output data set, written under NOPRINT too.
  if (state->output.covs_value_block != nullptr)
    define_score_residuals(&state->settings, &state->design, &state->data, &state->output);
  // The rows exist whether or not their tables are defined, so that no
  // filler ever writes through a null row.
  make_fit_rows(&state->ledger, &state->output);
  // The BAYES branch is tested before NOPRINT, so its input data sets are bound even when nothing
  // is printed; the tables of the fit are then not defined here.
  if (state->settings.bayes != nullptr)
    bind_bayes(state, calls);
  else if (!state->settings.noprint)
    define_fit_tables(state, calls);
}
