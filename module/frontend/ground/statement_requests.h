// The records the statement handlers build for the subsystems that run
// later in the step: the STRATA variables, and the requests of the ASSESS
// statement and of the PROC options EV and ZPH. They come from the step
// pool and live until the step ends.
#pragma once

#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/random_effect_settings.h"

#include <cstdint>

struct StatementNode;
struct OutputDataSet;
struct VariableEntry;
struct HostObject;

// STRATA variable kinds and key kinds.
enum StrataValueType : int16_t {
  kStrataNumeric = 1,
  kStrataCharacter = 2,
};
enum StrataKeyKind : int16_t {
  kStrataKeyInterval = 0,    // the number of the interval the value falls in
  kStrataKeyNumeric = 1,     // the raw number
  kStrataKeyFormatted = 2,   // the formatted value
};

// One STRATA variable. Key offsets run from 0 in STRATA order; raw offsets
// start after the whole key. Widths, offsets and the cut-point count are
// 32-bit: two long character variables or a long list of cut points pass
// the 16-bit range.
struct StrataVariable {
  int16_t name_length;
  const char* name;
  int16_t type;              // StrataValueType
  int32_t raw_width;         // 8 numeric, else the variable's length
  int32_t raw_offset;
  int32_t key_width;         // 8, or the formatted width rounded up to 8
  int32_t key_offset;
  int16_t key_kind;          // StrataKeyKind
  VariableEntry* variable;
  uint8_t has_format;
  int32_t cut_point_count;
  double* cut_points;        // ascending
};

// ASSESS kinds.
enum AssessKind : int32_t {
  kAssessVariables = 1,      // VAR= names at least one effect
  kAssessProportionalHazards = 2,  // PH
};

// The ASSESS statement's settings; the ASSESS analysis adds its working
// counts and buffers.
struct AssessRequest {
  const StatementNode* statement;
  int32_t kinds;             // AssessKind bits
  int32_t npaths;            // NPATHS=, default 20
  int32_t print_phantom;     // PRINTPHANTOM
  int32_t panel;             // CRPANEL
  int32_t resample;          // 0 without RESAMPLE, 1000 without a value
  int32_t seed;              // SEED=; 0: automatic
  double rresid_option;      // RESIDUALS: 0 without it, its value, 0.5 without one; above 0 relabels RResid
  uint64_t stream_seed;      // the seed every stream of the checks starts from; 0 until settled
  double* path_buffer;       // npaths + 4 doubles
  int32_t* var_selected;     // per model effect: 1 when VAR= names it (the output set-up)
};

struct RiskSetBlockFile;

// The PROC option EV: made empty by the option handler; the output set-up
// gives it its table and the blocked file that the analysis reads.
struct ExplainedVariationRequest {
  HostObject* table;             // ExplainedVariation
  RiskSetBlockFile* block_file;
};

// ZPH transforms and smoothers (the negated list codes of the grammar).
enum ZphTransform : int32_t {
  kZphIdentity = 1,
  kZphRank = 2,              // default
  kZphKaplanMeier = 3,
  kZphLog = 4,
};
enum ZphFit : int32_t {
  kZphLoess = 1,
  kZphSpline = 2,            // default
  kZphNoFit = 3,
};

// The PROC option ZPH; the output set-up adds the test table's handle.
struct ZphRequest {
  uint8_t no_test;
  uint8_t no_plot;
  uint8_t global;
  int32_t transform;         // ZphTransform
  int32_t fit;               // ZphFit
  void* output_data;         // OUT= data set, or null
  HostObject* test_table;    // set by the output set-up
  uint8_t output_copied;     // 1 once a BY group's residuals were copied to OUT=
};

// The records below are made by the statement walk when their statement is
// present; the handlers of the BAYES, RANDOM and BASELINE statements fill
// them. Only the fields the walk and the driver use are named so far.

// The value of one GROUP= level as the output data sets read it: the raw
// number of a numeric variable, or the raw text of a character variable in
// a buffer of the variable's length.
struct GroupValueSlot {
  double number;
  char* text;                // null for a numeric variable
  int32_t length;
  // Where an output column bound to the slot reads the value.
  void* field() { return text != nullptr ? static_cast<void*>(text) : static_cast<void*>(&number); }
};

// The survival-difference row: time, SurvDiff, StdErr, and the two stratum
// numbers (read when the strata are named by number).
enum DifferenceRowField : int32_t {
  kDifferenceTime = 0,
  kDifferenceValue = 1,
  kDifferenceStdErr = 2,
  kDifferenceFirstStratum = 3,
  kDifferenceSecondStratum = 4,
};
inline constexpr int32_t kDifferenceRowLength = 5;

// BASELINE ... DIRADJ: the direct-adjustment settings.
struct DirectAdjustmentRequest {
  const StatementNode* statement;  // the BASELINE statement
  void* difference_data;     // the survival-difference output data set (OUTDIFF=)
  OutputDataSet* difference_output;
  uint8_t grouped;           // a GROUP= variable that is a CLASS variable of a model effect
  int32_t group_effect;      // the first model effect holding it
  int32_t group_class_var;   // its index among the CLASS variables
  // With one STRATA variable and no GROUP=: two buffers of the variable's
  // raw width, the values of the two strata of a difference row.
  char* stratum_value_pair;
  // Slot 0: the level of the curve being written, or the first level of a
  // difference row; slot 1: the second level of a difference row.
  GroupValueSlot group_value_slots[2];
  double difference_row[kDifferenceRowLength];
};
