// The host's summaries of an input data set's numeric columns
// (host_summarize_numeric_columns), which let a pass that needs no more
// than each column's missing values and range go without reading the
// observations one by one.
#pragma once

namespace rt {
class Host;

void install_column_summary_service(Host& host);
}  // namespace rt
