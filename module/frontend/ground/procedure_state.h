// The one record of a step. The step driver zeroes it on its own stack at
// step start and passes its address to every routine of the step (first
// argument by convention); the host's step context holds the same address so
// that the parser callbacks and the termination handler find it. Nothing of
// a step lives in module globals.
//
// Rules of the record:
// - It starts all-zero: every flag off, every count 0, every pointer null
//   and every handle 0 until a filler sets it.
// - Pointers point into the step pools (`step_pool`, `work_pool`: live until
//   the step ends), the BY-group pool (`group_pool`: live until the group
//   ends), host-owned objects, or the record itself.
// - At each group end the driver destroys `group_pool` and clears the three
//   pointers into it that the next group does not set again: the design
//   context's design, `selection_steps` and `robust_covariance`.
// - The record owns nothing that outlives the step; the module never frees
//   anything in it field by field.
//
// Each subsystem adds the fields it fills under its own names, in the group
// where the filler belongs.
#pragma once

#include <cstdint>

#include "design/description/design_copies.h"
#include "design/levels/design_context.h"
#include "host/progress_clock.h"
#include "host_object.h"
#include "host_pool.h"
#include "utility_file.h"

struct TextObject;
struct TreeNode;

struct DataSetHandle;
struct DataSetNumbers;
struct OutputDataSet;
struct GrammarDescriptor;
struct ModelVariableList;
struct StatementNode;
struct VariableEntry;
struct VariableList;
struct PostfitBridge;
struct RocBridge;
struct EngineBridge;
struct OptimizerHandle;
struct StrataVariable;
struct StratumNode;
struct TestRequest;
struct ContrastRequest;
struct HazardRatioRequest;
struct AssessRequest;
struct ExplainedVariationRequest;
struct ZphRequest;
struct DirectAdjustmentRequest;
struct EventTimeTable;
struct CifResamplingWork;
struct CompetingRisksWork;
struct FrailtyWork;
struct ObservationAccess;
struct FrailtySamplerRun;
struct BayesSettings;
struct RandomEffectSpec;
struct IterationHistory;
struct StatisticRequest;
struct BaselineTimeList;
struct OutestRow;
struct ParameterSubset;
struct PostfitDataSums;
struct RiskSetBlockFile;
struct SelectionStep;
struct SelectionStepWork;
struct Type1Work;
struct FitWorkers;
struct SubsetWork;
struct EffectList;
struct ResultRow;
struct FitStatisticsRow;
struct SelectionSummaryRow;
struct SelectionWork;
struct ProfileLimitProblem;
struct ClassLevelLabels;
struct ClassLevelTableWork;
struct ReferenceCell;
struct PlotDataField;
struct ProcedureState;
struct HypothesisRequest;
struct TestWork;

// The likelihood evaluators' callback types; the evaluator families fill
// the slots below and the fits reach the likelihood only through them.
// Newton: writes log_likelihood and the bordered derivative block.
using LoglikNewtonFn = void (*)(ProcedureState* state, double* coefficients);
// Value only: writes log_likelihood; the integer is not read.
using LoglikValueFn = void (*)(ProcedureState* state, double* coefficients, int32_t unused);
// Derivatives over the parameter subset named in the state (gradient and
// packed Hessian may be null); the random form's point is the fixed effects
// followed by the random effects.
using LoglikSubsetFn = int32_t (*)(ProcedureState* state, double* point, double* value, double* gradient,
                                   double* hessian);
using LoglikRandomFn = LoglikSubsetFn;

// The programming-statement workspace: an area the host fills and reads;
// the module stores the grammar's descriptor in it.
struct ProgramWorkspace {
  uint8_t host_area[248];
  const GrammarDescriptor* grammar;
};

// The numeric model variables that the programming statements do not
// assign: each is read from the input data set into its double (the
// `model_value_addresses` entry of the variable points at it).
struct ProgramDataValues {
  int32_t count;
  const VariableRef** variables;  // the design's continuous records
  double* values;
};

// Covariance kinds (`cov_kind` bits).
enum CovarianceKind : uint8_t {
  kCovarianceModel = 1,
  kCovarianceRobust = 2,
  kCovarianceAggregated = 4,
};

