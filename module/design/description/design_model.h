// The design description of one linear predictor: which variables take
// part, how each CLASS variable is coded, which constructed effects exist,
// which effects the model holds, which design columns each effect owns and
// what each column is called.
//
// All records and arrays come zero-filled from host pools; they live at
// least as long as the step and are not freed one by one.
#pragma once

#include <cstdint>

#include "variable_entry.h"

struct EffectNode;
struct EffectComparisonCache;
struct SplineSpec;
struct PolynomialSpec;
struct LagSpec;
struct StandardizationSums;
struct DataSetHandle;

// Design flags.
enum DesignFlag : uint8_t {
  kDesignCallerNames = 0x01,       // the levelization builds no labels, layout or names
  kDesignAlternativeInput = 0x02,  // read through the alternative closures
  kDesignCreated = 0x04,           // set at creation; read by the level tables
  kDesignNoResponses = 0x08,       // the combination pass reads no response, weight, frequency
  kDesignFullRank = 0x10,          // full-rank coding (cleared by PARAM=GLM)
  kDesignNotRescaled = 0x20,       // continuous values are not rescaled
  kDesignNoIntercept = 0x40,
};

// Observation-pass options.
enum DesignPassOption : uint8_t {
  kPassKeepWhole = 0x04,        // constructed effects are not split into pieces
  kPassCountNegative = 0x10,    // which observations the level pass counts
  kPassSplitSplines = 0x20,     // SPLINE columns are split
  kPassKeepUnusable = 0x40,     // unusable observations still go through the level pass
  kPassNamesChanged = 0x80,
};

// Parameterisation codes (PARAM=). Code 6 is never stored; GLM is stored as
// EFFECT with the design's full-rank flag cleared.
enum ParamCode : int32_t {
  kParamEffect = 0,
  kParamOrthEffect = 1,
  kParamReference = 2,
  kParamOrthReference = 3,
  kParamPolynomial = 4,
  kParamOrthPolynomial = 5,
  kParamOrdinal = 7,
  kParamOrthOrdinal = 8,
  kParamBath = 9,
  kParamOrthBath = 10,
};

// ORDER= codes, stored as their letters.
enum LevelOrder : int32_t {
  kOrderData = 'D',
  kOrderFrequency = 'F',
  kOrderInternal = 'I',
  kOrderFormatted = 'M',
  kOrderUnset = 'U',
};

// Reference-level selectors (REF=); the level tables replace a selector by
// the 0-based index of the reference level.
enum ReferenceSelector : int32_t {
  kReferenceFirst = -1,
  kReferenceLast = -2,
  kReferenceText = -3,
};

// The raw value behind one level: the representative value of a numeric
// variable, or a copy of the raw text of a character variable without its
// trailing blanks.
struct LevelRawValue {
  double number;
  const char* text;
  int32_t length;
};

// One CLASS variable. Continuous variables and the variable references of a
// design context use the same record: a continuous record keeps the range
// of its values, a reference its current value.
struct ClassVariable {
  VariableEntry* variable;      // the host's entry; variable number written by the builder
  int32_t level_count;
  // Level texts in level order, each kept at its own length (trailing blanks
  // dropped, then a NUL) and read as if blank-padded to level_width.
  char** level_texts;
  int32_t* level_lengths;
  char** search_texts;          // the level texts sorted bytewise
  int32_t* search_order;        // search position -> level index
  int32_t level_width;
  int32_t label_width;
  int32_t longest_raw_length;
  int32_t key_offset;           // start of this variable's text in the concatenated level key
  int32_t order;                // LevelOrder
  int32_t unjustified;          // level texts are kept as formatted, not left-justified
  int32_t order_changed;
  int32_t width_warned;
  int32_t width_message_catalogue;  // override of the level-text width warning
  int32_t width_message_number;
  int32_t param;                // ParamCode
  int32_t missing_level;        // MISSING: missing values form a level
  int32_t missing_ignored;      // a missing value neither forms a level nor drops the observation
  const char* reference_text;   // REF='text', NUL-terminated
  int32_t reference;            // selector, then the resolved reference index
  int32_t saved_reference;      // the selector as the user gave it
  int32_t descending;
  int32_t name_prefix_length;   // CPREFIX=, -1 default
  int32_t label_prefix_length;  // LPREFIX=, -1 default
  double* coding_matrix;        // orthogonal codes: level_count x (level_count - 1)
  LevelRawValue* raw_values;    // level order
  // Continuous records: the range status (0 no value, 1 constant, 2 varying),
  // midpoint and half-range of the values.
  int32_t range_status;
  double midpoint;
  double half_range;
  // Variable references: the current observation's value.
  double current_value;
};
using VariableRef = ClassVariable;

// Front end's variables defined by programming statements: the callback
// stores the k-th extra variable's entry in the slot and advances k.
using VariableProviderFn = void (*)(void* datum, DataSetHandle* input, VariableEntry** slot,
                                    int32_t* counter);
struct VariableProvider {
  int32_t continuous_count;
  int32_t class_count;
  void* continuous_datum;
  void* class_datum;
  VariableProviderFn provide;
};

// The entries one EFFECT statement yielded: first entry and count.
struct EffectEntryRange {
  int32_t first;
  int32_t count;
};

