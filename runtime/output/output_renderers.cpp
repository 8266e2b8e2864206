/*
 * Renders output records as a plain-text listing, one HTML report, and folders of CSV and SVG
 * files. The listing and the report compare a shown record's step and BY group with the last ones
 * seen and write headings only on a change, so records must arrive in output order. The report
 * grows in a partial file that is completed and committed at the end of the run, while the folder
 * sinks gather files in a batch committed when a step or the run ends. A report or file that
 * cannot be written is logged and sets failed_, which the caller reads after finish().
 */
#include "output/output_renderers.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "output/cell_display.h"
#include "output/listing_layout.h"
#include "host/log.h"
#include "host/system_options.h"
#include "data/output_data_set.h"
#include "data/replacing_file.h"
#include "output/svg_figure.h"
#include "data/value_formats.h"

namespace rt {

// Each step's output begins with its heading, each BY group's with its
// values.
void ListingSink::place(const OutputPlace& where) {
  // Both remembered values start at 0, so output placed in step 0 and group 0 gets no heading.
  if (where.step == step_ && where.by_group == by_group_) return;
  const size_t line_size = static_cast<size_t>(line_size_());
  // This test needs step_ to hold the previous step still, so step_ is updated only afterwards.
  // Going from group 1 to group 2 of step 3 prints just the BY line; going on to step 4 prints the
  // new step's heading first.
  if (where.step != step_ && !where.step_heading.empty())
    out_ << "\n" << centered(where.step_heading, line_size) << "\n";
  step_ = where.step;
  by_group_ = where.by_group;
  if (!where.by_line.empty()) out_ << "\n" << centered("----- " + where.by_line + " -----", line_size) << "\n";
}

void ListingSink::table(const TableRecord& record) {
  if (record.plot_data) return;
  place(record.place);
  out_ << listing_table(record, static_cast<size_t>(line_size_()));
}

void ListingSink::text_line(const TextLineRecord& record) {
  place(record.place);
  const size_t line_size = static_cast<size_t>(line_size_());
  // Wrapping comes before centring, so the pieces of a long text are centred one by one. Any
  // justification other than 'c' leaves the lines at the left.
  for (const std::string& line : wrapped_lines(record.text, line_size))
    out_ << (record.justification == 'c' ? centered(line, line_size) : line) << "\n";
}

// Replacements go to a separate string, so the ampersand of an entity just added is not escaped
// again. Both quote characters are covered because the result also goes inside quoted attributes
// such as id and data-template.
std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The report heads each step and each BY group as the listing does, and
// lists them in its contents.
void HtmlReportSink::place(const OutputPlace& where) {
  if (where.step == step_ && where.by_group == by_group_) return;
  const std::string step_id = "step-" + std::to_string(where.step);
  if (where.step != step_ && !where.step_heading.empty()) {
    // The heading and its contents entry must share the id that unique_id returns, not the one
    // asked for, or the link would miss when output comes back to a step headed before. Group 2 of
    // step 3 asks for "step-3-by-2".
    const std::string id = unique_id(step_id);
    append("<h1 class=\"step\" id=\"" + escape_html(id) + "\">" + escape_html(where.step_heading) + "</h1>\n");
    add_contents_entry(1, id, where.step_heading);
  }
  step_ = where.step;
  by_group_ = where.by_group;
  if (!where.by_line.empty()) {
    const std::string id = unique_id(step_id + "-by-" + std::to_string(where.by_group));
    append("<h2 class=\"by-group\" id=\"" + escape_html(id) + "\">" + escape_html(where.by_line) + "</h2>\n");
    add_contents_entry(2, id, where.by_line);
  }
}

// Callers pass the id and the text raw, since both are escaped here. The entries pile up as
// finished HTML in contents_ until the run ends.
void HtmlReportSink::add_contents_entry(int level, const std::string& id, const std::string& text) {
  contents_ += "<li class=\"level" + std::to_string(level) + "\"><a href=\"#" + escape_html(id) + "\">" +
               escape_html(text) + "</a></li>\n";
}

// The contents are known only when the run ends, after the report's body
// has gone to its file; the style sheet shows them first.
std::string HtmlReportSink::contents() const {
  // Without entries the whole navigation block is left out, heading included.
  if (contents_.empty()) return "";
  return "<nav class=\"contents\" aria-label=\"Contents\">\n<h1>Contents</h1>\n<ul>\n" + contents_ + "</ul>\n</nav>\n";
}

// The numbering of a repeated id goes on from where it stopped: a report
// with a table per BY group would otherwise try every earlier number again
// for each new table.
std::string HtmlReportSink::unique_id(const std::string& wanted) {
  std::string id = wanted.empty() ? "table" : wanted;
  // The reference points into the map, so the increments below last beyond this call. A new id
  // starts at 0, which becomes 2: asking for "Fit" three times gives "Fit", "Fit_2" and "Fit_3"
  // and leaves 4 as the next number. The loop also steps over a numbered id that was itself asked
  // for earlier.
  int& n = next_number_[id];
  if (n == 0) n = 2;
  while (ids_.count(id) != 0) id = wanted + "_" + std::to_string(n++);
  ids_.insert(id);
  return id;
}

namespace {

// The body is a flex column and nav.contents has order -1, which is what shows the contents above
// sections written before it. The class names here must match those the sink puts on its elements.
constexpr char kHtmlHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>tolma output</title>\n"
    "<style>\nbody{font-family:sans-serif;margin:2em}\ntable{border-collapse:collapse;margin:1em 0}\n"
    "caption{font-weight:bold;padding:.3em}\nth,td{border:1px solid #999;padding:.2em .6em}\n"
    "td.n{text-align:right}\n.by-group{font-size:1.1em;border-bottom:1px solid #333}\n.c{text-align:center}\n"
    "body{display:flex;flex-direction:column;align-items:flex-start}\nnav.contents{order:-1}\n"
    "h1.step{font-size:1.3em;border-bottom:2px solid #333;align-self:stretch}\n"
    "nav.contents ul{list-style:none;padding-left:0}\nnav.contents li.level2{padding-left:1.5em}\n"
    "nav.contents li.level3{padding-left:3em}\n"
    "</style>\n</head>\n<body>\n";
constexpr char kHtmlTail[] = "</body>\n</html>\n";

}  // namespace

// With a path, the file is opened at the first piece of output and the head goes in ahead of it,
// once. The variable why carries the first failure past the remaining writes to the single give_up
// call.
void HtmlReportSink::append(const std::string& html) {
  if (path_.empty()) {
    body_ += html;
    return;
  }
  // After a failure the file has been discarded, so later output is dropped and the error is
  // logged once.
  if (failed_) return;
  std::string why;
  if (!file_.is_open()) {
    why = file_.open();
    if (why.empty()) why = file_.write(kHtmlHead);
  }
  if (why.empty()) why = file_.write(html);
  if (!why.empty()) give_up(why);
}

// Setting failed_ keeps append, end_step and finish from touching the discarded file again.
void HtmlReportSink::give_up(const std::string& why) {
  log_line(LogClass::kError, "the HTML report cannot be written: %s", why.c_str());
  file_.discard();
  failed_ = true;
}

// The report is written through every step: it may not go where one of
// them read its data.
void HtmlReportSink::end_step() {
  // A report kept in memory, or one with no output yet, has no open file to check.
  if (!file_.is_open() || failed_) return;
  if (const std::string why = file_.input_in_the_way(); !why.empty()) give_up(why);
}

void HtmlReportSink::table(const TableRecord& record) {
  if (record.plot_data) return;
  place(record.place);
  const std::string id = unique_id(record.template_name);
  std::string html = "<section class=\"table\" id=\"" + escape_html(id) + "\" data-template=\"" +
                     escape_html(record.template_name) + "\">\n<table>\n<caption>" +
                     escape_html(table_heading(record)) +
                     (record.subtitle.empty() ? "" : "<br>" + escape_html(record.subtitle)) + "</caption>\n<thead><tr>";
  // The header cells and the rows use the same list of column indexes. Cell k of a row therefore
  // belongs to columns[shown[k]]: if shown is {0, 2}, the second cell takes its alignment from
  // columns[2].
  const std::vector<size_t> shown = displayed_columns(record);
  for (size_t j : shown) html += "<th scope=\"col\">" + escape_html(record.columns[j].header) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : display_cells(record, shown)) {
    html += "<tr>";
    for (size_t k = 0; k < row.size(); ++k)
      html += std::string(is_numeric_column(record.columns[shown[k]]) ? "<td class=\"n\">" : "<td>") +
              escape_html(row[k]) + "</td>";
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
  for (const std::string& note : record.notes) html += "<p class=\"note\">" + escape_html(note) + "</p>\n";
  html += "</section>\n";
  // The section is built whole and appended in one piece, after place() has written any headings
  // that go above it.
  append(html);
  add_contents_entry(3, id, table_heading(record));
}

void HtmlReportSink::text_line(const TextLineRecord& record) {
  place(record.place);
  // Unlike the listing, the text goes in unwrapped, whatever its length.
  append(std::string(record.justification == 'c' ? "<p class=\"line c\">" : "<p class=\"line\">") +
         escape_html(record.text) + "</p>\n");
}

// A graph the runtime cannot draw is described by its template, data and
// dynamic variables.
void HtmlReportSink::describe_graph(const GraphRecord& record) {
  // This description gets no id and no contents entry, unlike a drawn graph.
  std::string html = "<section class=\"graph\" data-template=\"" + escape_html(record.template_name) +
                     "\"><p>Graph " + escape_html(record.label.empty() ? record.name : record.label) + " (" +
                     escape_html(record.template_name);
  for (const std::string& data : record.data_objects) html += ", data " + escape_html(data);
  for (const auto& [name, value] : record.dynamics) html += ", " + escape_html(name) + "=" + escape_html(value);
  html += ")</p></section>\n";
  append(html);
}

void HtmlReportSink::graph(const GraphRecord& record) {
  place(record.place);
  if (!record.figure) {
    describe_graph(record);
    return;
  }
  // One id serves the figure element, the SVG rendering and the contents link.
  const std::string id = unique_id(record.template_name);
  append("<figure class=\"graph\" id=\"" + escape_html(id) + "\" data-template=\"" +
         escape_html(record.template_name) + "\">\n" + render_svg(*record.figure, id) + "<figcaption>" +
         escape_html(record.label.empty() ? record.name : record.label) + "</figcaption>\n</figure>\n");
  add_contents_entry(3, id, record.label.empty() ? record.name : record.label);
}

// Only a report without a path fills body_, so this gives the full text just for the in-memory
// case. The contents follow the body, in the same order as finish() writes them.
std::string HtmlReportSink::document() const { return kHtmlHead + body_ + contents() + kHtmlTail; }

// The report went into its partial file piece by piece; it replaces the
// earlier report only now, complete.
void HtmlReportSink::finish() {
  if (path_.empty() || failed_) return;
  // This also opens the file when the run made no output, so even an empty report gets its head
  // and tail.
  append(contents() + kHtmlTail);
  // The append above can fail itself and discard the file, so the flag is tested again before the
  // commit.
  if (failed_) return;
  if (const std::string why = file_.commit(); !why.empty()) give_up(why);
}

// The set `used` lasts across steps, so a later step's table cannot take an earlier one's file
// name. "Quor.Tolma.FitStatistics" in BY group 3 gives "FitStatistics_3", and a second one in that
// group gives "FitStatistics_3_2".
std::string unique_file_stem(const std::string& template_name, const std::string& fallback, int64_t by_group,
                             std::set<std::string>* used) {
  static const std::string prefix = "Quor.Tolma.";
  std::string stem = template_name;
  if (stem.rfind(prefix, 0) == 0) stem = stem.substr(prefix.size());
  else if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(dot + 1);
  // From here the stem has at least one character, which the access to stem[0] below relies on.
  // The fallback is chosen before the character replacement, so it is cleaned as well.
  if (stem.empty()) stem = fallback.empty() ? "_" : fallback;
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') c = '_';
  if (stem[0] == '.') stem[0] = '_';
  if (by_group >= 2) stem.append("_").append(std::to_string(by_group));
  const std::string base = stem;
  for (int n = 2; used->count(stem) != 0; ++n) stem = base + "_" + std::to_string(n);
  used->insert(stem);
  return stem;
}

namespace {

// The error code of the creation is not examined; what counts is whether a folder stands there
// afterwards, so one that already exists is accepted.
std::string made_folder(std::string folder, const char* kind) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec))
    throw std::runtime_error(std::string("the ") + kind + "s folder " + folder + " cannot be made");
  return folder;
}

}  // namespace

