#include "output/listing_layout.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "output/cell_display.h"

namespace rt {
namespace {

// The blanks between two columns.
constexpr size_t kGap = 2;
// A character column is not narrowed below this to make room.
constexpr size_t kNarrowestColumn = 8;
// A header stacked to make room takes at most this many lines.
constexpr size_t kMostHeaderLines = 3;

struct Column {
  size_t index;     // among the shown columns
  size_t width;
  bool numeric;
};

size_t width_of(const std::vector<Column>& columns) {
  size_t total = 0;
  for (const Column& c : columns) total += c.width;
  return columns.empty() ? 0 : total + kGap * (columns.size() - 1);
}

std::string padded(const std::string& text, size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

void add_line(std::string line, std::string* out) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out->append(line).push_back('\n');
}

// Narrows the widest character columns, as far as kNarrowestColumn, until
// the columns take at most `room`.
void narrow_to(size_t room, std::vector<Column>* columns) {
  for (size_t total = width_of(*columns); total > room;) {
    Column* widest = nullptr;
    size_t next = kNarrowestColumn;  // the width of the next narrower character column
    for (Column& c : *columns) {
      if (c.numeric || c.width <= kNarrowestColumn) continue;
      if (widest == nullptr || c.width > widest->width) {
        if (widest != nullptr) next = std::max(next, widest->width);
        widest = &c;
      } else {
        next = std::max(next, c.width);
      }
    }
    if (widest == nullptr) return;
    const size_t cut = std::min(widest->width - next, total - room);
    widest->width -= std::max<size_t>(cut, 1);
    total = width_of(*columns);
  }
}

// The narrowest width, no narrower than the column's cells nor the
// header's longest word, at which the header takes at most kMostHeaderLines
// lines.
size_t stacked_header_width(const std::string& header, const std::vector<std::vector<std::string>>& cells,
                            size_t k) {
  size_t width = 1;
  for (const std::vector<std::string>& row : cells)
    if (k < row.size()) width = std::max(width, row[k].size());
  for (size_t start = 0; start < header.size();) {
    const size_t end = std::min(header.find(' ', start), header.size());
    width = std::max(width, end - start);
    start = end + 1;
  }
  while (wrapped_lines(header, width).size() > kMostHeaderLines) ++width;
  return width;
}

// One panel: the row labels and `columns`, header, rule and rows.
void add_panel(const TableRecord& record, const std::vector<size_t>& shown,
               const std::vector<std::vector<std::string>>& cells, const std::vector<Column>& columns,
               std::string* out) {
  std::vector<std::vector<std::string>> headers;
  size_t header_lines = 1;
  for (const Column& c : columns) {
    headers.push_back(wrapped_lines(record.columns[shown[c.index]].header, c.width));
    header_lines = std::max(header_lines, headers.back().size());
  }
  for (size_t line = 0; line < header_lines; ++line) {
    std::string text;
    for (size_t k = 0; k < columns.size(); ++k) {
      // Headers of fewer lines stand on the rule.
      const size_t blank = header_lines - headers[k].size();
      if (k > 0) text.append(kGap, ' ');
      text += padded(line < blank ? "" : headers[k][line - blank], columns[k].width, columns[k].numeric);
    }
    add_line(text, out);
  }
  std::string rule;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) rule.append(kGap, ' ');
    rule.append(columns[k].width, '-');
  }
  add_line(rule, out);
  for (const std::vector<std::string>& row : cells) {
    std::vector<std::vector<std::string>> pieces;
    size_t lines = 1;
    for (const Column& c : columns) {
      pieces.push_back(c.index < row.size() ? wrapped_lines(row[c.index], c.width) : std::vector<std::string>{""});
      lines = std::max(lines, pieces.back().size());
    }
    for (size_t line = 0; line < lines; ++line) {
      std::string text;
      for (size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) text.append(kGap, ' ');
        text += padded(line < pieces[k].size() ? pieces[k][line] : "", columns[k].width, columns[k].numeric);
      }
      add_line(text, out);
    }
  }
}

}  // namespace