// Plot request bits (`plot_request`).
enum PlotRequestBit : int32_t {
  kPlotNone = 0x1,
  kPlotPointwiseLimits = 0x2,
  kPlotOverlayByGroup = 0x4,
  kPlotOverlayByRow = 0x8,
  kPlotOverlayByStratum = 0x10,
  kPlotOverlayIndividual = 0x20,
  kPlotSurvival = 0x40,
  kPlotCumulativeHazard = 0x80,
  kPlotMeanFunction = 0x100,
  kPlotHpdLimits = 0x200,
  kPlotCumulativeIncidence = 0x400,
  kPlotNoOverlay = 0x800,
  kPlotOverlayWithoutValue = 0x1000,
};
// The bits whose presence makes the collected PLOTS= bits count.
inline constexpr int32_t kPlotCurveBits =
    kPlotSurvival | kPlotCumulativeHazard | kPlotMeanFunction | kPlotHpdLimits | kPlotCumulativeIncidence;

// TIES= codes.
enum TiesMethod : int32_t {
  kTiesBreslow = 1,
  kTiesEfron = 2,
  kTiesDiscrete = 3,
  kTiesExact = 4,
};

// The TIES= keyword of a code.
inline const char* ties_method_name(int32_t ties) {
  switch (ties) {
    case kTiesEfron: return "EFRON";
    case kTiesDiscrete: return "DISCRETE";
    case kTiesExact: return "EXACT";
    default: return "BRESLOW";
  }
}

// SELECTION= codes.
enum SelectionMethod : int32_t {
  kSelectionNone = 0,
  kSelectionScore = 1,
  kSelectionForward = 2,
  kSelectionBackward = 3,
  kSelectionStepwise = 4,
};

// The status of a fit (`fit_status`), as ConvergenceStatus and OUTEST=
// show it.
enum FitStatus : int32_t {
  kFitConverged = 0,
  kFitNotConverged = 2,  // also a group where no fit could be made
};

// Time input kinds (`time_input_kind`).
enum TimeInputKind : uint8_t {
  kTimeSingle = 0,
  kTimeStartStop = 1,
  kTimeEntryTime = 2,
};

// The INEST= record: its first word is the data set; the binding puts each
// parameter's variable at its place in `initial_vector`, through `numbers`.
struct InestRecord {
  DataSetHandle* data_set;
  VariableList* binding;
  void* reserved;
  DataSetNumbers* numbers;
};

// The OUTSCORES= record of COVS: its first word is the data set, its
// second the output object the output set-up defines on it.
struct CovsValueBlock {
  void* data_set;
  OutputDataSet* output;
  void* reserved;
};

// The free parameters of a restricted refit: a count and their indices
// (ascending design columns), the full model's log likelihood the
// likelihood-ratio statistics compare with, and the constraint rows of a
// constrained refit (r rows of one coefficient per design column). Made
// empty by the statements that need restricted refits; the refits fill it.
struct ParameterSubset {
  int32_t count;
  int32_t* indices;
  double full_log_likelihood;
  const double* constraint_rows;
};

// The name of one model effect as the fit's tables show it.
struct EffectName {
  int32_t length;
  const char* text;
};

// One ID variable: the host's entry and a word, both filled by the output
// set-up, with the variable's number between them.
struct IdVariable {
  VariableEntry* variable;
  int32_t number;
  int32_t word;
};

struct ProcedureState {
  // ---- Header and step bookkeeping
  int32_t paired_records;      // 1: each counting-process observation gives two risk-set records
  int32_t completion_code;     // running maximum of the codes raised in the step
  int32_t max_name_length;     // the host's longest variable name
  uint8_t firth_suspended;     // 1 while the null model is evaluated under FIRTH
  uint8_t terminated;          // 1 once the termination handler has run

