// The tables of the CONTRAST statements: the tests (ContrastTest), the
// estimates of the rows (ContrastEstimate) and the coefficients of one
// statement (ContrastCoeff, option E). Each is a data object of the output
// manager whose columns are bound to the fields of one ContrastRow.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

inline constexpr int32_t kContrastLabelWidth = 256;

struct ContrastRow {
  char type[4];                       // "PARM", "EXP " or blanks
  char label[kContrastLabelWidth];
  int32_t row;
  double df;
  double estimate;
  double std_err;
  double wald_chi_square;
  double wald_p_value;
  double alpha;
  double lower_limit;
  double upper_limit;
  double lr_chi_square;
  double lr_p_value;
  double lr_df;
  double score_chi_square;
  double score_p_value;
  double score_df;
};

// The test table with the columns of the test kinds `bits` asks for
// (TestKindBit: likelihood ratio, score, Wald).
HostObject* define_contrast_test_table(OutputSetup* output, ContrastRow* row, int32_t label_width, int32_t bits);
HostObject* define_contrast_estimate_table(OutputSetup* output, ContrastRow* row, int32_t label_width);
// Writes the whole coefficient table of one statement: a row per design
// column with its coefficient in each of the k contrast rows.
void write_contrast_coefficients(StepLedger* ledger, DesignRoom* design, PreparedData* data, OutputSetup* output,
                                 const char* label, int32_t k, const double* rows);
