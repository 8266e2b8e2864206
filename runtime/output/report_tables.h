// Tables that the runtime's own analyses (the bridges built in) put out
// whole: the columns and rows are known when the table is written, so the
// table object is made, one instance opened under its template, filled and
// closed at once. The instance goes to the sinks like the module's tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_records.h"

namespace rt {

class OutputSystem;

struct ReportColumn {
  std::string name;
  std::string header;
  int32_t kind;   // ColumnKind (host_object.h); the template gives a numeric column its format
};

struct ReportTable {
  std::string template_name;   // "Quor.Tolma.Concordance"
  std::string name;            // the table object's name
  std::string label;           // its title
  std::vector<ReportColumn> columns;
  std::vector<std::vector<OutputCell>> rows;
  NamedValues dynamics;
  bool plot_data = false;      // the data of a graph: kept for --tables, not shown
};

// Writes the table; returns the instance's name, by which a graph reads it.
std::string print_report_table(OutputSystem& output, ReportTable table);

OutputCell number_cell(double value);   // NaN becomes the ordinary missing value
OutputCell text_cell(std::string text);

}  // namespace rt
