// The definitions of the tables that report a fit: convergence, fit
// statistics, global tests, parameter estimates, effect tests, Type 1,
// selection summaries and details, and the TEST statements' tables. The
// output set-up makes them once per step; the fitting and inference
// subsystems fill their rows.
//
// Rows: FitStatistics and GlobalTests read `fit_statistics_row`; the
// parameter estimates, effect tests, Type 1, EffectsToEnter and the TEST
// tables read `result_row`; ModelBuildingSummary reads
// `selection_summary_row` with the state's selection texts; GlobalScore
// reads `global_score`, `global_score_df` and `global_score_p`, and
// ResidualChiSq the residual row of `selection_work`.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

void define_convergence_status_table(FitState* fit, OutputSetup* output);
void define_fit_statistics_table(StepSettings* settings, OutputSetup* output);
void define_global_tests_table(StepSettings* settings, OutputSetup* output);
void define_global_score_table(FitState* fit, OutputSetup* output);
void define_residual_chisq_table(FitState* fit, OutputSetup* output);
void define_parameter_estimates_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      OutputSetup* output);

enum EffectTestsMode : int32_t {
  kEffectTestsRemove = 0,    // EffectsToRemove: Wald tests of the selection details
  kEffectTestsType3 = 1,     // ModelANOVA
};
void define_effect_tests_table(StepSettings* settings, DesignRoom* design, OutputSetup* output, EffectTestsMode mode);
void define_type1_table(DesignRoom* design, OutputSetup* output);
void define_model_building_summary_table(StepSettings* settings, DesignRoom* design, OutputSetup* output);
void define_effects_to_enter_table(DesignRoom* design, OutputSetup* output);

// The TEST tables. `per_test`: some TEST statement prints its details (the
// Label column is then left out); `both_covariances`: model-based and
// sandwich results are both reported; `label_width`: the Label column.
struct TestTableLayout {
  bool per_test;
  bool both_covariances;
  int32_t label_width;
};
void define_test_stmts_table(OutputSetup* output, const TestTableLayout& layout);
void define_test_average_table(OutputSetup* output, const TestTableLayout& layout);
