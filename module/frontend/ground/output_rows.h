// The row records that the step's table definitions bind their columns to.
// The output set-up makes each record once per step (step pool) and binds
// the columns to its fields; the subsystem that fills a table sets the
// fields and emits one row per fill.
#pragma once

#include <cstdint>

struct HostObject;
struct TextObject;

// Shared by the parameter estimates, the effect tests, Type 1, the TEST
// tables and the selection details. The parameter text holds the parameter
// name in its first `name_width` characters, then one field per value
// column (`value_widths`), side by side.
struct ResultRow {
  int32_t reserved;
  int32_t value_column_count;   // ClassVal columns of the parameter estimates
  int32_t name_width;
  int32_t text_width;           // name_width plus every value width
  int32_t* value_widths;
  char status;                  // TEST rows: the test status character
  char covariance_type[11];     // TEST rows: model-based or sandwich
  char* parameter_text;         // the state's row text, or a block when wider than it
  char* default_text;           // effect name, test label (kResultTextWidth)
  char* label_text;             // variable or effect label (kResultTextWidth)
  double df;
  double estimate;              // also Neg2LogLike of Type 1 and DF2 of the frailty tests
  double std_error;             // also ProbChiSq2 of the frailty tests
  double chi_square;            // Wald or score chi-square, or z
  double p_value;
  double std_error_ratio;
  double hazard_ratio;
  double wald_lower;
  double wald_upper;
  double profile_lower;
  double profile_upper;
  double* lr_statistics;        // the Type 3 likelihood-ratio triple: chi-square, p-value, DF
  double* score_statistics;     // the Type 3 score triple, in the same order
};

// Width of the state's text buffers behind a ResultRow (row_text,
// row_label_text) and of the summary tables' value and text fields.
inline constexpr int32_t kResultTextWidth = 256;

// Positions within a likelihood-ratio or score triple.
enum TestTripleSlot : int32_t {
  kTripleChiSquare = 0,
  kTripleProbability = 1,
  kTripleDegrees = 2,
};

// Shared by FitStatistics and GlobalTests: a criterion, description or test
// name, then its values.
struct FitStatisticsRow {
  char text[32];
  double without_covariates;
  double with_covariates;       // the only value of the frailty layout
  double chi_square;
  double df;
  double df2;                   // the frailty model's second DF
  double p_value;
  double spare[5];
};
static_assert(sizeof(FitStatisticsRow) == 120);

// The row of ModelBuildingSummary (FORWARD, BACKWARD, STEPWISE); the
// effect names come from the state's selection texts.
struct SelectionSummaryRow {
  int64_t reserved0;
  int32_t df;
  int32_t reserved1;
  double step;
  double number_in_model;
  double score_chi_square;
  double wald_chi_square;
  double p_value;
  double spare[7];
};
static_assert(sizeof(SelectionSummaryRow) == 112);

// The chi-square rows of GlobalScore (bound to the state's `global_score`
// with its degrees of freedom and p-value) and of ResidualChiSq: the
// columns read elements 0 (chi-square), 1 (DF) and 3 (p-value) of a row of
// doubles.
struct ChiSquareRow {
  double chi_square;
  double df;
  double df_real;
  double p_value;
  double spare;
};

// The selection's work record: its residual chi-square row.
struct SelectionWork {
  ChiSquareRow residual;
};
static_assert(sizeof(SelectionWork) == 40);

// One CLASS variable's level labels as its parameterisation shows them.
struct ClassLevelLabels {
  uint8_t has_labels;
  int32_t width;
  char** labels;                // one text per level, each `width` characters
};
static_assert(sizeof(ClassLevelLabels) == 16);

// What the CLASS level tables need from one BY group to the next: the two
// table definitions, which variables ClassLevelInfo lists, and the fields
// their columns read.
struct ClassLevelTableWork {
  HostObject* info_table;       // ClassLevelInfo
  HostObject* freq_table;       // ClassLevelFreq (SIMPLE)
  uint8_t* listed;              // per CLASS variable: 1 when ClassLevelInfo lists it
  char control;                 // '1' on the first row of a variable, else '0'
  char* class_name;             // the Class column
  int32_t class_name_width;
  char* level_value;            // the Value column
  int32_t level_value_width;
  char* values_text;            // the compact layout's Values column
  int32_t values_width;
  int32_t design_columns;       // X1 ... of the design layout
  double* design_values;
  double level_count;           // the compact layout's Levels column
  TextObject* design_format;    // "designfmt" of the design layout
};

// The OUTEST= row: the character variables and the log likelihood; the
// parameter values are bound to the coefficient vector.
struct OutestRow {
  char ties[8];
  char type[8];
  char status[11];
  char name[37];                // "_NAME_", at most 32 characters used
  double log_likelihood;
};
static_assert(sizeof(OutestRow) == 72);

// One 16-byte cell of the baseline reference row: a numeric value, or a
// formatted text and its length.
struct ReferenceCell {
  union {
    double number;
    const char* text;
  };
  int32_t length;
};
static_assert(sizeof(ReferenceCell) == 16);

// A column of the BaselinePhantom plot data: the field it is bound to and
// the length of its values (8 for a number). The readers of the written
// rows bind their variables, by position, to the same fields.
struct PlotDataField {
  void* field;
  int32_t length;
};
