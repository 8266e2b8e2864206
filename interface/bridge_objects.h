// The objects of the four bridge modules: companion modules loaded at run
// time by their 8-character names that do work the procedure only drives.
// Each bridge reads and writes its object at the byte offsets below, so the
// layouts are fixed; the bridge's entry routine fills the operations table
// and its own parts of the object.
//
// Loading (all four): host_load_module (address of the module slot, name,
// 3, 1, 0, 1), then host_get_module_entry, then entry(object, &work); each
// answers 0 on success. A bridge operation is called only when the object,
// its operations table and the operation's slot are all present.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostObject;
struct EngineFitAccess;

// The bridge modules by their load names.
inline constexpr char kPostfitBridgeName[] = "qaxpadri";
inline constexpr char kOptimizerBridgeName[] = "qaxvesko";
inline constexpr char kRocBridgeName[] = "qaxrulon";
inline constexpr char kEngineBridgeName[] = "qaxmitev";

// A bridge's entry: fills the object's operations table; nonzero fails.
using BridgeEntryFn = int64_t (*)(void* object, int64_t* work);

// An operations table: routine addresses by slot, slot k at byte 8 k. The
// highest slot any bridge has is the post-fitting bridge's at byte 128.
struct BridgeOperations {
  void* slot[17];
};

// Operation slots by byte offset, for each bridge.
enum PostfitOperation : int32_t {
  kPostfitCleanUp = 0,          // (object, 0), at step end
  kPostfitStartStep = 8,        // (object, -1, "PROC TOLMA"), after loading
  kPostfitSizedItem = 16,       // (object, PostfitSizedItem*)
  kPostfitMark = 24,            // (object, 14): a covariance kind's labels; (object, 4): the items are complete
  kPostfitEndKind = 32,         // (object, 0): the covariance kind's items are complete
  kPostfitItem = 40,            // (object, item, data, 0)
  kPostfitKeepKind = 48,        // (object, 6): the item just stored is the first covariance kind
  kPostfitResetGroup = 64,      // (object), at each BY group start
  kPostfitFitStatistics = 72,   // (object): the fit statistics are written
  kPostfitSelection = 80,       // (object, 0, 0, 1)
  kPostfitBothKinds = 112,      // (object, 0): both covariance kinds follow
  kPostfitSetDesign = 128,      // (object, DesignModel)
};
// The settings the output set-up gives the post-fitting bridge, one flag
// byte each, as indices of its `module_flags` (bytes 313 to 317; the post-fit
// store sets bytes 299, 302 and 309 to 312).
enum PostfitSetting : int32_t {
  kPostfitSettingsMade = 16,
  kPostfitGraphicsOff = 17,
  kPostfitNoprint = 18,
  kPostfitSelectionSetting = 19,
  kPostfitPlotsSuppressed = 20,
  // Ours (byte 318): the step fits a Bayesian model, whose post-fitting
  // statements are evaluated over the posterior draws.
  kPostfitBayesianSetting = 21,
};