// The folder is made while batch_ is being initialized, so the batch starts with an existing
// folder. The pointer kind is kept, not its text, so it must outlive the sink; the derived classes
// pass string literals.
FolderFileSink::FolderFileSink(std::string folder, const char* kind)
    : batch_(made_folder(std::move(folder), kind)), kind_(kind) {}

// A failure does not stop the sink: later files are still tried, and failed_ stays set to the end
// of the run.
void FolderFileSink::write_file(const std::string& name, const std::string& text) {
  if (const std::string why = batch_.add(name, text); !why.empty()) {
    log_line(LogClass::kError, "the %s file cannot be written: %s", kind_, why.c_str());
    failed_ = true;
  }
}

void FolderFileSink::commit() {
  if (const std::string why = batch_.commit(); !why.empty()) {
    log_line(LogClass::kError, "the %s files cannot be written: %s", kind_, why.c_str());
    failed_ = true;
  }
}

namespace {

// The texts a table's template gives beside its rows, as its file holds
// them: its title and each footnote a field of its own after the table's
// columns ("Title", "Footnote", "Footnote2", ...), the same in every row. A
// name one of the table's columns has already takes a leading "_".
NamedValues template_text_fields(const TableRecord& record) {
  NamedValues fields;
  auto add = [&](std::string name, const std::string& text) {
    // Names are compared without regard to case, so a column "TITLE" turns the field "Title" into
    // "_Title".
    auto taken = [&](const std::string& n) {
      return std::any_of(record.columns.begin(), record.columns.end(),
                         [&](const OutputColumn& c) { return upper_case(c.name) == upper_case(n); });
    };
    while (taken(name)) name = "_" + name;
    fields.emplace_back(std::move(name), text);
  };
  if (!record.title.empty()) add("Title", record.title);
  for (size_t k = 0; k < record.notes.size(); ++k)
    add(k == 0 ? "Footnote" : "Footnote" + std::to_string(k + 1), record.notes[k]);
  return fields;
}

}  // namespace

