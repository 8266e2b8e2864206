// The MODEL statement's option record and the parts of its processing, in
// the order process_model_statement runs them.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "statement_node.h"

// Option slots of the MODEL statement.
enum ModelSlot : int {
  kModelAbsfconvSlot = 1,
  kModelAlphaSlot = 2,
  kModelBestSlot = 3,
  kModelCensorVariableSlot = 4,
  kModelCensorValuesSlot = 5,
  kModelEffectsSlot = 6,
  kModelEntryTimeSlot = 7,
  kModelFconvSlot = 8,
  kModelGconvSlot = 9,
  kModelHalfmaxSlot = 10,
  kModelIncludeSlot = 11,
  kModelInitialSlot = 12,
  kModelMaxstepSlot = 13,
  kModelMaxiterSlot = 14,
  kModelOffsetSlot = 15,
  kModelRidgeinitSlot = 16,
  kModelRidgingSlot = 17,
  kModelSelectionSlot = 19,
  kModelSingularSlot = 20,
  kModelSlentrySlot = 21,
  kModelSlstaySlot = 22,
  kModelStopSlot = 23,
  kModelStartSlot = 24,
  kModelTiesSlot = 26,
  kModelTimeSlot = 27,          // the time, or the stop time of the (start, stop) form
  kModelStartTimeSlot = 28,     // present only in the (start, stop) form
  kModelXconvSlot = 29,
  kModelHierarchySlot = 30,
  kModelRisklimitsSlot = 31,
  kModelPlconvSlot = 32,
  kModelEventCodeSlot = 33,
  kModelEventMethodSlot = 36,   // nonzero: the alternative engine (COX)
  kModelCensorWeightsSlot = 37, // nonzero: the exponential censoring weights
};

// Flag bits of the MODEL statement (flag byte, bit value).
struct ModelFlag {
  int byte;
  uint8_t bit;
};
inline constexpr ModelFlag kModelItprint{0, 0x01};
inline constexpr ModelFlag kModelDetails{0, 0x08};
inline constexpr ModelFlag kModelCorrb{0, 0x20};
inline constexpr ModelFlag kModelCovb{0, 0x40};
inline constexpr ModelFlag kModelType3{1, 0x01};
inline constexpr ModelFlag kModelFirth{1, 0x02};
inline constexpr ModelFlag kModelType1{1, 0x04};
inline constexpr ModelFlag kModelNoLogScale{1, 0x08};
inline constexpr ModelFlag kModelStopres{1, 0x10};
inline constexpr ModelFlag kModelSequential{1, 0x20};
inline constexpr ModelFlag kModelRisklimits{1, 0x40};
inline constexpr ModelFlag kModelNofit{1, 0x80};
inline constexpr ModelFlag kModelNoDummyPrint{2, 0x04};
inline constexpr ModelFlag kModelType3None{2, 0x08};
inline constexpr ModelFlag kModelType3All{2, 0x10};
inline constexpr ModelFlag kModelType3Wald{2, 0x20};
inline constexpr ModelFlag kModelType3Score{2, 0x40};
inline constexpr ModelFlag kModelType3Lr{2, 0x80};

inline bool model_flag(const StatementNode* node, ModelFlag flag) { return (node->flags[flag.byte] & flag.bit) != 0; }

// HIERARCHY= codes.
enum HierarchyRule : int32_t {
  kHierarchyNone = 0,
  kHierarchySingle = 1,
  kHierarchySingleClass = 2,
  kHierarchyMultiple = 3,
  kHierarchyMultipleClass = 4,
};

// Convergence criteria (`criteria` bits).
enum ConvergenceCriterion : int32_t {
  kCriterionAbsfconv = 1,
  kCriterionGconv = 2,
  kCriterionFconv = 4,
  kCriterionXconv = 8,
};

// RISKLIMITS kinds (`risklimits`).
enum RiskLimitKind : int32_t {
  kRiskLimitsWald = 1,
  kRiskLimitsProfile = 2,
  kRiskLimitsBoth = 3,
};

// The number of model effects of the step's design.
int32_t model_effect_count(const DesignRoom* design);

// Creates the step's MODEL design, builds it from the effect list and
// applies the CLASS statement's settings; a design that cannot be built
// ends the step.
void build_model_design(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit,
                        StatementNode* model);

// Applies the CLASS statement's settings (recorded in the PROC statement's
// options) to the design's CLASS variables.
void apply_class_settings(DesignModel* design, const StatementNode* proc);

// Binds the time, start or entry time, censoring and OFFSET= variables and
// reads the censoring values and EVENTCODE=.
void bind_model_response(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                         const StatementNode* model);

// Levelizes the design over the input (keeping an untouched copy for the
// BY groups), hands the RANDOM statement its turn and names the columns.
void levelize_model_design(ProcedureState* state);

// FIRTH, NOFIT and the output and test options; false under NOFIT, when no
// fit option is read.
bool read_model_test_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                             const StatementNode* model);

// SELECTION= and its settings.
void read_selection_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output,
                            const StatementNode* model);

// The options that the BAYES and RANDOM statements drop, and the fit
// controls.
void drop_options_of_other_analyses(StepSettings* settings, const StatementNode* model);
void read_fit_controls(StepSettings* settings, const StatementNode* model);

// INITIAL=: the start values of the fit, in parameter order; a note says
// why they are not used under NOFIT, SELECTION=SCORE or with INEST=.
void read_initial_option(StepLedger* ledger, StepSettings* settings, FitState* fit, const StatementNode* model);

// TIES= with its conflicts and the DISCRETE variant.
void read_ties(StepLedger* ledger, StepSettings* settings, const StatementNode* model);

// The work arrays of the fit, the effect and parameter name tables and the
// iteration-history store.
void allocate_model_work(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit);

// The containment relations of the effects for FORWARD, BACKWARD and
// STEPWISE selection, and the effects' starting status.
void prepare_effect_selection(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit);