// The items the post-fit store hands over (operation 40 takes the number
// and the data; sized items go through operation 16).
enum PostfitItemNumber : int32_t {
  // Over the n columns of the effects in the final model (n = p without
  // selection), the bridge's column j + 1 the kept column j:
  kPostfitEstimates = 3,        // 1 + n: a leading 0, then the estimates
  kPostfitCovariance = 6,       // packed (n+1)(n+2)/2, the first row 0
  kPostfitCrossproducts = 7,    // packed (n+1)(n+2)/2, bordered: the first row the sums of w, w x
  kPostfitDependencies = 9,     // sized: n x n, the general form of the estimable functions
  // Per numeric model variable:
  kPostfitWeightedMeans = 14,   // its mean weighted by FREQ x WEIGHT
  kPostfitVariableMeans = 15,   // its mean weighted by FREQ
};
enum RocOperation : int32_t {
  kRocCleanUp = 0,              // (object, 0)
  kRocStartStep = 40,           // (object, PROC statement node), after loading
  kRocSetDesign = 48,           // (object, DesignModel), after the fit
  kRocRun = 56,                 // (object, 0), after the sub-model fits
  kRocResetGroup = 64,          // (object), at each BY group start
};
enum EngineOperation : int32_t {
  kEngineCleanUp = 0,           // (object, 0)
  kEngineSetInput = 16,         // (object, input record), after loading
  kEngineRunGroup = 24,         // (object), once per BY group
};
enum OptimizerOperation : int32_t {
  kOptimizerCleanUp = 0,        // (handle)
  kOptimizerRun = 8,            // (handle) -> status of the run
  kOptimizerReset = 16,         // (handle), before every run after the first
  kOptimizerOptions = 24,       // (handle, options record, NLOPTIONS node) -> 0 accepted
  kOptimizerCheck = 32,         // (handle) -> nonzero: the caller gives up
  kOptimizerCovariance = 80,    // (handle)
};

// The names record that the module writes after a bridge's entry: the
// output manager, the product root and the procedure name (NUL-padded).
struct BridgeNames {
  HostObject* output_manager;
  char root[32];
  int32_t root_length;
  char procedure[32];
  int32_t procedure_length;
};
static_assert(sizeof(BridgeNames) == 80);
static_assert(offsetof(BridgeNames, root_length) == 40);
static_assert(offsetof(BridgeNames, procedure) == 44);
static_assert(offsetof(BridgeNames, procedure_length) == 76);

// ---- post-fitting statements on the stored fit (480 bytes)

struct PostfitModelAccess;
struct PostfitMcmcSummary;
struct CovarianceTypeRecord;

// The posterior row routine of a Bayesian fit's item store, called with the
// item store's `procedure_state`: first with a restart word of 0 or below
// (from the first draw), then with a positive one. It fills row[0] with 0
// and row[1..p] with one kept draw's coefficients over the p design columns
// (0 for a coefficient the draw does not hold) and answers 1, or 0 after
// the last draw.
using PostfitPosteriorRowsFn = int64_t (*)(void* procedure_state, int64_t restart, double* row);

// The fit statistics the post-fit store writes (doubles, at byte offsets).
struct PostfitFitStatistics {
  uint8_t bridge0[16];
  double observations_used;       // 16
  double observations_read;       // 24
  uint8_t bridge32[8];
  double log_likelihood;          // 40
  double aic;                     // 48
  uint8_t bridge56[16];
  double dic;                     // 72
  double sbc;                     // 80: the 0xD1 missing value without events
  uint8_t bridge88[16];
  double frequencies_read;        // 104
  double frequencies_used;        // 112
  uint8_t bridge120[64];
  double effective_parameters;    // 184: pD
};
static_assert(sizeof(PostfitFitStatistics) == 192);
static_assert(offsetof(PostfitFitStatistics, observations_used) == 16);
static_assert(offsetof(PostfitFitStatistics, log_likelihood) == 40);
static_assert(offsetof(PostfitFitStatistics, dic) == 72);
static_assert(offsetof(PostfitFitStatistics, frequencies_read) == 104);
static_assert(offsetof(PostfitFitStatistics, effective_parameters) == 184);

