// The part of the table templates that says how the listing and the HTML
// report show a table's columns: the format of each numeric column, by its
// name, and the columns that label the rows (the leading character columns,
// else the first column), which a listing too wide for its lines repeats in
// every panel.
#pragma once

#include "output/output_records.h"

namespace rt {

// The column template of the value columns of a matrix table: all of them
// share one layout.
inline constexpr char kMatrixValueTemplate[] = "MatrixValue";

// A column with a column template of its own is named after a parameter or
// a variable, so its name says nothing of its format: it takes the format of
// every other statistic.
void apply_column_formats(TableRecord& record);
void mark_row_labels(TableRecord& record);

}  // namespace rt
