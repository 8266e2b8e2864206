// What a step's output leaves behind: closed table instances with their
// rows, text lines and graph requests, in the order they were made, and the
// sinks that render them (the listing, the HTML report, CSV files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/graph_figure.h"
#include "output/table_rows.h"

namespace rt {

// How the listing and the HTML report show a numeric column's values (the
// CSV files keep every value exact).
enum class CellStyle {
  kBest,          // BEST8. (BEST12. for integer columns)
  kPValue,        // four decimals, or "<.0001"
  kFixed,         // `decimals` decimals
  kSignificant,   // `decimals` significant digits
};

struct OutputColumn {
  std::string name;
  std::string header;            // the label, or the name without one
  int32_t kind = 5;              // ColumnKind
  int width = 0;                 // character columns
  std::string column_template;   // key 339, when the column has one
  bool displayed = true;         // false: only the CSV file has the column
  CellStyle style = CellStyle::kBest;
  int decimals = 0;
  // Texts shown for missing values of particular kinds (a blank for "._").
  std::vector<std::pair<uint8_t, std::string>> missing_texts;
  // Texts shown for particular values (a test's outcome code).
  std::vector<std::pair<double, std::string>> value_texts;
};

inline OutputColumn make_output_column(std::string name, std::string header, int32_t kind) {
  OutputColumn column;
  column.name = std::move(name);
  column.header = std::move(header);
  column.kind = kind;
  return column;
}

// Where an output item stands: its step and BY group (0 without BY groups).
struct OutputPlace {
  int step = 0;
  int64_t by_group = 0;
  std::string by_line;
  std::string step_heading;  // the procedure and the line of its PROC statement
};

using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct TableRecord {
  OutputPlace place;
  std::string name;              // the table object's name
  std::string label;             // its label, the heading of a table whose template gives no title
  std::string title;             // the title its template gives (a matrix's, an InitialValues table's)
  std::string template_name;     // "Quor.Tolma.ParameterEstimates"
  std::string instance_name;     // unique within the run, for reading back
  NamedValues dynamics;
  std::string subtitle;          // a line under the title (a stratum's description)
  std::vector<OutputColumn> columns;  // the shown columns, in order
  TableRows rows;
  std::vector<std::string> notes;  // footnotes, shown under the rows
  bool plot_data = false;        // data for graphs (key 2640): not shown in the listing or the report
};

// What heads the table: its template's title, else its label, else its name.
inline const std::string& table_heading(const TableRecord& record) {
  if (!record.title.empty()) return record.title;
  return record.label.empty() ? record.name : record.label;
}

struct TextLineRecord {
  OutputPlace place;
  std::string text;
  char justification = 'l';
};

struct GraphRecord {
  OutputPlace place;
  std::string name;
  std::string label;
  std::string template_name;
  std::vector<std::string> data_objects;
  NamedValues dynamics;
  std::optional<Figure> figure;  // what the runtime draws of it, when it knows the template
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void table(const TableRecord& record) = 0;
  virtual void text_line(const TextLineRecord& record) = 0;
  virtual void graph(const GraphRecord& record) = 0;
  // A step has ended: put in place the files written for it.
  virtual void end_step() {}
  // The run is over: write what was kept back.
  virtual void finish() {}
  // A file of this rendering could not be written (the error is logged).
  bool failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

}  // namespace rt