// The bridge's item store: made by the bridge's entry; the procedure
// writes the fit statistics and its own addresses into it.
struct PostfitItemStore {
  uint8_t bridge0[24];
  int32_t fit_statistics_enabled;           // 24: nonzero, the store writes the fit statistics
  uint8_t bridge28[156];
  PostfitFitStatistics* fit_statistics;     // 184
  uint8_t bridge192[96];
  void* design_context;                     // 288
  PostfitPosteriorRowsFn posterior_rows;    // 296: a Bayesian fit's draws
  uint8_t bridge304[8];
  void* procedure_state;                    // 312
  // 320: a Bayesian fit's summaries of draws (postfit_model_access.h).
  PostfitMcmcSummary* mcmc_summary;
  // 328: ours, set by the procedure when the bridge is loaded: the coefficient
  // rows behind the statements' effects and levels (postfit_model_access.h).
  PostfitModelAccess* model_access;
};
static_assert(offsetof(PostfitItemStore, fit_statistics_enabled) == 24);
static_assert(offsetof(PostfitItemStore, fit_statistics) == 184);
static_assert(offsetof(PostfitItemStore, design_context) == 288);
static_assert(offsetof(PostfitItemStore, posterior_rows) == 296);
static_assert(offsetof(PostfitItemStore, procedure_state) == 312);
static_assert(offsetof(PostfitItemStore, mcmc_summary) == 320);
static_assert(offsetof(PostfitItemStore, model_access) == 328);

// Sized-item request of operation 16 (a 96-byte record, cleared).
struct PostfitSizedItem {
  uint8_t bridge0[4];
  int32_t item;                   // 4
  uint8_t bridge8[16];
  int32_t count;                  // 24: elements
  int32_t width;                  // 28: 8
  uint8_t bridge32[1];
  uint8_t sized;                  // 33: 1
  uint8_t bridge34[14];
  const void* data;               // 48
  uint8_t bridge56[40];
};
static_assert(sizeof(PostfitSizedItem) == 96);
static_assert(offsetof(PostfitSizedItem, count) == 24);
static_assert(offsetof(PostfitSizedItem, sized) == 33);
static_assert(offsetof(PostfitSizedItem, data) == 48);

// The covariance-type record (bridge offset 376): the labels of the two
// covariance kinds when both are stored.
struct CovarianceTypeRecord {
  char* label;                    // 0
  uint8_t bridge8[8];
  int32_t label_length;           // 16
  uint8_t bridge20[8];
  uint8_t both_kinds[2];          // 28, 29
  char name[8];                   // 30: "CovType"
  uint8_t bridge38[26];
  char* second_label;             // 64
  int32_t second_size;            // 72
  uint8_t bridge76[4];
};
static_assert(offsetof(CovarianceTypeRecord, label_length) == 16);
static_assert(offsetof(CovarianceTypeRecord, both_kinds) == 28);
static_assert(offsetof(CovarianceTypeRecord, name) == 30);
static_assert(offsetof(CovarianceTypeRecord, second_label) == 64);
static_assert(offsetof(CovarianceTypeRecord, second_size) == 72);

struct PostfitBridge {
  uint8_t bridge0[28];
  int32_t completion_code;        // 28: folded into the step's code by the post-fit store
  uint8_t bridge32[24];
  double bayes_alpha;             // 56: first ALPHA= value of the BAYES statement
  void* module;                   // 64: module slot
  uint8_t bridge72[225];
  uint8_t module_flags[27];       // 297 to 323: flag bytes the module sets
  uint8_t bridge324[4];
  uint32_t item_flags;            // 328: 0x80 once the fit's items are complete
  uint8_t bridge332[4];
  BridgeOperations* operations;   // 336
  PostfitItemStore* item_store;   // 344
  BridgeNames* names;             // 352: root "Quor", procedure "Tolma"
  void* bridge_state;             // 360: the bridge's own record
  uint8_t bridge368[8];
  CovarianceTypeRecord* covariance_types;  // 376
  uint8_t bridge384[96];
};
static_assert(sizeof(PostfitBridge) == 480);
static_assert(offsetof(PostfitBridge, completion_code) == 28);
static_assert(offsetof(PostfitBridge, bayes_alpha) == 56);
static_assert(offsetof(PostfitBridge, module) == 64);
static_assert(offsetof(PostfitBridge, module_flags) == 297);
static_assert(offsetof(PostfitBridge, item_flags) == 328);
static_assert(offsetof(PostfitBridge, operations) == 336);
static_assert(offsetof(PostfitBridge, item_store) == 344);
static_assert(offsetof(PostfitBridge, names) == 352);
static_assert(offsetof(PostfitBridge, covariance_types) == 376);