std::vector<std::string> wrapped_lines(std::string_view text, size_t width) {
  // A column of width 0 (a blank header over empty cells) has only empty
  // texts to wrap.
  assert(width > 0 || text.empty());
  std::vector<std::string> lines;
  while (text.size() > width) {
    size_t end = text.rfind(' ', width);
    size_t next = end;
    if (end == std::string_view::npos || end == 0) {
      // No blank to break at: break before the character that would pass
      // the width.
      end = width;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      if (end == 0) end = width;
      next = end;
    }
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(next);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

std::string centered(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string((width - text.size()) / 2, ' ') + text;
}

std::string listing_table(const TableRecord& record, size_t line_size) {
  const std::vector<size_t> shown = displayed_columns(record);
  const std::vector<std::vector<std::string>> cells = display_cells(record, shown);

  std::vector<Column> columns;
  for (size_t k = 0; k < shown.size(); ++k) {
    const OutputColumn& column = record.columns[shown[k]];
    Column c{k, column.header.size(), is_numeric_column(column)};
    for (const std::vector<std::string>& row : cells)
      if (k < row.size()) c.width = std::max(c.width, row[k].size());
    columns.push_back(c);
  }
  // A table wider than the line stacks its long headers first.
  if (width_of(columns) > line_size)
    for (Column& c : columns) c.width = stacked_header_width(record.columns[shown[c.index]].header, cells, c.index);
  std::vector<Column> labels, others;
  for (const Column& c : columns) (record.columns[shown[c.index]].row_label ? labels : others).push_back(c);
  // The row labels leave room beside them for the other columns, up to half
  // of the line; labels that cannot be narrowed to that are not repeated,
  // and every column then has the whole line.
  const size_t label_room = others.empty() ? line_size : line_size - kGap - std::min(width_of(others), line_size / 2);
  narrow_to(label_room, &labels);
  if (width_of(labels) > label_room) {
    others.insert(others.begin(), labels.begin(), labels.end());
    labels.clear();
    std::sort(others.begin(), others.end(), [](const Column& a, const Column& b) { return a.index < b.index; });
  }
  // Each other column takes its width and the gap before it (before the
  // first column of a panel without labels, a gap the line does not show).
  const size_t capacity = labels.empty() ? line_size + kGap : line_size - width_of(labels);
  const size_t room = capacity - kGap;  // the widest a column may be
  for (Column& c : others) c.width = std::min(c.width, room);

  // A text column too wide for what is left of a panel is narrowed to it
  // when at least half of the room is left.
  std::vector<std::vector<Column>> panels;
  size_t left = 0;  // of the last panel's capacity
  for (Column c : others) {
    if (!c.numeric && kGap + c.width > left && left >= kGap + std::max(kNarrowestColumn, room / 2))
      c.width = left - kGap;
    if (panels.empty() || kGap + c.width > left) {
      panels.push_back(labels);
      left = capacity;
    }
    panels.back().push_back(c);
    left -= kGap + c.width;
  }
  if (panels.empty()) panels.push_back(labels);
  for (std::vector<Column>& panel : panels)
    std::stable_sort(panel.begin(), panel.end(), [](const Column& a, const Column& b) { return a.index < b.index; });

  std::string out = "\n";
  const size_t title_width = std::max<size_t>(1, std::min(line_size, width_of(panels.front())));
  for (const std::string* line : {&table_heading(record), &record.subtitle}) {
    if (line != &record.subtitle || !line->empty())
      for (const std::string& piece : wrapped_lines(*line, line_size)) add_line(centered(piece, title_width), &out);
  }
  for (size_t p = 0; p < panels.size(); ++p) {
    out += "\n";
    add_panel(record, shown, cells, panels[p], &out);
  }
  for (const std::string& note : record.notes)
    for (const std::string& piece : wrapped_lines(note, line_size)) add_line(piece, &out);
  return out;
}

}  // namespace rt
