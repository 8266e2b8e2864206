/*
 * Lays out the tables that report a fit by binding column names to the addresses of fields; no
 * result is computed here. Each definition creates a table object in its own slot of the output
 * set-up, adds the columns in the order they are to stand, and then closes the column list.
 * Several tables bind to the same result row, so one field carries different quantities:
 * chi_square is a Wald statistic in one table and a z score in another. Code that fills a row has
 * to follow these bindings. Settings and design decide which columns exist, so both must be
 * settled before the calls.
 */
#include "frontend/statements/fit_table_definitions.h"

#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"

namespace {

// Numbers handed to catalogue_label. Zero must stay unused here, because add_numeric and add_text
// take a label of 0 to mean that the column gets none. Columns with the same role have separate
// numbers per table, as with the degrees of freedom under 68, 144 and 253.
enum FitLabel : int32_t {
  kLabelChiSquare = 67,
  kLabelDf = 68,
  kLabelProbChiSquare = 69,
  kLabelCriterion = 121,
  kLabelWithoutCovariates = 122,
  kLabelWithCovariates = 123,
  kLabelFitStatistics = 124,
  kLabelGlobalScore = 127,
  kLabelResidualChiSq = 66,
  kLabelGlobalTests = 141,
  kLabelTest = 142,
  kLabelTestChiSq = 143,
  kLabelTestDf = 144,
  kLabelTestProb = 145,
  kLabelTestAverage = 165,
  kLabelConvergence = 248,
  kLabelTestStmtsDetailed = 249,
  kLabelTestLabel = 251,
  kLabelTestWald = 252,
  kLabelTestStmtsDf = 253,
  kLabelTestStmtsProb = 254,
  kLabelTestStmts = 255,
  kLabelCovType = 236,
  kLabelEffectsToRemove = 365,
  kLabelAnovaSelection = 406,
  kLabelType1 = 429,
  kLabelAnovaSingleColumns = 848,
  kLabelAnova = 849,
  kLabelStep = 221,
  kLabelNumberInModel = 225,
  kLabelScoreChiSq = 226,
  kLabelWaldChiSq = 227,
  kLabelSelectionProb = 228,
  kLabelModelBuilding = 231,
  kLabelEffectsToEnter = 367,
};

// Character widths for add_text, which limits them to kResultTextWidth; the two kLeast values are
// lower bounds applied by the callers before that.
constexpr int32_t kReasonWidth = 200;
constexpr int32_t kCriterionWidth = 8;
constexpr int32_t kDescriptionWidth = 22;
constexpr int32_t kTestNameWidth = 16;
constexpr int32_t kRobustTestNameWidth = 19;
constexpr int32_t kCovTypeWidth = 11;
constexpr int32_t kLeastSourceWidth = 20;
constexpr int32_t kLeastTestLabelWidth = 8;

// The column receives the address of the field, not its present value, so the row may still be
// blank when the table is defined. The field is a double for both kinds used with this helper,
// kColumnNumeric and kColumnDegrees.
void add_numeric(HostObject* table, const char* name, double* field, int32_t label = 0,
                 int32_t kind = kColumnNumeric) {
  ColumnSpec column{kind, name, field};
  if (label != 0) column.label = catalogue_label(label);
  add_table_column(table, column);
}

void add_text(HostObject* table, const char* name, char* field, int32_t width, int32_t label = 0) {
  ColumnSpec column{kColumnCharacter, name, field};
  // A width taken from the design can be 0 or very large. Clamping turns 0 into 1 and cuts a wide
  // one to kResultTextWidth, so the column keeps at least one character.
  column.width = std::clamp<int32_t>(width, 1, kResultTextWidth);
  if (label != 0) column.label = catalogue_label(label);
  add_table_column(table, column);
}

// Adds the effect's label as a column if the design has a positive label width. Otherwise the
// table has no Label column at all, rather than an empty one.
void add_label_column(DesignRoom* design, HostObject* table, char* field) {
  if (design->label_width > 0) add_text(table, "Label", field, design->label_width);
}

// The presence of a random specification is what switches several tables to their second set of
// columns.
bool frailty_model(const StepSettings* settings) { return settings->random_spec != nullptr; }

// Every model effect has one column and no CLASS member.
bool single_column_effects(const DesignRoom* design_room) {
  // The model design must exist by now, as it is read without a test. With no effects the loop
  // does not run and the answer is true.
  const DesignModel* design = design_room->model_design;
  for (int32_t e = 0; e < design->effect_count; ++e)
    if (design->effects[e].column_count != 1 || design->effects[e].class_count != 0) return false;
  return true;
}

// The single-column case is tested first and wins over selection: three effects of one column each
// give 848 even under forward selection. If one of them had two columns, the result would be 406
// with selection and 849 without. The comparison relies on the selection methods being numbered
// from kSelectionForward upwards.
int32_t anova_label(const StepSettings* settings, const DesignRoom* design) {
  if (single_column_effects(design)) return kLabelAnovaSingleColumns;
  return settings->selection >= kSelectionForward ? kLabelAnovaSelection : kLabelAnova;
}

// The chi-square tables: ChiSq, DF and ProbChiSq of one row.
void define_chisq_test_table(OutputSetup* output, HostObject** slot, const char* name, int32_t label,
                             double* chi_square, void* df, int32_t df_kind, double* p_value) {
  HostObject* table = create_table_object(output, slot, name, catalogue_label(label));
  add_numeric(table, "ChiSq", chi_square, kLabelChiSquare);
  // The degrees of freedom come as an untyped address, so df_kind has to match what it points at.
  // The global score passes kColumnInteger and the residual test kColumnDegrees.
  ColumnSpec degrees{df_kind, "DF", df};
  degrees.label = catalogue_label(kLabelDf);
  add_table_column(table, degrees);
  add_numeric(table, "ProbChiSq", p_value, kLabelProbChiSquare);
  end_table_columns(table);
}

// Shared by both TEST tables so that their leading columns agree. A label width of 5 is raised to
// 8 here, while 30 passes unchanged to the limit in add_text.
void add_test_label_columns(OutputSetup* output, HostObject* table, const TestTableLayout& layout) {
  ResultRow* row = output->result_row;
  if (!layout.per_test)
    add_text(table, "Label", row->default_text, std::max(layout.label_width, kLeastTestLabelWidth), kLabelTestLabel);
  if (layout.both_covariances) add_text(table, "CovType", row->covariance_type, kCovTypeWidth, kLabelCovType);
}

}  // namespace