  // ---- Model description
  DesignContext model;
  // The MODEL statement's design over the whole input; with BY variables a
  // second record follows it, the untouched copy each BY group starts from.
  DesignModel* model_design;
  // Per design column of the model design: its parameter name and label.
  ColumnNameRef* parameter_names;
  ColumnNameRef* parameter_labels;
  int32_t parameter_name_width;
  int32_t parameter_label_width;
  char* class_value_buffer;    // formatted CLASS values side by side
  uint8_t* class_used;         // one byte per CLASS variable used by an effect
  uint8_t* constructed_used;   // one byte per constructed effect used by an effect
  ClassLevelLabels* class_level_labels;  // per CLASS variable, as its parameterisation shows its levels
  int32_t label_width;
  uint8_t glm_coding;          // 1: less-than-full-rank coding
  ModelVariableList* model_variable_list;
  DataSetHandle* input_data;   // DATA=
  DataSetHandle* program_input;  // the input handle the programming statements use
  void* outest_data;           // OUTEST=
  OutputDataSet* outest_output;  // its output object: the variables bound to `outest_row` and by position

  // ---- Statement requests
  int32_t by_group_number;     // current BY group, from 1
  int32_t by_var_count;
  const int32_t* by_vars;      // data-set numbers of the BY variables (host-owned list)
  ContrastRequest* contrast_requests[2];      // head and tail, source order
  HazardRatioRequest* hazard_ratio_requests[2];
  TestRequest* test_requests[2];
  StrataVariable* strata_vars;
  StratumNode* strata_list;    // strata of the current BY group (group pool)
  int32_t strata_var_count;
  int32_t* strata_var_numbers;
  uint8_t strata_missing;      // STRATA / MISSING
  int32_t strata_raw_width;    // raw STRATA values, rounded up to 8
  int32_t strata_key_width;
  int32_t strata_fixed_width;  // 232
  int32_t interval_var_count;  // STRATA variables cut into intervals
  int32_t* interval_vars;      // their 0-based indices
  double* strata_value_area;   // raw STRATA values of the current observation
  int32_t strata_value_bytes;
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
  void* output_data;           // OUTPUT OUT=
  OutputDataSet* output_data_output;  // its output object: the input's variables and the statistics
  UtilityHandle output_file;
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
  void* baseline_data;         // BASELINE OUT=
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
  int32_t row_id_kind;          // ID=: 0 none, 1 a COVARIATES= variable, 3 _OBS_
  int32_t row_id_var;           // its number in COVARIATES=
  int32_t row_id_width;         // its formatted width
  char* row_id_value;           // its formatted value for the covariate set being read
  OutputDataSet* baseline_output;  // BASELINE OUT=: its output object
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
  DirectAdjustmentRequest* diradj_request;
  ExplainedVariationRequest* ev_request;
  EventTimeTable* event_time_table;
  ZphRequest* zph_request;
  CifResamplingWork* cif_work;
  uint8_t time_input_kind;     // TimeInputKind
  int32_t has_censor_variable;
  int32_t censor_value_count;
  double* censor_values;
  uint8_t competing_risks;     // EVENTCODE= given
  uint8_t use_engine_bridge;   // EVENTCODE= asks for the alternative engine
  uint8_t exponential_censoring_weights;
  double event_code;
  // The BY group's distinct competing values: the tree the data preparation
  // collects them in, then the ascending list the tables show.
  TreeNode* competing_values;
  double* competing_value_list;
  int32_t competing_value_count;
  // After an EVENTCODE= fit: the model-based covariance, kept beside the
  // robust one in `covariance`, and whether the robust one failed its
  // positive-semidefinite check (then its limits are not formed).
  double* model_covariance;
  uint8_t cr_variance_unusable;
  CompetingRisksWork* competing_work;  // the likelihood's work (group pool)
  int32_t param_count;         // parameters of the current group

  // ---- Programming statements, bound by bind_program_variables. Before a
  // run the data preparation stores the observation's values of the
  // variables `program_var_numbers` names: the first `program_numeric_count`
  // at `program_numeric_addresses` (the statements' numeric inputs, then the
  // model variables read from the data set), the next `program_char_count`
  // (texts of `program_char_lengths` bytes) at `program_char_addresses`;
  // and the time at `time_value_address` when the statements read it. After
  // the run numeric model variable j of the design has its value at
  // `model_value_addresses`[j].
  uint8_t has_program_statements;
  uint8_t program_reads_time;
  double* time_value_address;
  ProgramDataValues* data_value_block;
  int32_t program_numeric_count;
  int32_t program_char_count;
  int32_t program_char_words;
  int16_t* program_char_lengths;
  int32_t* program_var_numbers;
  double** program_numeric_addresses;
  double** model_value_addresses;
  char** program_char_addresses;

