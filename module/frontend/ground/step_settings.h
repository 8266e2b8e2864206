// What the step's statements ask for: the PROC, MODEL, BY, STRATA, ID, FREQ,
// WEIGHT, OUTPUT, BASELINE and analysis statements' options and request
// records, and the input data sets they name. Filled by the statement walk
// (frontend/statements) before any BY group runs; read by every later room.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct StepSettings {
  DataSetHandle* input_data;   // DATA=
  DataSetHandle* program_input;  // the input handle the programming statements use
  int32_t by_var_count;
  const int32_t* by_vars;      // data-set numbers of the BY variables (host-owned list)
  ContrastRequest* contrast_requests[2];      // head and tail, source order
  HazardRatioRequest* hazard_ratio_requests[2];
  TestRequest* test_requests[2];
  StrataVariable* strata_vars;
  int32_t strata_var_count;
  int32_t* strata_var_numbers;
  uint8_t strata_missing;      // STRATA / MISSING
  int32_t strata_raw_width;    // raw STRATA values, rounded up to 8
  int32_t strata_key_width;
  int32_t strata_fixed_width;  // 232
  int32_t interval_var_count;  // STRATA variables cut into intervals
  int32_t* interval_vars;      // their 0-based indices
  int32_t id_var_count;
  IdVariable* id_vars;
  int32_t id_value_bytes;
  int32_t has_freq;
  int32_t freq_var_number;
  VariableEntry* freq_var;
  uint8_t notruncate;
  int32_t has_weight;
  int32_t weight_var_number;
  VariableEntry* weight_var;
  uint8_t weight_normalize;
  int32_t has_offset;
  int32_t output_mode;         // 0 while no OUTPUT statement was processed
  uint8_t output_method;
  // ORDER=SORTED: OUT= lists each BY group's observations in the order of
  // the risk sets (stratum after stratum, each by descending time), not in
  // input order.
  uint8_t output_sorted;
  // What the OUTPUT statement asks for (its handler sets them).
  uint8_t out_stdxbeta;
  uint8_t out_atrisk;
  uint8_t out_survival_family;        // SURVIVAL=, LOGSURV=, LOGLOGS=, CIF=
  uint8_t out_cif;
  uint8_t out_residuals;              // RESMART=, RESDEV=
  uint8_t out_score_residuals;        // RESSCO=, RESSCH=
  uint8_t out_weighted_schoenfeld;    // WTRESSCH=
  uint8_t out_influence;              // DFBETA=, LD=, LMAX=
  void* baseline_covariates;
  double baseline_alpha;
  int32_t baseline_method;
  int32_t baseline_cltype;
  int32_t baseline_replications;
  int32_t baseline_seed;
  uint8_t baseline_flag_a;     // NOMEANS
  uint8_t baseline_flag_b;     // STRATAID=ON
  uint8_t baseline_flag_c;     // NORMAL_IS_ONE
  // The statistics BASELINE asks for, by family (BaselineFamilyBit).
  int32_t baseline_xbeta_family;
  int32_t baseline_survival_family;
  int32_t baseline_cumhaz_family;
  int32_t baseline_cmf_family;
  int32_t baseline_cif_family;
  int32_t by_covariates_check;  // the host's answer on the BY variables of COVARIATES=
  int32_t plot_group_var;       // GROUP= or _GROUP_: its number in COVARIATES=, 0 without
  int32_t row_id_kind;          // ID= (RowIdKind)
  int32_t row_id_var;           // its number in COVARIATES=
  int32_t row_id_width;         // its formatted width
  DirectAdjustmentRequest* diradj_request;
  ExplainedVariationRequest* ev_request;
  ZphRequest* zph_request;
  uint8_t time_input_kind;     // TimeInputKind
  int32_t has_censor_variable;
  int32_t censor_value_count;
  double* censor_values;
  uint8_t competing_risks;     // EVENTCODE= given
  uint8_t use_engine_bridge;   // EVENTCODE= asks for the alternative engine
  uint8_t exponential_censoring_weights;
  double event_code;
  uint8_t has_program_statements;
  uint8_t program_reads_time;
  uint8_t noprint;
  uint8_t covout;
  uint8_t simple;
  uint8_t risk_set_flag;       // MULTIPASS, and set under EVENTCODE=
  uint8_t cov_kind;            // CovarianceKind bits
  uint8_t atrisk;
  int32_t plot_request;        // PlotRequestBit
  double alpha;                // ALPHA=, 0.05
  int32_t graphics_state;      // 0 not asked, 1 on, -1 off
  uint8_t paged_default_sizes; // XCBMINOPT
  int32_t paged_size_class;    // XCBBCOUNT=, 1
  int32_t event_summary_mode;  // 0 NOSUMMARY, 1 BRIEFSUMMARY, 2 both tables
  uint8_t paired_record_option;  // FAST
  int32_t proc_int_setting;    // ESTIMATOR=: 1 the exponential censoring weights
  uint8_t proc_flag_b;         // XCBMINPAGE
  uint8_t proc_flag_d;         // PRINT_PLOTDATA
  uint8_t proc_flag_e;         // NOTINCORE
  double plot_time_low;        // TIMERANGE= of PLOTS=
  double plot_time_high;
  uint8_t plot_time_high_given;
  InestRecord* inest_record;
  int32_t class_format_width;  // TRUNCATE= of CLASS: the level width, -1 the format's
  int32_t nofit;
  int32_t itprint;
  int32_t covb;
  int32_t corrb;
  int32_t risklimits;
  int32_t details;
  int32_t sequential;
  int32_t stopres;
  int32_t criteria;            // 1 ABSFCONV, 2 GCONV, 4 FCONV, 8 XCONV
  int32_t ridging;
  int32_t halving_limit;
  int32_t ties;                // TiesMethod
  int32_t discrete_direct;
  int32_t firth;
  int32_t hierarchy;
  int32_t type1;
  int32_t type3;               // 1 LR, 2 SCORE, 4 WALD asked, 8 WALD default
  int32_t class_table_alternate;
  double singular;
  double absfconv;
  double xconv;
  double gconv;
  double fconv;
  double plconv;
  double ridgeinit;
  double slstay;
  double slentry;
  double risk_alpha;
  int32_t selection;           // SelectionMethod
  int32_t maxstep;
  int32_t include_count;
  int32_t start_count;
  int32_t stop_count;
  int32_t maxiter;
  int32_t maxiter_given;       // -1 when MAXITER= was not given
  int32_t best;
  int32_t output_statistic_count;
  int32_t baseline_statistic_count;
  StatisticRequest* output_statistics;
  StatisticRequest* baseline_statistics;
  BaselineTimeList* baseline_timelist;
  AssessRequest* assess_request;
  BayesSettings* bayes;
  RandomEffectSpec* random_spec;
  ProgramWorkspace program_workspace;
  int32_t program_setup_flag;
  int32_t program_error;       // nonzero: the workspace could not be made
  int32_t program_setup_word;
};
