// A matrix handed to the output manager whole (method 388) rather than
// through a table object: the covariance and correlation matrices and the
// last gradient of a fit.
#pragma once

#include <cstdint>

#include "design/description/design_copies.h"
#include "frontend/ground/procedure_state.h"

struct MatrixOutput {
  const char* template_name;
  const char* name;
  int32_t label;  // catalogue-0 text of the table label
  int32_t title;  // catalogue-0 text of the key-267 title
  const double* values;
  int32_t rows;
  int32_t columns;
  bool packed;                  // a packed symmetric matrix ("sa"), else one row-major row ("rb")
  const ColumnNameRef* names;   // column names; the row names too when the matrix is square
  const char* covariance_type;  // the "Covtype" dynamic value, or null
  const char* labels;           // row labels, `label_width` characters each, or null
  int32_t label_width;
  bool correlations;  // a correlation matrix
};

void write_matrix_output(OutputSetup* output, const MatrixOutput& matrix);