  // ---- Fit work arrays and results
  double* beta;                // current, previous and step coefficients (3p)
  double null_log_likelihood;
  double log_likelihood;
  double* derivative_block;    // bordered information and score, plus p diagonal
  double* null_derivative_block;
  LoglikValueFn loglik_value;
  LoglikNewtonFn loglik_newton;
  double global_score;         // chi-square
  int32_t global_score_df;     // also the fitted model's parameter count
  double global_score_p;
  char* sweep_status;          // 2p + 2 characters
  double* covariance;          // packed inverse information
  double* robust_covariance;   // packed robust covariance (group pool)
  // The Newton-Raphson fit's own work and results. The data preparation
  // allocates the arrays per BY group from the group pool (p = param_count,
  // W = p(p+1)/2); the fit allocates start_sweep_status, swept_index_list
  // and refit_eligibility itself.
  double* newton_work_block;      // W + 2p + 1: the copy of the bordered block the sweeps act on;
                                  // after a fit its swept block is the covariance
  char* start_sweep_status;       // p + 1: '1' for the pivots swept in the start block, the
                                  // parameters the fit estimates
  int32_t* swept_index_list;      // the indices marked '1' in start_sweep_status, ascending
  char* refit_eligibility;        // p + 1: the eligibility of a fit made again without the
                                  // parameters its estimates could not support
  int32_t swept_count;            // pivots swept by the final sweep of the fit
  // The general form of the estimable functions at the start vector (the
  // start-vector check, per BY group): the Type 3 rows and the
  // estimability of contrasts start from it.
  HypothesisRequest* hypothesis_request;
  double* risk_set_sums;          // W + p + 1: the evaluators' risk-set sums S2, S1, S0
  double* auxiliary_risk_sums;    // W + 2p + 1: the same sums over the open tied group (EFRON)
                                  // or weighted by one covariate (FIRTH)
  double* host_sweep_work;        // p + 1: work of the one-pivot sweeps
  // The threads that share a large stratum's evaluation (step pool, opened
  // at first use, closed at the step's end).
  FitWorkers* fit_workers;
  double* firth_info_derivative;  // W + p + 1 (FIRTH): the derivative of the information
                                  // (EXACT: the covariance of a tied group's risk set)
  double* firth_member_block;     // 2W + 2p + 1 (FIRTH): the derivative block of the FIRTH
  char* firth_member_status;      // p + 1: and its pivot marks, the members' own (value, subset)
  double* beta_with_offset;       // p + 1 with OFFSET=: 1.0 followed by the coefficients
  double null_loglik_unpenalized; // FIRTH: the null model's log likelihood before the penalty
  double exact_tolerance;         // accuracy of the EXACT method's quadrature
  uint8_t evaluation_failed;      // 1 once a likelihood evaluation of the BY group failed
  uint8_t risk_sum_warnings;      // the risk-sum precision warnings written in the step (risk_sum_warnings.cpp)
  char convergence_reason[256];   // the Reason column of ConvergenceStatus

  // ---- PROC options and the blocked-file records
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
  RiskSetBlockFile* risk_block_file;
  RiskSetBlockFile* cr_block_file;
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
  CovsValueBlock* covs_value_block;
  int32_t class_format_width;  // TRUNCATE= of CLASS: the level width, -1 the format's

  // ---- MODEL statement options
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
  // Work of the fit made with the MODEL statement: the event sums and the
  // centring of the covariates (p + 1 doubles each), the Type 1 sequence,
  // the effect names of the fit's tables and the effect containment of the
  // selection (two lists per effect: those it contains, then those that
  // contain it).
  double* event_row_sum;
  double* centering_vector;
  Type1Work* type1_work;
  EffectName* effect_names;
  int32_t effect_name_width;
  EffectList* containment;