// ---- ROC analysis over the ROC sub-model fits (392 bytes)

struct RocModelAccess;

// What the driver hands the ROC bridge after each group's fit.
struct RocResultRecord {
  uint8_t bridge0[16];
  const double* coefficients;     // 16
  const double* covariance;       // 24
  void* input_data;               // 32
  void* design_context;           // 40
  void* procedure_state;          // 48
  // 56: ours, set when the bridge is made: how the bridge reaches the
  // group's observations and the model's effects (roc_model_access.h).
  RocModelAccess* model_access;
  uint8_t bridge64[12];
  int32_t ties;                   // 76
  uint8_t no_fit;                 // 80
  uint8_t bridge81[7];
};
static_assert(sizeof(RocResultRecord) == 88);
static_assert(offsetof(RocResultRecord, coefficients) == 16);
static_assert(offsetof(RocResultRecord, design_context) == 40);
static_assert(offsetof(RocResultRecord, procedure_state) == 48);
static_assert(offsetof(RocResultRecord, model_access) == 56);
static_assert(offsetof(RocResultRecord, ties) == 76);
static_assert(offsetof(RocResultRecord, no_fit) == 80);

// The label record of the ROC settings: the model's label and the AT= times.
struct RocLabelRecord {
  const char* label;
  int32_t at_count;
  const double* at_values;
};
static_assert(sizeof(RocLabelRecord) == 24);

// The ROC settings (120 bytes), filled from the PROC statement.
struct RocSettings {
  int32_t plot_bits;              // 0: 1 ROC, 2 AUC, 4 AUCDIFF, 8 ROC(TICKS)
  uint8_t overlay_individual;     // 4
  uint8_t unused5[3];
  double tau;                     // 8: TAU=, else -1.0
  int32_t concordance_mode;       // 16: 1 CONCORDANCE, 2 CONCORDANCE=UNO
  int32_t concordance_seed;       // 20
  int32_t concordance_iterations; // 24
  uint8_t concordance_se;         // 28
  uint8_t concordance_diff;       // 29
  uint8_t unused30[2];
  double concordance_alpha;       // 32
  uint8_t concordance_testuno;    // 40
  uint8_t unused41[7];
  void* outroc_data;              // 48
  void* outauc_data;              // 56
  uint8_t roc_auc;                // 64
  uint8_t roc_aucdiff;            // 65
  uint8_t roc_iauc;               // 66
  uint8_t roc_cl;                 // 67
  uint8_t roc_asym;               // 68
  uint8_t unused69[3];
  int32_t word72;                 // 72: left 0
  int32_t roc_method;             // 76: 1 CD, 2 UNO, 3 KM, 4 NNE (default)
  int32_t roc_seed;               // 80
  int32_t roc_iterations;         // 84
  double roc_alpha;               // 88
  double roc_span;                // 96
  int32_t word104;                // 104: left 0
  uint8_t roc_testuno;            // 108
  uint8_t unused109[3];
  RocLabelRecord* label;          // 112: made only without NOFIT
};
static_assert(sizeof(RocSettings) == 120);
static_assert(offsetof(RocSettings, tau) == 8);
static_assert(offsetof(RocSettings, concordance_mode) == 16);
static_assert(offsetof(RocSettings, concordance_alpha) == 32);
static_assert(offsetof(RocSettings, concordance_testuno) == 40);
static_assert(offsetof(RocSettings, outroc_data) == 48);
static_assert(offsetof(RocSettings, roc_auc) == 64);
static_assert(offsetof(RocSettings, roc_asym) == 68);
static_assert(offsetof(RocSettings, roc_method) == 76);
static_assert(offsetof(RocSettings, roc_alpha) == 88);
static_assert(offsetof(RocSettings, roc_span) == 96);
static_assert(offsetof(RocSettings, roc_testuno) == 108);
static_assert(offsetof(RocSettings, label) == 112);

