// The types the step's state and its rooms are made of: the records and
// callback types they point to, and the codes their fields hold.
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
// What BASELINE ID= names the covariate sets by (`row_id_kind`).
enum RowIdKind : int32_t { kRowIdNone = 0, kRowIdVariable = 1, kRowIdObservationNumber = 3 };

// The longest label of the baseline outputs (a stratum's, a covariate
// set's); a longer one is cut to this many characters, the last three of
// them "...".
inline constexpr int32_t kBaselineLabelLength = 256;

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
