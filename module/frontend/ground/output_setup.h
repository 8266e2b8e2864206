// The step's output: the output root and manager, every table definition
// and the fields their columns read, the output data sets and the rows
// written to them. Defined by the output set-up (frontend/statements) once
// per step; each subsystem fills the fields of the tables it computes.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct OutputSetup {
  void* outest_data;           // OUTEST=
  OutputDataSet* outest_output;  // its output object: the variables bound to `outest_row` and by position
  void* output_data;           // OUTPUT OUT=
  OutputDataSet* output_data_output;  // its output object: the input's variables and the statistics
  UtilityHandle output_file;
  void* baseline_data;         // BASELINE OUT=
  OutputDataSet* baseline_output;  // BASELINE OUT=: its output object
  CovsValueBlock* covs_value_block;
  double* table_row_buffer;    // max(censoring values, 20) doubles the summary tables bind to
  char* strata_key_buffer;
  double* statistic_row;
  OutestRow* outest_row;
  HostObject* output_root;
  HostObject* output_manager;
  HostObject* current_table;
  HostObject* model_info_table;
  HostObject* nobs_table;
  HostObject* convergence_table;
  HostObject* event_summary_table;     // CensoredSummary, or FailureSummary under EVENTCODE=
  HostObject* risk_set_info_table;
  HostObject* simple_statistics_table;
  HostObject* global_score_table;
  HostObject* fit_statistics_table;
  HostObject* global_tests_table;
  HostObject* type3_table;             // ModelANOVA
  HostObject* parameter_estimates_table;
  HostObject* type1_table;
  HostObject* selection_summary_table; // ModelBuildingSummary
  HostObject* effects_to_enter_table;
  HostObject* effects_to_remove_table;
  HostObject* residual_chisq_table;
  HostObject* test_stmts_table;
  HostObject* test_average_table;
  double* outest_values;               // the OUTEST= parameter values and OFFSET= slot (step pool)
  HostObject* baseline_plot_data;      // BaselinePhantom
  // What the baseline graphs name their curves by (set with the
  // BaselinePhantom definition): the stratum column (the single STRATA
  // variable's name, else "_Stratum_") and the covariate-set column.
  TextObject* stratum_column_name;
  TextObject* covset_id_name;
  TextObject* covset_id_label;
  int32_t covset_id_kind;              // 1 ROWID= variable, 2 the covariate values, 3 observation number
  // Under kind 2 with more than one covariate: the current set's values,
  // "name=value" blank-separated (kBaselineLabelLength characters, padded),
  // the plot data's column that names the set.
  char* covariates_values_text;
  double* plot_index;                  // stratum number, covariate-set number, observation number
  PlotDataField* baseline_plot_fields; // BaselinePhantom's columns in order
  int32_t baseline_plot_field_count;
  HostObject* reference_set_table;
  ClassLevelTableWork* class_level_tables;
  ResultRow* result_row;
  FitStatisticsRow* fit_statistics_row;
  SelectionSummaryRow* selection_summary_row;
  ReferenceCell* baseline_reference_row;  // OFFSET=, CLASS and numeric model variables
  uint8_t test_detail_tables;          // some TEST statement has PRINT, E or an average
  char ev_control_char;                // ExplainedVariation's control column
  char summary_control_char;           // the event summary's control column
  // ModelInfo's dynamic widths: of the value column and of the Label column,
  // each with the largest it may take.
  int32_t info_value_width;
  int32_t info_value_width_max;
  int32_t info_label_width;
  int32_t info_label_width_max;
  int32_t simple_name_width;           // SimpleStatistics' Variable column
  char summary_label[32];              // ModelInfo's Description; CLASS and variable names of the summaries
  char summary_value[256];             // ModelInfo's cValue; the SimpleStatistics label
  char summary_text[256];              // ModelInfo's Label
  char row_text[256];                  // a ResultRow's default text: effect name, test label
  char row_label_text[256];            // a ResultRow's label text
  char selection_entered_text[256];
  char selection_removed_text[256];
  char name_buffer[32];                // generated names; zphTest's Predictor
  char zph_transform_text[8];          // zphTest's Transform
};
