/*
 * Serves a small CSV table to the code under test in place of the host's input data set. The
 * constructor parses the text into columns of cell strings, builds one variable entry per column
 * and installs the service functions in the host's tables. Those functions forward to the table: a
 * variable is looked up, a list of bindings is filled, a read picks the current row, and writing
 * an observation copies that row's cells into the caller's record. The group reading and the
 * whole-input reading keep separate positions but share the current row, so a copy takes the row
 * of whichever read last.
 */
#include "table_data_set.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host_services.h"
#include "missing_values.h"

namespace {

// The installed services are plain functions that do not get the table from their callers, so they
// reach it here. The constructor sets the pointer and the destructor clears it.
TableDataSet* active = nullptr;

constexpr HostStatus kRefused = make_status(true, 0x3f, 0x2e);

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  // getline yields no cell after a final comma, so it is added here: "a," gives "a" and an empty
  // cell.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

bool is_missing_cell(const std::string& cell) { return cell.empty() || cell == "."; }

bool reads_as_number(const std::string& cell) {
  char* end = nullptr;
  std::strtod(cell.c_str(), &end);
  // The whole cell must be consumed: "1E5" and "+3" are numbers, "E-5" and "1.5x" are not.
  return end != cell.c_str() && *end == '\0';
}

HostStatus find_variable(DataSetHandle*, const char* name, int32_t length, int32_t* number, int64_t) {
  *number = active->find(std::string(name, static_cast<size_t>(length)));
  return *number > 0 ? 0 : kStatusNoSuchVariable;
}

HostStatus get_variable(void*, int32_t number, VariableEntry** entry) {
  *entry = active->entry(number);
  return *entry != nullptr ? 0 : kStatusNoSuchVariable;
}

int32_t select_variables(DataSetHandle*, int32_t, const int32_t*, int32_t) { return 0; }

HostStatus set_read_mode(DataSetHandle*, int32_t mode, int64_t, int64_t) {
  // Restarting is the one mode served.
  return mode == kReadModeRestartGroup ? active->restart() : kRefused;
}

HostStatus serve_read_next(ReadRequest* request) { return active->read_next(request); }

HostStatus serve_read_any(ReadRequest* request, DataSetHandle*, int64_t, int64_t) { return active->read_any(request); }

HostStatus serve_restart_any(ReadRequest*, DataSetHandle*, int64_t, int64_t) {
  active->restart_any();
  return 0;
}

HostStatus begin_list(void*, int32_t, VariableList** list) {
  *list = active->new_list();
  return 0;
}

HostStatus define_variable(VariableList* list, int32_t number, int64_t position, void*, int32_t length, int32_t type,
                           int64_t, int64_t) {
  // Variable numbers count from 1, columns from 0. The cast holds because begin_list hands out
  // BoundList objects.
  static_cast<TableDataSet::BoundList*>(list)->bindings.push_back({number - 1, position, length, type});
  return 0;
}

HostStatus end_list(VariableList*) { return 0; }

HostStatus write_observation(void* list, void* record) {
  active->copy_current(*static_cast<TableDataSet::BoundList*>(list), static_cast<uint8_t*>(record));
  return 0;
}

}  // namespace

TableDataSet::TableDataSet(rt::Host& host, const std::string& csv) : host_(host) {
  active = this;
  std::stringstream in(csv);
  std::string line;
  std::getline(in, line);
  for (const std::string& name : split(line)) columns_.push_back({name, "", true, {}});
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells = split(line);
    // A short row is filled up with empty cells, which count as missing; surplus cells are
    // dropped.
    cells.resize(columns_.size());
    for (size_t k = 0; k < columns_.size(); ++k) columns_[k].cells.push_back(cells[k]);
    ++rows_;
  }
  // The entries point into the name strings of columns_, and callers keep pointers to entries, so
  // both vectors have their final size from here on.
  entries_.resize(columns_.size());
  for (size_t k = 0; k < columns_.size(); ++k) {
    Column& c = columns_[k];
    // One cell that is neither missing nor a number makes the column character. A column with no
    // such cell, even an empty one, stays numeric.
    for (const std::string& cell : c.cells)
      if (!is_missing_cell(cell) && !reads_as_number(cell)) c.numeric = false;
    VariableEntry& e = entries_[k];
    e.name = c.name.c_str();
    e.name_length = static_cast<int16_t>(c.name.size());
    e.type = c.numeric ? kVariableNumeric : kVariableCharacter;
    int32_t longest = 1;
    for (const std::string& cell : c.cells) longest = std::max(longest, static_cast<int32_t>(cell.size()));
    e.length = c.numeric ? 8 : longest;
    e.number = static_cast<int32_t>(k + 1);
    e.display_width = static_cast<int16_t>(c.numeric ? 12 : longest);
    e.formatted_width = e.display_width;
  }
  last_ = rows_;
  // Sequential reads go through the handle's own routine table; the other requests go through the
  // host's service tables below.
  routines_.read_next = &serve_read_next;
  handle_.routines = &routines_;

  rt::ServiceTables& t = host_.tables();
  t.install<host_service::host_find_variable>(&find_variable);
  t.install<host_service::host_get_variable>(&get_variable);
  t.install<host_service::host_select_variables>(&select_variables);
  t.install<host_service::host_set_read_mode>(&set_read_mode);
  t.install<host_service::host_data_set_request_12>(&serve_read_any);
  t.install<host_service::host_data_set_request_18>(&serve_restart_any);
  t.install<host_service::host_begin_variable_list>(&begin_list);
  t.install<host_service::host_define_variable>(&define_variable);
  t.install<host_service::host_end_variable_list>(&end_list);
  t.install<host_service::host_write_observation>(&write_observation);
}