// One ROC sub-model of the bridge's node list: the bridge makes the node
// and names its effects; the sub-model fit (fit_roc_model) writes its
// results. The driver only walks the list. The node's memory, its label and
// its effect list belong to the bridge; the results point into the BY
// group's pool and are valid until the group ends.
struct RocModelNode {
  RocModelNode* next;             // next node of the list, or null
  int32_t effect_count;           // model effects in the sub-model
  const int32_t* effect_indices;  // their indices in the MODEL statement's design, increasing
  double* estimates;              // fit: the k estimates, in increasing parameter order
  double* covariance;             // fit: their packed k(k+1)/2 covariance
  int32_t status;                 // fit: 0 fitted, 1 the refit failed
  int32_t no_estimable_parameters;  // fit: 1 when no parameter of the sub-model could be estimated
  const char* parameter_status;   // fit: per parameter of the full model, '1' in the fitted sub-model
  int32_t parameter_count;        // fit: p, the full model's parameter count
  const char* label;              // the ROC statement's label
};

// What the ROC bridge describes of its analysis for the model-information
// table: two texts with their lengths.
struct RocDescription {
  char first[32];                 // 0
  char second[256];               // 32
  int32_t first_length;           // 288
  int32_t second_length;          // 292
};
static_assert(offsetof(RocDescription, first_length) == 288);
static_assert(offsetof(RocDescription, second_length) == 292);

struct RocBridge {
  uint8_t by_var_count;           // 0
  uint8_t bridge1[7];
  uint8_t noprint;                // 8
  uint8_t bridge9[7];
  void* module;                   // 16: module slot
  int32_t completion_code;        // 24: folded into the step's code per BY group
  uint8_t bridge28[52];
  int32_t freq_var_number;        // 80
  uint8_t bridge84[4];
  RocResultRecord* result;        // 88
  BridgeOperations* operations;   // 96
  uint8_t bridge104[8];
  RocModelNode* models;           // 112
  uint8_t bridge120[8];
  RocSettings* settings;          // 128
  BridgeNames* names;             // 136: root "Quor", procedure "TOLMA"
  void* bridge_state;             // 144: the bridge's own record
  uint8_t bridge152[192];
  void* model_variable_list;      // 344
  uint8_t bridge352[32];
  RocDescription* description;    // 384: filled by the bridge
};
static_assert(sizeof(RocBridge) == 392);
static_assert(offsetof(RocBridge, noprint) == 8);
static_assert(offsetof(RocBridge, module) == 16);
static_assert(offsetof(RocBridge, completion_code) == 24);
static_assert(offsetof(RocBridge, freq_var_number) == 80);
static_assert(offsetof(RocBridge, result) == 88);
static_assert(offsetof(RocBridge, operations) == 96);
static_assert(offsetof(RocBridge, models) == 112);
static_assert(offsetof(RocBridge, settings) == 128);
static_assert(offsetof(RocBridge, names) == 136);
static_assert(offsetof(RocBridge, bridge_state) == 144);
static_assert(offsetof(RocBridge, model_variable_list) == 344);
static_assert(offsetof(RocBridge, description) == 384);

// ---- the alternative engine that runs whole BY groups (320 bytes)

struct EngineInputRecord {
  void* input_data;               // 0
  double risk_alpha;              // 8
};
static_assert(sizeof(EngineInputRecord) == 16);

