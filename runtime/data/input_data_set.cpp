/*
 * Serves a table held in memory as a data set that is read one observation at a time. A read runs
 * over the current group, [group_begin_, group_end_), which is the whole table until next_by_group
 * or position_at_group_of narrows it. next_observation moves current_ forward, publishes it
 * through handle_.current_record and has the finished variable lists copy their values. The
 * variable entries point into the table's own strings, so they are rebuilt when a format or label
 * changes. After begin_last_read, the memory of numeric columns is handed back behind the read
 * position.
 */
#include "data/input_data_set.h"

#include <algorithm>
#include <cstring>

#include "memory/hand_back_pace.h"
#include "missing_values.h"
#include "data/value_formats.h"
#include "data/variable_binding.h"

namespace rt {
namespace {

// Rank of a missing value among missing values: "._" first, then ".", then
// ".A" to ".Z"; any other all-ones exponent (an infinity) last.
int missing_rank(double value) {
  const uint8_t kind = missing_kind(value);
  if (kind == kMissingUnderscore) return 1;
  if (kind == kMissingOrdinary) return 2;
  // The rank grows as the kind byte falls, 190 giving 3; a byte of 191 would collide with the rank
  // of ".".
  return 193 - kind;
}

// The observations a last read passes between two hand-backs of the
// columns' memory: a large page of each column.
constexpr int64_t kHandBackBand = int64_t{1} << 18;

// Fills exactly `length` bytes, with no ending null: "ab" in 4 bytes becomes "ab" and two blanks,
// and a longer text is cut. `length` must not be negative, as it is converted to an unsigned size.
void copy_padded(std::string_view text, int length, char* target) {
  const size_t n = std::min(text.size(), static_cast<size_t>(length));
  std::memcpy(target, text.data(), n);
  std::memset(target + n, ' ', static_cast<size_t>(length) - n);
}

}  // namespace

// Missing values sort below every number and among themselves by rank. They are settled first
// because a NaN is neither less nor greater than anything, so the last comparison would call it
// equal to every number.
int compare_numeric_keys(double a, double b) {
  const bool ma = is_missing(a), mb = is_missing(b);
  if (ma || mb) {
    if (!mb) return -1;
    if (!ma) return 1;
    const int ra = missing_rank(a), rb = missing_rank(b);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The shorter text counts as filled up with blanks, so "ab" equals "ab  ", while "a" followed by a
// tab sorts before "a". Bytes are compared unsigned, which puts those from 0x80 up after ASCII.
int compare_padded_texts(std::string_view a, std::string_view b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

InputDataSet::InputDataSet(DataSetLocation where, DataTable table)
    : where_(std::move(where)), full_name_(where_.full_name()), table_(std::move(table)) {
  entries_.resize(table_.variables.size());
  for (size_t i = 0; i < entries_.size(); ++i) refresh_entry(static_cast<int>(i));
  group_end_ = table_.observation_count;
}

InputDataSet::~InputDataSet() {
  // hand_back_behind may already have ended the pace when the read reached its end, so end() can
  // be called more than once for one data set.
  if (last_read_) hand_back_pace::end();
}

// Rebuilds the whole entry from the variable. Name and label are borrowed pointers with separate
// lengths, so this must run again whenever one of those strings is replaced.
void InputDataSet::refresh_entry(int index) {
  const DataVariable& v = table_.variables[index];
  VariableEntry& e = entries_[index];
  e = VariableEntry{};
  e.name = v.name.data();
  e.name_length = static_cast<int16_t>(v.name.size());
  e.label = v.label.empty() ? nullptr : v.label.data();
  e.label_length = static_cast<int16_t>(v.label.size());
  e.type = v.type;
  e.length = v.length;
  e.number = index + 1;
  // A character format without a width shows the variable's full length. The result is capped to
  // fit 16 bits: a length of 40000 gives a display width of 32767.
  const int width = v.format.kind == FormatKind::kCharacter && v.format.width == 0 ? v.length : v.format.width;
  e.display_width = static_cast<int16_t>(std::min(width, 32767));
  e.formatted_width = e.display_width;
  // The name field is padded with blanks and not ended by a null, so the blanks go in before the
  // name is copied over them.
  std::memset(e.format_name, ' ', sizeof e.format_name);
  if (v.format_declared) {
    e.format_width = e.formatted_width;
    e.format_decimals = static_cast<int16_t>(v.format.decimals);
    const char* name = v.format.kind == FormatKind::kBest ? "BEST" : (v.format.kind == FormatKind::kFixed ? "F" : "$");
    std::memcpy(e.format_name, name, std::strlen(name));
  }
}

std::vector<std::string> InputDataSet::variable_names() const {
  std::vector<std::string> names;
  for (const DataVariable& v : table_.variables) names.push_back(v.name);
  return names;
}

// Variables are numbered from 1. The observation number has an entry of its own, rebuilt in one
// shared member at each request; another number out of range gives null.
VariableEntry* InputDataSet::entry(int number) {
  if (number == observation_number_variable()) {
    static constexpr char kName[] = "_OBSERVATION_";
    observation_entry_ = VariableEntry{};
    observation_entry_.name = kName;
    observation_entry_.name_length = static_cast<int16_t>(sizeof kName - 1);
    observation_entry_.type = kVariableNumeric;
    observation_entry_.length = 8;
    observation_entry_.number = number;
    std::memset(observation_entry_.format_name, ' ', sizeof observation_entry_.format_name);
    return &observation_entry_;
  }
  if (number < 1 || number > static_cast<int>(entries_.size())) return nullptr;
  return &entries_[number - 1];
}

const std::vector<double>& InputDataSet::observation_numbers() {
  // Built at the first request and kept, counting from 1.
  if (observation_numbers_.empty())
    for (int64_t k = 0; k < table_.observation_count; ++k) observation_numbers_.push_back(static_cast<double>(k + 1));
  return observation_numbers_;
}

std::string InputDataSet::set_by_variables(const std::vector<std::string>& names,
                                           const std::vector<bool>& descending) {
  // The names are all looked up before anything is changed, so an unknown one leaves the earlier
  // BY variables and the read position as they were.
  std::vector<int> by;
  for (const std::string& name : names) {
    const int index = table_.find(name);
    if (index < 0) return "the BY variable " + name + " is not in data set " + where_.full_name();
    by.push_back(index);
  }
  by_ = std::move(by);
  by_descending_ = descending;
  // Variables without a flag of their own sort ascending, and compare_with can index a flag for
  // each BY variable.
  by_descending_.resize(by_.size(), false);
  start_by_iteration();
  return {};
}

std::string InputDataSet::set_format(const std::string& variable, const ValueFormat& format) {
  const int index = table_.find(variable);
  if (index < 0) return "the variable " + variable + " is not in data set " + where_.full_name();
  DataVariable& v = table_.variables[index];
  const bool character_format = format.kind == FormatKind::kCharacter;
  if (character_format != (v.type == kVariableCharacter))
    return "the format " + format_name(format) + " does not fit the " +
           (v.type == kVariableCharacter ? "character" : "numeric") + " variable " + v.name;
  v.format = format;
  // Width 0 is settled here as the variable's length, so that later uses of the format find a
  // definite width.
  if (character_format && v.format.width == 0) v.format.width = v.length;
  v.format_declared = true;
  refresh_entry(index);
  return {};
}

std::string InputDataSet::set_label(const std::string& variable, const std::string& label) {
  const int index = table_.find(variable);
  if (index < 0) return "the variable " + variable + " is not in data set " + where_.full_name();
  table_.variables[index].label = label;
  // The assignment may have moved the label's characters, which would leave the entry pointing at
  // the old ones.
  refresh_entry(index);
  return {};
}

// position_ is the observation to read next and current_ the one just read. At the end of the
// group current_ becomes -1 and the record pointer null, and further calls keep returning false
// until the position is moved.
bool InputDataSet::next_observation() {
  if (position_ >= group_end_) {
    current_ = -1;
    handle_.current_record = nullptr;
    hand_back_behind(position_);
    return false;
  }
  current_ = position_++;
  // With a window of 1000 this happens at observations 0, 1000, 2000 and so on, which limits how
  // much of the work file stays in memory.
  if (table_.paged_window > 0 && current_ % table_.paged_window == 0) table_.release_paged_memory();
  hand_back_behind(current_);
  record_word_ = current_ + 1;
  handle_.current_record = &record_word_;
  // The copying comes last because copy_value takes the observation from current_.
  for (const VariableListBinding* list : read_targets_) list->copy_current(nullptr);
  return true;
}

bool InputDataSet::begin_last_read() {
  // A paged table has its own release in next_observation, and BY groups need observations read
  // more than once, for the order check and the group bounds; neither can give up memory behind a
  // single pass.
  if (!read_for_step_ || table_.paged_values || !by_.empty()) return false;
  last_read_ = true;
  hand_back_pace::begin(table_.observation_count, kHandBackBand);
  return true;
}

// Every observation before `observation` counts as handed back, though the
// pages a column shares with its neighbours stay until the data set ends.
void InputDataSet::hand_back_before(int64_t observation, PageRecipient* recipient) {
  for (DataVariable& v : table_.variables)
    if (v.type == kVariableNumeric)
      v.numbers.hand_back_front(static_cast<size_t>(released_before_), static_cast<size_t>(observation), recipient);
  // Moved on only after the loop, since each column needs the old start of the range.
  released_before_ = observation;
  hand_back_pace::advance(observation);
}

void InputDataSet::hand_back_behind(int64_t observation, PageRecipient* recipient) {
  if (!last_read_) return;
  // Memory goes back in bands: with nothing released yet, observation 262143 does nothing and
  // 262144 hands back all those before it. At the end of the group only the pace ends, and the
  // remainder stays until the data set goes.
  if (observation >= group_end_)
    hand_back_pace::end();
  else if (observation - released_before_ >= kHandBackBand)
    hand_back_before(observation, recipient);
}

// Puts the read before the group's first observation; with current_ at -1, copy_value leaves its
// target untouched.
void InputDataSet::restart_group() {
  position_ = group_begin_;
  current_ = -1;
  handle_.current_record = nullptr;
}

bool InputDataSet::holds_whole_table() const {
  return by_.empty() && group_begin_ == 0 && group_end_ == table_.observation_count && !table_.paged_values;
}

// Once a last read has begun, the front of the columns may be gone, so the table no longer counts
// as readable from its start.
bool InputDataSet::reads_whole_table() const { return holds_whole_table() && !last_read_; }

bool InputDataSet::holds_observations(int64_t first, int64_t count) const {
  // The subtraction avoids overflow in first + count. Of 100 observations, first 90 with count 10
  // passes (90 <= 90) and count 11 does not (90 <= 89).
  return holds_whole_table() && first >= released_before_ && count >= 0 && first <= table_.observation_count - count;
}

// The next next_observation reads `observation` itself. In a last read those before it may be
// handed back, so the caller must be done with them; the range is not checked.
void InputDataSet::move_read_to(int64_t observation, PageRecipient* recipient) {
  position_ = observation;
  current_ = -1;
  handle_.current_record = nullptr;
  hand_back_behind(observation, recipient);
}

void InputDataSet::set_attributes(DataSetAttributes attributes) {
  attributes_ = std::move(attributes);
  // Cut and then filled with blanks, the type field has exactly kDataSetTypeLength characters.
  type_field_ = attributes_.type.substr(0, kDataSetTypeLength);
  type_field_.resize(kDataSetTypeLength, ' ');
}

// Numbers count from 1 within the group: in group [10, 15), number 3 sets position_ to 12 and
// number 6 is refused, leaving the read where it was.
bool InputDataSet::position_in_group(int64_t number) {
  if (number < 1 || number > group_end_ - group_begin_) return false;
  restart_group();
  position_ = group_begin_ + number - 1;
  return true;
}

// Until next_by_group is called, the group is the whole table, so a plain read needs no group
// step.
void InputDataSet::start_by_iteration() {
  group_begin_ = 0;
  group_end_ = table_.observation_count;
  next_group_ = 0;
  group_number_ = 0;
  restart_group();
}

int InputDataSet::compare_by_keys(int64_t a, int64_t b) const { return compare_with(*this, a, b); }

// Comparing neighbours is enough to prove the order; equal keys are in order. The index returned
// is that of the later of the two, hence at least 1.
int64_t InputDataSet::first_out_of_order() const {
  if (by_.empty()) return -1;
  for (int64_t k = 1; k < table_.observation_count; ++k)
    if (compare_by_keys(k - 1, k) > 0) return k;
  return -1;
}

// Without BY variables the whole table is the one group, and an empty table has none. When there
// are no more groups or the order fails, the group is left empty at the end, so that
// next_observation returns false.
InputDataSet::GroupStep InputDataSet::next_by_group(std::string* unsorted_message) {
  const int64_t n = table_.observation_count;
  if (next_group_ >= n || (by_.empty() && group_number_ > 0)) {
    group_begin_ = group_end_ = n;
    restart_group();
    return GroupStep::kNoMore;
  }
  const int64_t begin = next_group_;
  // The whole table is in memory, so its order is checked before the first
  // group is delivered: a data set out of order ends the step before any
  // group is analysed, rather than after the groups that precede the fault.
  const int64_t out_of_order = begin == 0 ? first_out_of_order() : -1;
  if (out_of_order > 0) {
    // The index counts from 0 and the message from 1: index 4 reads as observation 5 following
    // observation 4.
    if (unsorted_message != nullptr)
      *unsorted_message = "data set " + where_.full_name() + " is not sorted by its BY variables: observation " +
                          std::to_string(out_of_order + 1) + " (" + by_group_line_at(out_of_order) +
                          ") follows observation " + std::to_string(out_of_order) + " (" +
                          by_group_line_at(out_of_order - 1) + ")";
    group_begin_ = group_end_ = n;
    restart_group();
    return GroupStep::kUnsorted;
  }
  // The group runs to the first observation whose keys differ from its first: keys 1, 1, 2 give
  // [0, 2) and then [2, 3).
  int64_t end = by_.empty() ? n : begin + 1;
  while (end < n && compare_by_keys(begin, end) == 0) ++end;
  group_begin_ = begin;
  group_end_ = end;
  next_group_ = end;
  ++group_number_;
  restart_group();
  return GroupStep::kGroup;
}

std::string InputDataSet::by_group_line() const {
  if (by_.empty() || group_begin_ >= group_end_) return {};
  // The observations of a group agree in their BY values, so the first speaks for them all.
  return by_group_line_at(group_begin_);
}

std::string InputDataSet::by_group_line_at(int64_t observation) const {
  std::string line;
  for (int index : by_) {
    const DataVariable& v = table_.variables[index];
    std::string value = v.type == kVariableNumeric ? formatted_field(v.numbers[observation], v.format, 40)
                                                   : std::string(v.texts[observation]);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (!line.empty()) line += ' ';
    line += v.name + "=" + value;
  }
  return line;
}

// Index and observation both count from 0, unlike the variable numbers of entry(), and neither is
// checked here.
double InputDataSet::number_at(int index, int64_t observation) const {
  return table_.variables[index].numbers[observation];
}

std::string_view InputDataSet::text_at(int index, int64_t observation) const {
  return table_.variables[index].texts[observation];
}

void InputDataSet::copy_value(int index, int32_t type, int length, char* target) const {
  const DataVariable& v = table_.variables[index];
  if (current_ < 0) return;
  if (v.type == kVariableNumeric) {
    const double value = v.numbers[current_];
    // A raw number takes 8 bytes whatever `length` says, so the target must have room for them;
    // copying the bytes also keeps the kind of a missing value.
    if (type == kBindRaw) {
      std::memcpy(target, &value, sizeof value);
    } else {
      copy_padded(formatted_field(value, v.format, length), length, target);
    }
    return;
  }
  const std::string_view text = v.texts[current_];
  if (type == kBindRaw) copy_padded(text, length, target);
  else copy_padded(formatted_field(text, v.format, length), length, target);
}

// Looks for the other data set's BY variables in this table. With BY variables A and B, finding
// neither means absent; finding only A, or both with one of another type, is a mismatch.
ByVariableCheck InputDataSet::check_by_variables(const InputDataSet& input) const {
  int present = 0;
  bool type_differs = false;
  for (int index : input.by_) {
    const DataVariable& wanted = input.table_.variables[index];
    const int mine = table_.find(wanted.name);
    if (mine < 0) continue;
    ++present;
    if (table_.variables[mine].type != wanted.type) type_differs = true;
  }
  if (present == 0) return input.by_.empty() ? kByVariablesPresent : kByVariablesAbsent;
  if (type_differs || present < static_cast<int>(input.by_.size())) return kByVariablesMismatch;
  return kByVariablesPresent;
}

// Orders observation `mine` of this data set against observation `theirs`
// of `other` (whose BY variables stand in the same order) as the BY
// variables sort them: a descending variable reverses its comparison.
int InputDataSet::compare_with(const InputDataSet& other, int64_t mine, int64_t theirs) const {
  // The first variable that differs decides. Both BY lists must have the same length and the same
  // types, since only this side's type chooses the comparison; position_at_group_of makes sure of
  // it through check_by_variables.
  for (size_t k = 0; k < by_.size(); ++k) {
    const DataVariable& a = table_.variables[by_[k]];
    const DataVariable& b = other.table_.variables[other.by_[k]];
    const int c = a.type == kVariableNumeric ? compare_numeric_keys(a.numbers[mine], b.numbers[theirs])
                                             : compare_padded_texts(a.texts[mine], b.texts[theirs]);
    if (c != 0) return by_descending_[k] ? -c : c;
  }
  return 0;
}

ByGroupPosition InputDataSet::position_at_group_of(const InputDataSet& input) {
  // With no BY variables or no current group to follow, the whole table is taken.
  if (input.by_.empty() || input.group_begin_ >= input.group_end_) {
    start_by_iteration();
    return kByGroupPositioned;
  }
  if (check_by_variables(input) != kByVariablesPresent) return kByGroupNotFound;
  std::vector<int> by;
  for (int index : input.by_) by.push_back(table_.find(input.table_.variables[index].name));
  // Set before the order check, which compares by these keys. They stay set when the result is
  // unsorted or not found, while the group bounds keep their earlier values.
  by_ = std::move(by);
  by_descending_ = input.by_descending_;
  const int64_t n = table_.observation_count;
  for (int64_t i = 1; i < n; ++i)
    if (compare_by_keys(i - 1, i) > 0) return kByGroupUnsorted;
  // The scan relies on the order just checked. With keys 1, 2, 2, 4, an input key of 2 gives [1,
  // 3); a key of 3 stops both scans at index 3, and the empty range means not found.
  int64_t begin = 0;
  while (begin < n && compare_with(input, begin, input.group_begin_) < 0) ++begin;
  int64_t end = begin;
  while (end < n && compare_with(input, end, input.group_begin_) == 0) ++end;
  if (begin == end) return kByGroupNotFound;
  group_begin_ = begin;
  group_end_ = end;
  next_group_ = end;
  restart_group();
  return kByGroupPositioned;
}

void InputDataSet::list_ended() {
  // Rebuilding from lists_ keeps a list from being copied twice when this is called again. The
  // pointers are borrowed; lists_ owns the bindings.
  read_targets_.clear();
  for (const auto& list : lists_)
    if (list->ended() && list->copies_on_read()) read_targets_.push_back(list.get());
}

// The list stays owned here, and its address holds when lists_ grows, as only the owning pointers
// move. It receives no values on a read until list_ended picks it up.
VariableListBinding* InputDataSet::begin_list(int capacity) {
  lists_.push_back(std::make_unique<VariableListBinding>(this, capacity));
  return lists_.back().get();
}

}  // namespace rt
