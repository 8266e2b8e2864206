/*
 * Hands a whole matrix to the output manager in one method call, instead of building a table row
 * by row. The caller fills a MatrixOutput; its fields become a list of keyed arguments, some
 * present only for packed matrices, correlations, row labels or a covariance type. The values,
 * names and labels go by pointer, so they must stay valid until the call returns.
 */
#include "inference/matrix_output.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// The names array is passed as a raw block, without conversion, so both structs must agree in size
// and in the place of each field.
static_assert(sizeof(ColumnNameRef) == sizeof(MatrixName) &&
              offsetof(ColumnNameRef, length) == offsetof(MatrixName, length) &&
              offsetof(ColumnNameRef, text) == offsetof(MatrixName, text));

// Keys of the matrix-output method this module passes with fixed values.
constexpr uint16_t kKeyMatrix278 = 278;
constexpr uint16_t kKeyMatrix280 = 280;
constexpr uint16_t kKeyMatrix366 = 366;
constexpr uint16_t kKeyMatrix394 = 394;
constexpr int32_t kLineOption = 2;
constexpr int32_t kCorrelationFormat = 4;
// Catalogue-0 text of the label block's heading.
constexpr int32_t kTextLabelHeading = 420;

MethodArgument names_argument(uint16_t key, const ColumnNameRef* names, int32_t count) {
  return block_argument(key, kArgArray28, count, names);
}

}  // namespace

void write_matrix_output(OutputSetup* output, const MatrixOutput& matrix) {
  static const int32_t correlation_format = kCorrelationFormat;
  // The fullest case fills all 20 slots: 14 unconditional arguments, 2 for a packed matrix, 2 for
  // the covariance type, 1 for correlations and 2 for row labels would be 21 less the shared
  // count, so a new argument needs a larger array.
  MethodArgument a[20];
  int32_t n = 0;
  a[n++] = text_argument(kKeyTemplate, matrix.template_name);
  a[n++] = text_argument(kKeyName, matrix.name);
  a[n++] = text_object_argument(kKeyLabel, host_text_from_catalogue(kCatalogueLabels, matrix.label));
  a[n++] = address_argument(kKeyMatrixValues, const_cast<double*>(matrix.values), kArgDoubleArray);
  a[n++] = integer_argument(kKeyMatrix278, 0);
  a[n++] = integer_argument(kKeyMatrixRows, matrix.rows);
  a[n++] = integer_argument(kKeyMatrixColumns, matrix.columns);
  a[n++] = text_argument(kKeyMatrixStorage, matrix.packed ? "sa" : "rb");
  // A packed matrix is symmetric, so one names array serves both directions and must hold as many
  // entries as there are rows.
  if (matrix.packed) a[n++] = names_argument(kKeyMatrixRowNames, matrix.names, matrix.rows);
  a[n++] = names_argument(kKeyMatrixColumnNames, matrix.names, matrix.columns);
  if (matrix.covariance_type != nullptr) {
    a[n++] = text_argument(kKeyDynamicName, "Covtype");
    a[n++] = text_argument(kKeyDynamicValue, matrix.covariance_type);
  }
  a[n++] = integer_argument(kKeyLineOption, kLineOption);
  a[n++] = text_object_argument(kKeyMatrixTitle, host_text_from_catalogue(kCatalogueLabels, matrix.title));
  a[n++] = integer_argument(kKeyMatrix280, 1);
  a[n++] = integer_argument(kKeyMatrix366, 1);
  if (matrix.packed)
    a[n++] = text_object_argument(kKeyMatrix394, host_text_from_catalogue(kCatalogueLabels, kTextLabelHeading));
  if (matrix.correlations) a[n++] = address_argument(kKeyMatrixFormat, const_cast<int32_t*>(&correlation_format));
  if (matrix.labels != nullptr && matrix.label_width > 0) {
    a[n++] = address_argument(kKeyRowLabels, const_cast<char*>(matrix.labels), kArgBuffer);
    a[n++] = integer_argument(kKeyRowLabelWidth, matrix.label_width);
  }
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodWriteMatrix, n, a));
}