// Both columns are bound to the fit state itself instead of a shared row, so they show what it
// holds when the row is written.
void define_convergence_status_table(FitState* fit, OutputSetup* output) {
  HostObject* table =
      create_table_object(output, &output->convergence_table, "ConvergenceStatus", catalogue_label(kLabelConvergence));
  add_text(table, "Reason", fit->convergence_reason, kReasonWidth);
  add_table_column(table, ColumnSpec{kColumnInteger, "Status", &fit->fit_status});
  end_table_columns(table);
}

void define_fit_statistics_table(StepSettings* settings, OutputSetup* output) {
  FitStatisticsRow* row = output->fit_statistics_row;
  HostObject* table =
      create_table_object(output, &output->fit_statistics_table, "FitStatistics", catalogue_label(kLabelFitStatistics));
  // With a random specification there is no column for the fit without covariates, and Value takes
  // the with_covariates field. The row's text field serves as Description or Criterion, with
  // different widths.
  if (frailty_model(settings)) {
    add_text(table, "Description", row->text, kDescriptionWidth);
    add_numeric(table, "Value", &row->with_covariates);
  } else {
    add_text(table, "Criterion", row->text, kCriterionWidth, kLabelCriterion);
    add_numeric(table, "WithoutCovariates", &row->without_covariates, kLabelWithoutCovariates);
    add_numeric(table, "WithCovariates", &row->with_covariates, kLabelWithCovariates);
  }
  end_table_columns(table);
}

void define_global_tests_table(StepSettings* settings, OutputSetup* output) {
  FitStatisticsRow* row = output->fit_statistics_row;
  HostObject* table =
      create_table_object(output, &output->global_tests_table, "GlobalTests", catalogue_label(kLabelGlobalTests));
  // cov_kind is a set of bits, so the robust bit is tested by mask and may be combined with
  // others. It widens the test name from 16 to 19 characters.
  const bool robust = (settings->cov_kind & kCovarianceRobust) != 0;
  add_text(table, "Test", row->text, robust ? kRobustTestNameWidth : kTestNameWidth, kLabelTest);
  add_numeric(table, "ChiSq", &row->chi_square, kLabelTestChiSq);
  // The two branches read different fields: df2 must be filled for a frailty model, and df
  // otherwise.
  if (frailty_model(settings))
    add_numeric(table, "DF2", &row->df2);
  else
    add_numeric(table, "DF", &row->df, kLabelTestDf, kColumnDegrees);
  add_numeric(table, "ProbChiSq", &row->p_value, kLabelTestProb);
  end_table_columns(table);
}