  // ---- Fit control, pools and per-group files
  double* initial_vector;
  double* initial_values;       // MODEL INITIAL=, in parameter order (step pool), or null
  int32_t initial_value_count;
  int32_t fit_status;           // FitStatus of the group's fit
  HostPool* step_pool;
  HostPool* group_pool;
  HostPool* work_pool;
  int32_t group_note_count;
  IterationHistory* iteration_history;
  // The per-group utility files (made by the output set-up, emptied at
  // each group end); what each holds is said with the data preparation's
  // records.
  UtilityHandle raw_obs_file;
  UtilityHandle scratch_file;
  UtilityHandle sorted_obs_file;
  UtilityHandle risk_record_file;
  UtilityHandle tied_group_file;
  UtilityHandle at_risk_file;
  UtilityHandle stratum_summary_file;  // only with SIMPLE and STRATA
  UtilityHandle robust_information_file;  // COVS: the work file of the robust covariance
  // The observation record bound to the input data set: every read fills
  // its slots (the layout fields below say where each value sits).
  double* observation_record;
  VariableList* input_binding;         // the variable list that fills it
  int32_t work_slots;
  int32_t model_value_count;
  int32_t design_width;
  int32_t time_slot;
  int32_t time_count;
  int32_t lead_columns;
  // The RANDOM variable's level is a lead value of the observation record
  // and of every risk-set record (a RANDOM statement): the layout of the
  // records, whatever the frailty fit's start check makes of random_spec.
  uint8_t random_level_stored;
  int32_t record_bytes;
  int32_t observation_record_bytes;
  double* table_row_buffer;    // max(censoring values, 20) doubles the summary tables bind to
  char* strata_key_buffer;

  // ---- Data preparation of the current BY group: the counts the data
  // summaries print, the record layout and the work of the fit, all set
  // again by every group's preparation (arrays from the group pool).
  int32_t obs_read_total;      // observations read
  double obs_freq_total;       // FREQ sum of those read (FREQ above 0; 1 each without FREQ)
  int32_t obs_skipped_strata;  // observations skipped for a missing STRATA value
  int32_t strata_number;       // strata passed
  double freq_total;           // sums over the strata passed of freq_sum,
  double event_freq_total;     // event_freq (the weighted event total, the n of SBC)
  double missing_event_freq_total;  // and missing_event_freq
  int32_t max_group_count;     // the largest group_count of a stratum
  int64_t max_tied_events;     // the largest tied group: events, under DISCRETE their FREQ sum
  int32_t design_value_count;  // p, as param_count
  int32_t vector_bytes;        // 8p
  int32_t packed_count;        // W = p(p+1)/2
  int32_t packed_bytes;        // 8W
  double weight_factor;        // the last stratum's WEIGHT rescaling factor
  // The group's records in memory: all of them when they fit, else one
  // stratum's when the largest fits. The block holds the bytes of
  // risk_record_file from block_offset on (block_bytes of them, 0 before the
  // first read); the records are not written again while the group lasts,
  // so strata read once are handed out from the block by every later pass.
  void* stratum_block;
  uint8_t block_in_memory;
  // 1 when the group's risk sets, written out per event time, would not fit
  // the room for work files: they are read again at every event time, as
  // under MULTIPASS (risk_set_layout_choice.h).
  uint8_t risk_sets_reread;
  int32_t stratum_block_bytes;
  double block_offset;
  int32_t block_bytes;
  // The design row of the observation at hand: 1.0, then the p values.
  double* design_row_buffer;
  // Statistics of the stratum being passed, one per design column and one
  // for the OFFSET (index p); the CLASS level sums, one slot per level of
  // every CLASS variable.
  double* column_sd;
  double* column_max;
  double* column_min;
  double* column_absmax;
  double* level_freq;
  double* level_weight;
  int32_t level_slot_count;
  // The group's parameter names and labels when the BY group's design has
  // columns of its own (with BY variables; else the step's tables).
  const ColumnNameRef* active_parameter_names;
  const ColumnNameRef* active_parameter_labels;
  // Work of the fit, allocated per group (p parameters, W = p(p+1)/2).
  double* saved_null_block;    // with selection W + 2p + 1; else W + p + 1 (EXACT, ROC)
  double* score_work_block;    // with selection: W + p + 1, twice under STOPRES
  double* print_work;          // with selection and ITPRINT, COVB or CORRB: 3p
  double* profile_limit_work;  // profile-likelihood limits: 7p + 2, then p(p+1)/2 + p (Hessian, gradient)
  SubsetWork* subset_work;     // SELECTION=SCORE
  int32_t step_count;
  // Tie work of the DISCRETE and EXACT evaluators and of OUTPUT and BASELINE.
  double* ties_work;
  double* ties_weights;        // DISCRETE: T + 1, the log binomial coefficients of a record's FREQ copies
  double* exact_values;
  double* exact_multiplicities;
  ProgressClock exact_clock;   // EXACT: started with the group's tie work; when a progress note is due
  int32_t exact_evaluations;   // EXACT: likelihood evaluations of the group so far
  // The long analysis of the group under way (a sampler, a frailty fit,
  // ASSESS's draws, profile-likelihood limits), restarted by each as it
  // begins: when its progress note is due.
  ProgressClock analysis_clock;
  int32_t profile_searches;    // profile-likelihood searches of the analysis under way so far
  SelectionStep* selection_steps[2];  // head and tail (group pool)
  SelectionStepWork* selection_step_work;  // the selection steps' work areas (group pool)
  char* param_status;
  char* effect_status;
  int32_t params_in_model;
  int32_t effects_in_model;
  int32_t output_statistic_count;
  int32_t baseline_statistic_count;
  StatisticRequest* output_statistics;
  StatisticRequest* baseline_statistics;
  double* statistic_row;
  BaselineTimeList* baseline_timelist;
  OutestRow* outest_row;
  AssessRequest* assess_request;
  BayesSettings* bayes;
  RandomEffectSpec* random_spec;

