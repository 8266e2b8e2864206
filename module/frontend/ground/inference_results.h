// What the analyses after the fit compute: the survival curves' covariate
// sets and work, the tests' work, profile-likelihood limits and the
// post-fit and ROC bridges. Filled by inference/, survival/ and assess/.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct InferenceResults {
  char* row_id_value;           // its formatted value for the covariate set being read
  // COVARIATES=: the binding of its variables (the numbers through
  // `covariates_numbers`), the numeric model variables and the OFFSET=
  // value of the observation read, and its CLASS values formatted side by
  // side as the model's level texts are.
  VariableList* covariates_binding;
  DataSetNumbers* covariates_numbers;
  double* covariates_numeric_values;
  char* covariates_class_values;
  double covariates_group_value;
  // Without COVARIATES=: the model variables of BASELINE OUT= at a
  // stratum's reference values: the numeric variables, then the OFFSET=
  // value; each CLASS variable's raw value at its reference level (a number,
  // or text of the variable's length), null for a CLASS variable no effect
  // uses.
  double* baseline_reference_numbers;
  char** baseline_reference_classes;
  UtilityHandle baseline_curve_file;  // the cumulated event-time records of the group's strata
  EventTimeTable* event_time_table;
  CifResamplingWork* cif_work;
  double* profile_limit_work;  // profile-likelihood limits: 7p + 2, then p(p+1)/2 + p (Hessian, gradient)
  // The profile-likelihood searches (one per limit) of the run of searches
  // under way: those of its finished combinations, and all it will make.
  int32_t profile_searches;
  int32_t profile_search_total;
  TestWork* test_work;                 // the TEST statements' shared work (step pool)
  ProfileLimitProblem* pl_problem;     // with profile-likelihood limits; its vectors point into
                                       // `profile_limit_work` at each search
  int32_t joint_note_count;            // joint-test tables written in the step
  PostfitBridge* postfit_bridge;
  PostfitDataSums* postfit_data_sums;
  RocBridge* roc_bridge;
};