TableDataSet::~TableDataSet() { active = nullptr; }

int32_t TableDataSet::find(const std::string& name) const {
  for (size_t k = 0; k < columns_.size(); ++k)
    if (upper(columns_[k].name) == upper(name)) return static_cast<int32_t>(k + 1);
  // Numbers start at 1, so 0 can mean that no column matches; entry turns it into a null pointer.
  return 0;
}

VariableEntry* TableDataSet::variable(const std::string& name) { return entry(find(name)); }

VariableEntry* TableDataSet::entry(int32_t number) {
  return number >= 1 && number <= static_cast<int32_t>(entries_.size()) ? &entries_[static_cast<size_t>(number - 1)]
                                                                        : nullptr;
}

void TableDataSet::set_label(const std::string& name, const std::string& label) {
  Column& c = columns_[static_cast<size_t>(find(name) - 1)];
  c.label = label;
  // The entry borrows the text of the column's label, so its pointer is taken after the
  // assignment, which may move the text.
  VariableEntry& e = entries_[static_cast<size_t>(find(name) - 1)];
  e.label = c.label.c_str();
  e.label_length = static_cast<int16_t>(c.label.size());
}

void TableDataSet::set_format_width(const std::string& name, int16_t width) {
  VariableEntry& e = entries_[static_cast<size_t>(find(name) - 1)];
  e.format_width = width;
  e.formatted_width = width;
}

// The new end holds at once, the new start from the next restart, which moves the position there.
void TableDataSet::set_group(size_t first, size_t last) {
  first_ = first;
  last_ = last;
}

HostStatus TableDataSet::restart() {
  if (fail_restart_) {
    // The failure happens once. A refused restart leaves the position, the read count and the end
    // flag as they were.
    fail_restart_ = false;
    return kRefused;
  }
  position_ = first_;
  reads_ = 0;
  handle_.flags &= ~kHandleAtEndOrFailed;
  return 0;
}

HostStatus TableDataSet::read_next(ReadRequest* request) {
  // The count starts at 0 with each restart, so -1 never matches. A refused read is counted but
  // does not advance the position: with fail_read_at(2) the third call is refused and the fourth
  // delivers the third row.
  if (reads_++ == fail_read_at_) {
    fail_read_at_ = -1;
    return kRefused;
  }
  if (position_ >= last_) {
    // The end is reported by the flag with a successful status. Without a current row,
    // copy_current then writes nothing.
    handle_.flags |= kHandleAtEndOrFailed;
    current_ = -1;
    return 0;
  }
  current_ = static_cast<int64_t>(position_++);
  request->record = &current_;
  return 0;
}

HostStatus TableDataSet::read_any(ReadRequest* request) {
  // Here the end is a refusal, not a flag. The group limits and the requested failures do not
  // apply to this reading.
  if (any_position_ >= rows_) return kRefused;
  current_ = static_cast<int64_t>(any_position_++);
  request->record = &current_;
  return 0;
}

TableDataSet::BoundList* TableDataSet::new_list() {
  // The table owns the lists through pointers, so a list handed out earlier stays in place when
  // the vector grows, and lives as long as the table.
  lists_.push_back(std::make_unique<BoundList>());
  lists_.back()->data_set = &handle_;
  return lists_.back().get();
}

double TableDataSet::number(const Column& c, size_t row) const {
  const std::string& cell = c.cells[row];
  return is_missing_cell(cell) ? make_missing_value(kMissingOrdinary) : std::strtod(cell.c_str(), nullptr);
}

// Raw numbers as doubles, raw texts blank-padded to the variable's length,
// formatted values left-aligned in the bound width ("." for a missing
// number, up to 10 significant digits).
void TableDataSet::copy_current(const BoundList& list, uint8_t* record) const {
  if (current_ < 0) return;
  const auto row = static_cast<size_t>(current_);
  for (const Binding& b : list.bindings) {
    const Column& c = columns_[static_cast<size_t>(b.column)];
    uint8_t* at = record + b.position;
    if (b.type == kBindRaw && c.numeric) {
      const double x = number(c, row);
      // Copied bytewise because the bound position need not be aligned for a double. The binding's
      // length plays no part: eight bytes are written.
      std::memcpy(at, &x, sizeof x);
      continue;
    }
    std::string text = is_missing_cell(c.cells[row]) ? std::string() : c.cells[row];
    if (b.type == kBindFormatted && c.numeric) {
      char buffer[32];
      const double x = number(c, row);
      if (is_missing(x))
        std::snprintf(buffer, sizeof buffer, ".");
      else
        std::snprintf(buffer, sizeof buffer, "%.10g", x);
      text = buffer;
    }
    // Pads or cuts to the bound length, with no terminating null: 1.5 bound at 12 characters
    // becomes "1.5" and nine blanks.
    text.resize(static_cast<size_t>(b.length), ' ');
    std::memcpy(at, text.data(), static_cast<size_t>(b.length));
  }
}
