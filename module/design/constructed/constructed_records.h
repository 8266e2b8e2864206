// The kind records of the constructed effects of EFFECT statements: the
// options and data-dependent details of a SPLINE, a POLYNOMIAL and a LAG
// effect, the moment sums behind polynomial standardization and the lag
// design tables. A ConstructedEffectEntry (design_model.h) points at its
// kind's record; MULTIMEMBER and COLLECTION entries have none.
//
// The records are built from the statement (constructed_effects.cpp) and
// completed by the data pass (constructed_data_pass.cpp); they live for the
// step in the pools that hold them.
#pragma once

#include <cstdint>

#include "tree_node.h"

enum ConstructedKind : int32_t {
  kKindMultimember = 1,
  kKindCollection = 2,
  kKindSpline = 3,
  kKindPolynomial = 4,
  kKindLag = 5,
};

enum KnotMethod : uint8_t {
  kKnotsEqual = 1,
  kKnotsMultiscale = 2,
  kKnotsList = 3,
  kKnotsRangeFractions = 4,
  kKnotsPercentiles = 5,        // PERCENTILES(n) or PERCENTILELIST
  kKnotsListWithBoundary = 6,
};

enum SplineBasis : uint8_t {
  kBasisBspline = 1,
  kBasisTpf = 2,
};

// The polynomial part of a truncated-power basis.
enum TpfPart : uint8_t {
  kTpfNoPowers = 0,             // NOPOWERS
  kTpfPowersOnly = 1,           // NOINT
  kTpfInterceptAndPowers = 2,
};

// The most design columns one effect may have: the largest 32-bit count.
inline constexpr double kLargestColumnCount = 2147483647.0;

// percentile_form of PERCENTILES(n); any other value is a PERCENTILELIST.
inline constexpr int32_t kPercentileCount = 2;

struct SplineSpec {
  uint8_t natural;              // NATURALCUBIC
  uint8_t separate;             // one entry per variable (and scale)
  uint8_t knot_method;          // KnotMethod
  uint8_t basis;                // SplineBasis
  uint8_t tpf_part;             // TpfPart
  uint8_t data_boundary;        // DATABOUNDARY
  uint8_t split_columns;        // SPLIT: one entry per column
  int32_t start_scale;
  int32_t end_scale;
  int32_t knot_count;           // requested or listed
  int32_t total_knots;          // placed, over the entry's variables
  int32_t* variable_knot_counts;  // one per variable (one when separate)
  int32_t* scale;               // a part of a split MULTISCALE effect: its scale
  int32_t degree;
  int32_t columns_per_variable;
  double* basis_work;           // B-spline: degree + 1; TPF: columns_per_variable
  double knot_min;              // KNOTMIN=, missing when not given
  double knot_max;              // KNOTMAX=, missing when not given
  double* knot_list;            // LIST, RANGEFRACTIONS, LISTWITHBOUNDARY, ascending
  double* boundary_work;        // B-spline: 2 x degree, the recursion's distances
  double** variable_knots;      // one knot array per variable (one when separate)
  int32_t percentile_form;
  double* percentile_list;      // PERCENTILELIST, ascending
};

enum StandardizeChoice : uint8_t {
  kStandardizeNone = 0,
  kStandardizeCenter = 1,
  kStandardizeScale = 2,
  kStandardizeCenterScale = 3,
};

enum StandardizeMethod : uint8_t {
  kStandardizeMoments = 1,      // moments weighted by frequency
  kStandardizeWeightedMoments = 2,  // by frequency and weight
  kStandardizeRange = 3,        // midpoint and half-range
};

struct PolynomialSpec {
  uint8_t no_separate;          // NOSEPARATE
  uint8_t standardize;          // StandardizeChoice
  uint8_t label_expand;         // 0 exponent form, 1 expanded products
  uint8_t include_name;         // term entry names begin with the effect name and "_"
  uint8_t standardize_method;   // StandardizeMethod
  int32_t variable_count;
  int32_t degree;
  int32_t max_variable_degree;  // MDEGREE=
  int32_t term_count;
  int32_t* terms_by_degree;     // degree counts: terms of degree 1 .. degree
  int32_t* cumulative_terms;    // degree + 1: terms of degree below 1, 2, ...
  int32_t* term_variables;      // each term's numeric-variable indices in product order
  int32_t* term_starts;         // (degree - 1) rows of variable_count start indices
  double* centers;
  double* scales;
  double* standardized_values;  // the current observation's
  const char* prefix;
  int32_t prefix_length;
  const char* exponent_symbol;
  int32_t exponent_length;
  const char* product_symbol;
  int32_t product_length;
};

// One lag design: the observed within-variable combinations (rows) by the
// periods, each cell 0 for none or 1 + the lagged variable's level there.
struct LagDesignTable {
  int32_t row_count;
  int32_t* cells;               // row_count x period_count, row-major
  TreeNode* key_tree;           // LagKeyNodes; null when the row is the within level
};

// A row of a lag design: its number, an occurrence word and the within
// variables' level indices as the key.
struct LagKeyNode {
  TreeNode header;
  int32_t row;
  int32_t occurrences;
  int32_t key[1];               // one per within variable
};

struct LagSpec {
  int32_t lag_count;            // NLAG=
  int32_t within_count;
  int32_t* within_classes;      // ClassVariable indices of the WITHIN= variables
  int32_t lagged_class;         // ClassVariable index of the effect's variable
  int32_t period_class;         // ClassVariable index of the PERIOD= variable
  int32_t period_count;         // its level count, set by the data pass
  int32_t role_variable;        // numeric index of DESIGNROLE=, -1 when not given
  int32_t current_level;        // the lagged level of the current observation
  uint8_t design_table_form;    // the table of level numbers rather than values
  LagKeyNode* key_buffer;       // the data pass's spare node
  LagDesignTable main_table;
  LagDesignTable* role_zero_table;  // for design-role value 0, when DESIGNROLE= is given
};

// The lagged level of an observation whose period lies within the first
// lag_count periods, and of one whose lagged level cannot be found.
inline constexpr int32_t kLagBeforeFirstPeriod = -2;
inline constexpr int32_t kLagNotFound = -1;

// Moment sums of the numeric variables that polynomial standardization
// uses: deviations from each variable's midpoint, weighted by frequency
// (method 1) or by frequency times weight (method 2).
struct StandardizationSums {
  double* deviation_sums;       // one per numeric variable of the design
  double* squared_deviation_sums;
  double frequency_sum;
  double observation_count;
  double weight_sum;
  int32_t variable_count;       // the variables listed
  int32_t* variables;           // their indices, ascending
};
