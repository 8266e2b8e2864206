// The three renderings of a run's output:
// - ListingSink: an aligned plain-text listing (titles, BY-group lines,
//   column headers, the cells as cell_display shows them, notes, text lines);
// - HtmlReportSink: one self-contained HTML file, each table a section whose
//   id is its template name, written into its partial file as the output
//   comes and put in place of the earlier report when the run ends;
// - TableCsvSink: one CSV file per table instance, named after the template
//   (the part after "Quor.Tolma."), "_2", "_3", ... for the later BY groups,
//   with the columns' names as the header and numbers at full precision;
// - GraphSvgSink: one SVG file per graph the runtime can draw, named the
//   same way after the graph's template.
// Plot data (instances opened for graphs) is kept out of the listing and
// the report; the CSV files have it.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "output/output_records.h"
#include "data/replacing_file.h"

namespace rt {

class ListingSink : public OutputSink {
 public:
  explicit ListingSink(std::ostream& out) : out_(out) {}
  void table(const TableRecord& record) override;
  void text_line(const TextLineRecord& record) override;
  void graph(const GraphRecord&) override {}

 private:
  void place(const OutputPlace& where);

  std::ostream& out_;
  int step_ = 0;
  int64_t by_group_ = 0;
};

class HtmlReportSink : public OutputSink {
 public:
  // An empty path keeps the report in memory (document()).
  explicit HtmlReportSink(std::string path) : path_(std::move(path)), file_(path_) {}
  void table(const TableRecord& record) override;
  void text_line(const TextLineRecord& record) override;
  void graph(const GraphRecord& record) override;
  void finish() override;
  std::string document() const;

 private:
  // Adds to the report: its partial file, or the body kept in memory.
  void append(const std::string& html);
  void place(const OutputPlace& where);
  std::string unique_id(const std::string& wanted);
  void describe_graph(const GraphRecord& record);

  std::string path_;
  ReplacingFile file_;
  std::string body_;  // in memory only
  std::set<std::string> ids_;
  std::map<std::string, int> next_number_;  // per wanted id: the next number to try
  int step_ = 0;
  int64_t by_group_ = 0;
};

// A file name (without extension) that is unique among `used` and stays
// inside its folder: the template's name after "Quor.Tolma." (or after its
// last dot), `fallback` when that is empty, "_g" for BY group g from 2, and
// "_n" for any other clash; characters other than letters, digits, '_',
// '.' and '-' become '_', and a leading dot becomes '_'.
std::string unique_file_stem(const std::string& template_name, const std::string& fallback, int64_t by_group,
                             std::set<std::string>* used);

class TableCsvSink : public OutputSink {
 public:
  // Creates the folder when it is not there; throws std::runtime_error when
  // it cannot.
  explicit TableCsvSink(std::string folder);
  void table(const TableRecord& record) override;
  void text_line(const TextLineRecord&) override {}
  void graph(const GraphRecord&) override {}

 private:
  std::string folder_;
  std::set<std::string> used_;
};

class GraphSvgSink : public OutputSink {
 public:
  // Creates the folder when it is not there; throws std::runtime_error when
  // it cannot.
  explicit GraphSvgSink(std::string folder);
  void table(const TableRecord&) override {}
  void text_line(const TextLineRecord&) override {}
  void graph(const GraphRecord& record) override;

 private:
  std::string folder_;
  std::set<std::string> used_;
};

std::string escape_html(const std::string& text);

}  // namespace rt