// Columns that are not displayed and plot data are written too, since neither flag is tested here.
void TableCsvSink::table(const TableRecord& record) {
  const std::string stem = unique_file_stem(record.template_name, record.name.empty() ? "Table" : record.name,
                                            record.place.by_group, &used_);
  const NamedValues texts = template_text_fields(record);
  std::string text;
  for (size_t j = 0; j < record.columns.size(); ++j) {
    if (j > 0) text += ',';
    text += csv_field(record.columns[j].name);
  }
  for (const auto& [name, value] : texts) text += ',' + csv_field(name);
  text += '\n';
  for (const auto& row : record.rows) {
    for (size_t j = 0; j < record.columns.size() && j < row.size(); ++j) {
      if (j > 0) text += ',';
      // Numbers skip the column's display style, so a p-value shown as "<.0001" keeps its full
      // value in the file.
      text += row[j].is_text ? csv_field(row[j].text) : format_number_exact(row[j].number);
    }
    for (const auto& [name, value] : texts) text += ',' + csv_field(value);
    text += '\n';
  }
  write_file(stem + ".csv", text);
}

void GraphSvgSink::graph(const GraphRecord& record) {
  if (!record.figure) {
    // An undrawn graph is a note and not a failure, and returning here uses up no file name.
    log_line(LogClass::kNote, "the graph %s (template %s) is not drawn: the runtime has no drawing for it",
             record.name.c_str(), record.template_name.c_str());
    return;
  }
  const std::string stem = unique_file_stem(record.template_name, record.name.empty() ? "Graph" : record.name,
                                            record.place.by_group, &used_);
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + render_svg(*record.figure, stem);
  write_file(stem + ".svg", document);
}

}  // namespace rt