void define_global_score_table(FitState* fit, OutputSetup* output) {
  define_chisq_test_table(output, &output->global_score_table, "GlobalScore", kLabelGlobalScore, &fit->global_score,
                          &fit->global_score_df, kColumnInteger, &fit->global_score_p);
}

void define_residual_chisq_table(FitState* fit, OutputSetup* output) {
  // The columns point into the selection work record, so that record has to be allocated before
  // this call.
  ChiSquareRow& row = fit->selection_work->residual;
  define_chisq_test_table(output, &output->residual_chisq_table, "ResidualChiSq", kLabelResidualChiSq, &row.chi_square,
                          &row.df, kColumnDegrees, &row.p_value);
}

// One function serves two tables: the mode picks the slot, the name, the title and the set of
// tests, and the column code below is common to both.
void define_effect_tests_table(StepSettings* settings, DesignRoom* design, OutputSetup* output, EffectTestsMode mode) {
  ResultRow* row = output->result_row;
  const bool type3 = mode == kEffectTestsType3;
  HostObject* table = type3 ? create_table_object(output, &output->type3_table, "ModelANOVA",
                                                  catalogue_label(anova_label(settings, design)), 1)
                            : create_table_object(output, &output->effects_to_remove_table, "EffectsToRemove",
                                                  catalogue_label(kLabelEffectsToRemove), 0);
  // For EffectsToRemove the set is fixed to Wald, so the likelihood ratio and score blocks below
  // are skipped whatever the TYPE3 settings say.
  const int32_t kinds = type3 ? settings->type3 : kTestWaldAsked;
  add_text(table, "Effect", row->default_text, design->effect_name_width);
  if (kinds & kTestLikelihoodRatio) {
    // The row's pointer is set to the same buffer the columns are bound to, so values stored
    // through lr_statistics land where the table reads them.
    row->lr_statistics = output->table_row_buffer;
    add_numeric(table, "LRDF", &row->lr_statistics[kTripleDegrees]);
    add_numeric(table, "LRChiSq", &row->lr_statistics[kTripleChiSquare]);
    add_numeric(table, "ProbLRChiSq", &row->lr_statistics[kTripleProbability]);
  }
  if (kinds & kTestScore) {
    // The score triple starts at element 3, behind the likelihood ratio triple in elements 0 to 2.
    // It keeps that place when no likelihood ratio test is asked for.
    row->score_statistics = output->table_row_buffer + 3;
    add_numeric(table, "ScoreDF", &row->score_statistics[kTripleDegrees]);
    add_numeric(table, "ScoreChiSq", &row->score_statistics[kTripleChiSquare]);
    add_numeric(table, "ProbScoreChiSq", &row->score_statistics[kTripleProbability]);
  }
  // Wald columns appear when asked for or set by default, and also when neither other test is
  // chosen. A set of 0 therefore still gives a table with statistics, while likelihood ratio alone
  // leaves them out.
  if ((kinds & (kTestWaldAsked | kTestWaldDefault)) != 0 || (kinds & (kTestLikelihoodRatio | kTestScore)) == 0) {
    add_numeric(table, "DF", &row->df);
    add_numeric(table, "WaldChiSq", &row->chi_square);
    add_numeric(table, "ProbChiSq", &row->p_value);
    if (type3 && frailty_model(settings)) {
      // The second pair of frailty columns borrows the estimate and std_error fields, which have
      // no other use in this table.
      add_numeric(table, "DF2", &row->estimate);
      add_numeric(table, "ProbChiSq2", &row->std_error);
    }
  }
  add_label_column(design, table, row->label_text);
  end_table_columns(table);
}