// The fit options handed to the engine (the record the object points to).
struct EngineOptionsRecord {
  uint8_t bridge0[144];
  double maxiter;                 // 144
  uint8_t bridge152[8];
  double absfconv;                // 160: only when positive and a criterion was given
  uint8_t bridge168[8];
  double gconv;                   // 176
  double fconv;                   // 184
  uint8_t bridge192[28];
  uint8_t criterion_given;        // 220
  uint8_t bridge221[3];
  double singular;                // 224
};
static_assert(sizeof(EngineOptionsRecord) == 232);
static_assert(offsetof(EngineOptionsRecord, maxiter) == 144);
static_assert(offsetof(EngineOptionsRecord, absfconv) == 160);
static_assert(offsetof(EngineOptionsRecord, gconv) == 176);
static_assert(offsetof(EngineOptionsRecord, fconv) == 184);
static_assert(offsetof(EngineOptionsRecord, criterion_given) == 220);
static_assert(offsetof(EngineOptionsRecord, singular) == 224);

struct EngineBridge {
  uint8_t bridge0[17];
  uint8_t noprint;                // 17
  uint8_t bridge18[14];
  int32_t completion_code;        // 32: code of the last group
  uint8_t bridge36[12];
  void* module;                   // 48: module slot
  uint8_t bridge56[20];
  int32_t freq_var_number;        // 76
  uint8_t bridge80[16];
  EngineInputRecord* input;       // 96
  BridgeOperations* operations;   // 104
  uint8_t bridge112[24];
  EngineOptionsRecord* options;   // 136
  BridgeNames* names;             // 144: root "Quor", procedure "TOLMA"
  // 152: ours, set when the bridge is made: how the engine reaches the
  // procedure's response and its fit road (engine_fit_access.h).
  EngineFitAccess* fit_access;
  void* bridge_state;             // 160: the bridge's own record
  uint8_t bridge168[88];
  double event_code;              // 256: the EVENTCODE= value
  uint8_t bridge264[56];
};
static_assert(sizeof(EngineBridge) == 320);
static_assert(offsetof(EngineBridge, noprint) == 17);
static_assert(offsetof(EngineBridge, completion_code) == 32);
static_assert(offsetof(EngineBridge, module) == 48);
static_assert(offsetof(EngineBridge, freq_var_number) == 76);
static_assert(offsetof(EngineBridge, input) == 96);
static_assert(offsetof(EngineBridge, operations) == 104);
static_assert(offsetof(EngineBridge, options) == 136);
static_assert(offsetof(EngineBridge, names) == 144);
static_assert(offsetof(EngineBridge, fit_access) == 152);
static_assert(offsetof(EngineBridge, bridge_state) == 160);
static_assert(offsetof(EngineBridge, event_code) == 256);

// ---- the nonlinear optimizer (184 bytes; its records are in
// optimizer_records.h)

// The four callbacks that each user fills before a run.
struct OptimizerCallbacks {
  void* constraint_row;
  void* objective;
  void* gradient;
  void* hessian;
};
static_assert(sizeof(OptimizerCallbacks) == 32);

struct OptimizerOptionsRecord;
struct OptimizerResults;

struct OptimizerHandle {
  OptimizerCallbacks* callbacks;  // 0
  uint8_t bridge8[16];
  BridgeNames* names;             // 24
  OptimizerOptionsRecord* options;  // 32
  uint8_t bridge40[8];
  void* module;                   // 48: module slot
  uint8_t bridge56[16];
  OptimizerResults* results;      // 72
  uint8_t bridge80[16];
  BridgeOperations* operations;   // 96
  void* bridge_state;             // 104: the bridge's own record
  uint8_t bridge112[72];
};
static_assert(sizeof(OptimizerHandle) == 184);
static_assert(offsetof(OptimizerHandle, names) == 24);
static_assert(offsetof(OptimizerHandle, options) == 32);
static_assert(offsetof(OptimizerHandle, module) == 48);
static_assert(offsetof(OptimizerHandle, results) == 72);
static_assert(offsetof(OptimizerHandle, operations) == 96);
static_assert(offsetof(OptimizerHandle, bridge_state) == 104);
