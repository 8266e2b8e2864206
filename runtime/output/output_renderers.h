// The three renderings of a run's output:
// - ListingSink: an aligned plain-text listing (titles, BY-group lines,
//   column headers, the cells as cell_display shows them, notes, text lines);
// - HtmlReportSink: one self-contained HTML file, each step and BY group
//   headed as in the listing, each table a section whose id is its
//   template name, written into its partial file as the output comes and
//   put in place of the earlier report when the run ends, with contents
//   that link to every step, BY group, table and graph;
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
#include "data/replacing_file_batch.h"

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
  void end_step() override;
  void finish() override;
  std::string document() const;

 private:
  // Adds to the report: its partial file, or the body kept in memory.
  void append(const std::string& html);
  // The report cannot be written: says why and removes its partial file.
  void give_up(const std::string& why);
  void place(const OutputPlace& where);
  std::string unique_id(const std::string& wanted);
  void describe_graph(const GraphRecord& record);
  // A line of the contents: a step (level 1), a BY group (2), a table or a
  // graph (3), linked to its id.
  void add_contents_entry(int level, const std::string& id, const std::string& text);
  std::string contents() const;

  std::string path_;
  ReplacingFile file_;
  std::string body_;  // in memory only
  std::set<std::string> ids_;
  std::map<std::string, int> next_number_;  // per wanted id: the next number to try
  int step_ = 0;
  int64_t by_group_ = 0;
  std::string contents_;  // the lines of the contents, written when the run ends
};

// A file name (without extension) that is unique among `used` and stays
// inside its folder: the template's name after "Quor.Tolma." (or after its
// last dot), `fallback` when that is empty, "_g" for BY group g from 2, and
// "_n" for any other clash; characters other than letters, digits, '_',
// '.' and '-' become '_', and a leading dot becomes '_'.
std::string unique_file_stem(const std::string& template_name, const std::string& fallback, int64_t by_group,
                             std::set<std::string>* used);

// The file sinks of a folder: the files of a step are put in place
// together when it ends (replacing_file_batch.h), and those written
// outside a step when the run ends. A file that cannot be written is
// logged and fails the sink.
class FolderFileSink : public OutputSink {
 public:
  void end_step() override { commit(); }
  void finish() override { commit(); }

 protected:
  // Creates the folder when it is not there; throws std::runtime_error
  // naming it (the `kind` of its files: "table", "graph") when it cannot.
  FolderFileSink(std::string folder, const char* kind);
  // Writes the folder's file `name`; it is put in place at the commit.
  void write_file(const std::string& name, const std::string& text);

  std::set<std::string> used_;  // the stems of the files written

 private:
  void commit();

  ReplacingFileBatch batch_;
  const char* kind_;
};

class TableCsvSink : public FolderFileSink {
 public:
  explicit TableCsvSink(std::string folder) : FolderFileSink(std::move(folder), "table") {}
  void table(const TableRecord& record) override;
  void text_line(const TextLineRecord&) override {}
  void graph(const GraphRecord&) override {}
};

class GraphSvgSink : public FolderFileSink {
 public:
  explicit GraphSvgSink(std::string folder) : FolderFileSink(std::move(folder), "graph") {}
  void table(const TableRecord&) override {}
  void text_line(const TextLineRecord&) override {}
  void graph(const GraphRecord& record) override;
};

std::string escape_html(const std::string& text);

}  // namespace rt