// One constructed effect, or one part of a split SPLINE or POLYNOMIAL
// effect. Built from the EFFECT statements of the step.
struct ConstructedEffectEntry {
  const char* name;
  int32_t name_length;
  const char* display_name;
  int32_t display_length;
  int32_t kind;                 // 1 MULTIMEMBER, 2 COLLECTION, 3 SPLINE, 4 POLYNOMIAL, 5 LAG
  int32_t numeric_count;
  int32_t* numeric_indices;
  int32_t class_count;
  int32_t* class_indices;
  int32_t column_count;
  int32_t value_count;
  int32_t variable_count;
  int32_t** level_maps;
  int32_t* column_map_a;
  int32_t* column_map_b;
  int32_t max_label_length;
  int32_t* label_lengths;
  int32_t sibling_count;
  int32_t group_head;
  int32_t statement_entry_count;
  uint8_t is_split_part;
  uint8_t is_continuation;
  uint8_t is_primary;
  uint8_t values_current;
  uint8_t details;
  uint8_t no_effect;
  uint8_t standardize_rows;
  char** labels;
  void* pass_work;
  double* current_values;
  double weight_sum;
  char details_delimiter;
  int32_t statement_line;       // line of the EFFECT statement, for messages
  SplineSpec* spline;
  PolynomialSpec* polynomial;
  LagSpec* lag;
};

struct DesignModel;

// One effect of the model.
struct ModelEffect {
  char* name;                   // display name, NUL-terminated
  char* source_name;            // the name as the effect list gave it
  int32_t first_column;
  int32_t column_count;
  int32_t class_column_count;
  int32_t continuous_count;
  int32_t* continuous;          // indices into the continuous variables
  int32_t crossed_count;
  int32_t* crossed;             // view into class_members
  int32_t nested_count;
  int32_t* nested;              // view into class_members, after the crossed ones
  int32_t constructed_count;
  int32_t* constructed;         // indices into the constructed-effect entries
  int32_t class_count;          // crossed plus nested
  int32_t* class_members;       // 2 x class_count: members, then the mixed-radix multipliers
  int32_t combination_count;
  int32_t map_row_width;
  int32_t* combinations;        // observed level combinations, crossed then nested
  int32_t* full_rank_combinations;
  int32_t* column_levels;       // column-to-level map
  int32_t* radix;               // mixed-radix multipliers, or null
  int32_t dependent_count;
  int32_t* dependents;          // distinct CLASS variables the effect depends on
  int32_t constructed_entry_count;
  ConstructedEffectEntry* constructed_entries;
  DesignModel* owner;
  EffectComparisonCache* comparison_cache;
  double* column_summary;
  uint8_t empty_member;         // a MULTIMEMBER member without levels was accepted (NOEFFECT)
  uint8_t expanded_copy;        // second and later records expanded from one node
  EffectNode* source;
};

// Per-effect work rewritten for every observation.
struct EffectWork {
  double continuous_product;
  int32_t combination;
};

// Defaults handed to the CLASS variables by the builder.
struct ClassDefaults {
  int32_t order;                // 'M'
  int32_t param;                // 0; the front end sets REFERENCE before reading PARAM=
  int32_t missing_level;
  int32_t reference;            // kReferenceLast
  int32_t name_prefix_length;   // -1
  int32_t label_prefix_length;  // -1
  int32_t descending;
};

struct DesignModel {
  int32_t column_count;
  uint8_t flags;                // DesignFlag
  uint8_t pass_options;         // DesignPassOption
  int32_t class_count;
  ClassVariable* classes;
  int32_t continuous_count;
  ClassVariable* continuous;
  VariableRef* freq;            // frequency variable
  double current_freq;          // the current observation's frequency value
  int32_t entry_count;
  uint8_t entries_built;
  ConstructedEffectEntry* entries;
  int32_t node_count;
  int32_t* node_copy_counts;    // ModelEffect records each effect node expands into
  EffectEntryRange* entry_ranges;
  int32_t effect_count;
  ModelEffect* effects;         // effect 0 is the intercept when there is one
  EffectWork* effect_work;
  ClassDefaults defaults;
  char** parameter_names;
  char** parameter_labels;
  int32_t longest_name;
  int32_t longest_label;
  int32_t level_width_setting;  // -1 each variable's own width, 0 means 16
  int32_t widest_level;
  int32_t level_key_length;
  int32_t effect_name_width;
  char* selection_masks;
  VariableProvider* provider;
  int64_t hook_datum;
  StandardizationSums* standardization[2];
  int32_t lag_count;
  LagSpec** lags;
  uint8_t lag_designs_ready;
  int32_t completion_code;      // running maximum while the description is built
  // Set by the levelization from the no-intercept flag of that moment: the
  // first crossed CLASS member of effect 0 keeps all its levels under
  // full-rank coding. The level layout and the design rows follow it rather
  // than the flag of the moment, so that an effect always gets exactly the
  // columns the levelization counted for it.
  uint8_t first_member_all_levels;
};

// Raises the design's running completion code.
inline void raise_design_code(DesignModel* design, int32_t code) {
  if (code > design->completion_code) design->completion_code = code;
}

// A variable has a format when its declared format width or its second
// marker is nonzero.
inline bool variable_has_format(const VariableEntry* v) { return v->format_width != 0 || v->format_marker != 0; }

// The width of a variable's formatted values: the width its format gives,
// else its declared format width.
inline int32_t format_display_width(const VariableEntry* v) {
  return v->formatted_width > 0 ? v->formatted_width : v->format_width;
}

// The code of host_select_variables that declares variables to be read.
inline constexpr int32_t kSelectVariablesForReading = 70;

inline constexpr int32_t kDefaultLevelWidth = 16;   // level-text width setting 0
inline constexpr int32_t kUnformattedLevelWidth = 12;