void define_type1_table(DesignRoom* design, OutputSetup* output) {
  ResultRow* row = output->result_row;
  HostObject* table = create_table_object(output, &output->type1_table, "Type1", catalogue_label(kLabelType1));
  // The source column is at least 20 wide: names of 12 characters give 20, names of 32 give 32.
  // The statistics below reuse the common row, with estimate holding Neg2LogLike.
  add_text(table, "Source", row->default_text, std::max(kLeastSourceWidth, design->effect_name_width));
  add_numeric(table, "Neg2LogLike", &row->estimate);
  add_numeric(table, "DF", &row->df);
  add_numeric(table, "LRChiSq", &row->chi_square);
  add_numeric(table, "ProbChiSq", &row->p_value);
  end_table_columns(table);
}

void define_model_building_summary_table(StepSettings* settings, DesignRoom* design, OutputSetup* output) {
  SelectionSummaryRow* row = output->selection_summary_row;
  // Stepwise selection sets both flags and so gets both effect columns and both chi-squares.
  // Forward selection yields Step, EffectEntered, DF, NumberInModel, ScoreChiSq and ProbChiSq,
  // plus Label if there is one.
  const bool enters = settings->selection == kSelectionForward || settings->selection == kSelectionStepwise;
  const bool removes = settings->selection == kSelectionBackward || settings->selection == kSelectionStepwise;
  HostObject* table = create_table_object(output, &output->selection_summary_table, "ModelBuildingSummary",
                                          catalogue_label(kLabelModelBuilding));
  add_numeric(table, "Step", &row->step, kLabelStep);
  if (enters) add_text(table, "EffectEntered", output->selection_entered_text, design->effect_name_width);
  if (removes) add_text(table, "EffectRemoved", output->selection_removed_text, design->effect_name_width);
  add_table_column(table, ColumnSpec{kColumnInteger, "DF", &row->df});
  add_numeric(table, "NumberInModel", &row->number_in_model, kLabelNumberInModel);
  if (enters) add_numeric(table, "ScoreChiSq", &row->score_chi_square, kLabelScoreChiSq);
  if (removes) add_numeric(table, "WaldChiSq", &row->wald_chi_square, kLabelWaldChiSq);
  add_numeric(table, "ProbChiSq", &row->p_value, kLabelSelectionProb);
  add_label_column(design, table, output->row_label_text);
  end_table_columns(table);
}

// Uses the same row and fields as the Wald columns of the effect tests, but here chi_square is
// published as the score statistic.
void define_effects_to_enter_table(DesignRoom* design, OutputSetup* output) {
  ResultRow* row = output->result_row;
  HostObject* table = create_table_object(output, &output->effects_to_enter_table, "EffectsToEnter",
                                          catalogue_label(kLabelEffectsToEnter));
  add_text(table, "Effect", row->default_text, design->effect_name_width);
  add_numeric(table, "DF", &row->df);
  add_numeric(table, "ScoreChiSq", &row->chi_square);
  add_numeric(table, "ProbChiSq", &row->p_value);
  add_label_column(design, table, row->label_text);
  end_table_columns(table);
}

void define_test_stmts_table(OutputSetup* output, const TestTableLayout& layout) {
  ResultRow* row = output->result_row;
  HostObject* table = create_table_object(output, &output->test_stmts_table, "TestStmts",
                                          catalogue_label(layout.per_test ? kLabelTestStmtsDetailed : kLabelTestStmts));
  // The status field is passed by the address of one character, so the width has to stay 1.
  add_text(table, "Status", &row->status, 1);
  add_test_label_columns(output, table, layout);
  add_numeric(table, "WaldChiSq", &row->chi_square, kLabelTestWald);
  add_numeric(table, "DF", &row->df, kLabelTestStmtsDf);
  add_numeric(table, "ProbChiSq", &row->p_value, kLabelTestStmtsProb);
  end_table_columns(table);
}

void define_test_average_table(OutputSetup* output, const TestTableLayout& layout) {
  ResultRow* row = output->result_row;
  HostObject* table =
      create_table_object(output, &output->test_average_table, "TestAverage", catalogue_label(kLabelTestAverage));
  add_test_label_columns(output, table, layout);
  add_numeric(table, "Estimate", &row->estimate);
  add_numeric(table, "StdErr", &row->std_error);
  // The z score travels in the chi_square field, so code filling this table must store the z value
  // there and its probability in p_value.
  add_numeric(table, "zScore", &row->chi_square);
  add_numeric(table, "Probz", &row->p_value);
  end_table_columns(table);
}