  // ---- Host-owned areas, output and bridges
  ProgramWorkspace program_workspace;
  int32_t program_setup_flag;
  int32_t program_error;       // nonzero: the workspace could not be made
  int32_t program_setup_word;
  HostObject* output_root;
  HostObject* output_manager;

  // ---- Output: the table definitions of the step and the fields their
  // columns read. The output set-up defines the tables once per step; the
  // subsystem that computes a table's rows fills the fields, opens an
  // instance (kept in `current_table`), emits its rows and closes it.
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
  TestWork* test_work;                 // the TEST statements' shared work (step pool)
  double* outest_values;               // the OUTEST= parameter values and OFFSET= slot (step pool)
  HostObject* baseline_plot_data;      // BaselinePhantom
  // What the baseline graphs name their curves by (set with the
  // BaselinePhantom definition): the stratum column (the single STRATA
  // variable's name, else "_Stratum_") and the covariate-set column.
  TextObject* stratum_column_name;
  TextObject* covset_id_name;
  TextObject* covset_id_label;
  int32_t covset_id_kind;              // 1 ROWID= variable, 2 the single model variable, 3 observation number
  double* plot_index;                  // stratum number, covariate-set number, observation number
  PlotDataField* baseline_plot_fields; // BaselinePhantom's columns in order
  int32_t baseline_plot_field_count;
  HostObject* reference_set_table;
  ClassLevelTableWork* class_level_tables;
  ResultRow* result_row;
  FitStatisticsRow* fit_statistics_row;
  SelectionSummaryRow* selection_summary_row;
  SelectionWork* selection_work;
  ProfileLimitProblem* pl_problem;     // with profile-likelihood limits; its vectors point into
                                       // `profile_limit_work` at each search
  int32_t joint_note_count;            // joint-test tables written in the step
  ReferenceCell* baseline_reference_row;  // OFFSET=, CLASS and numeric model variables
  int32_t model_bitmap_bytes;          // STEPWISE: one bit per model effect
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
  int32_t optimizer_live;      // -1 loaded, 1 used, 0 cleaned up
  OptimizerHandle* optimizer;
  StatementNode* nloptions_statement;  // the last NLOPTIONS statement
  ParameterSubset* parameter_subset;
  LoglikSubsetFn loglik_subset;
  LoglikRandomFn loglik_random;
  LoglikRandomFn loglik_random_bayes;
  PostfitBridge* postfit_bridge;
  PostfitDataSums* postfit_data_sums;
  RocBridge* roc_bridge;
  EngineBridge* engine_bridge;
  // The group's records held by the host's recorder while the Bayesian
  // frailty sampler runs (dataprep/held_risk_sets.h); null at every other
  // time.
  ObservationAccess* observation_access;
  // The host objects of a running Bayesian frailty analysis (its sampler,
  // recorder and their extensions), which an end of the step lets go.
  FrailtySamplerRun* frailty_sampler_run;
  FrailtyWork* frailty_work;
};
