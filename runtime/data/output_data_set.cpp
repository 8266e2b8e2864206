/*
 * Writes a data set as CSV text into a file that is committed only at the end. Variables are
 * defined first; opening then writes the header line, appending gathers rows in memory, and
 * finishing writes what is left and commits. Two blocks of rows take turns: the caller fills one
 * while a writing thread may still be turning the other into lines, and they are swapped only
 * after that thread has been joined. The writing thread leaves its failures in fields that the
 * caller's side reads after the join, and a failed write ends in one shared path that keeps the
 * first reason and drops the file.
 */
#include "data/output_data_set.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/host.h"
#include "data/input_data_set.h"
#include "missing_values.h"
#include "host/log.h"
#include "data/value_formats.h"
#include "data/variable_names.h"

namespace rt {

std::string csv_field(std::string_view text) {
  // The worst case is a text of quotes alone: each is doubled and two enclose the field, so a
  // single quote needs 2 * 1 + 2 = 4 bytes. The string is cut to the bytes really written.
  std::string out(2 * text.size() + 2, '\0');
  out.resize(static_cast<size_t>(write_csv_field(out.data(), text) - out.data()));
  return out;
}

// The caller provides room for 2 * text.size() + 2 bytes. Returns the position after the last byte
// written, with no terminator; an empty text writes nothing.
char* write_csv_field(char* out, std::string_view text) {
  // A leading blank forces quotes, a trailing one alone does not.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos || (!text.empty() && text[0] == ' ');
  if (!quote) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  *out++ = '"';
  for (char c : text) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

// The target keeps ownership. A second call destroys the earlier writer, whose uncommitted file is
// then discarded.
OutputDataSetWriter* OutputTarget::make_writer(int capacity) {
  writer_ = std::make_unique<OutputDataSetWriter>(this, capacity);
  return writer_.get();
}

OutputDataSetWriter::OutputDataSetWriter(OutputTarget* target, int capacity)
    : target_(target), capacity_(capacity), file_(target->location().path) {}

OutputDataSetWriter::~OutputDataSetWriter() { discard(); }

VariableEntry* OutputDataSetWriter::entry(int number) {
  if (number < 1 || number > static_cast<int>(entries_.size())) return nullptr;
  return &entries_[number - 1];
}

// Returns an empty string on success, otherwise the reason; a refused variable leaves the lists
// unchanged and `number` unset.
std::string OutputDataSetWriter::add(Variable v, int32_t* number) {
  if (open_ || target_->finished()) return "the data set is already open for writing";
  if (static_cast<int>(variables_.size()) >= capacity_)
    return "the data set was created with room for " + std::to_string(capacity_) + " variables";
  const std::string why = check_variable_name(v.name, NameRule::kAny);
  if (!why.empty()) return "a variable name " + why;
  for (const Variable& other : variables_)
    if (names_equal(other.name, v.name)) return "the variable " + v.name + " is defined twice";
  variables_.push_back(std::move(v));
  // `v` has been moved from by now, so the entry is filled from the stored variable.
  const Variable& added = variables_.back();
  VariableEntry e{};
  e.name = added.name.data();
  e.name_length = static_cast<int16_t>(added.name.size());
  e.label = added.label.empty() ? nullptr : added.label.data();
  e.label_length = static_cast<int16_t>(added.label.size());
  e.type = added.type;
  e.length = added.length;
  e.number = static_cast<int32_t>(variables_.size());
  e.formatted_width = e.display_width = static_cast<int16_t>(added.type == kVariableNumeric ? 12 : added.length);
  std::memset(e.format_name, ' ', sizeof e.format_name);
  entries_.push_back(e);
  if (number != nullptr) *number = e.number;
  return {};
}

std::string OutputDataSetWriter::define(const VariableEntry& d, int64_t position, void* field, int32_t* number) {
  if (d.name == nullptr || d.name_length < 1 || d.name_length > kMaxVariableNameLength)
    return "a variable descriptor has no name of 1 to 32 characters";
  if (d.type != kVariableNumeric && d.type != kVariableCharacter)
    return "a variable descriptor has the type " + std::to_string(d.type) + ", neither 1 nor 2";
  if (d.label_length < 0 || d.label_length > kMaxLabelLength || (d.label_length > 0 && d.label == nullptr))
    return "a variable descriptor has a label longer than 256 characters";
  Variable v;
  v.name.assign(d.name, static_cast<size_t>(d.name_length));
  while (!v.name.empty() && v.name.back() == ' ') v.name.pop_back();
  if (d.label_length > 0) v.label.assign(d.label, static_cast<size_t>(d.label_length));
  v.type = static_cast<VariableType>(d.type);
  v.length = d.type == kVariableNumeric ? 8 : d.length;
  // A numeric length of 0 is taken as 8; any other, such as 4, is refused.
  if (d.type == kVariableNumeric && d.length != 8 && d.length != 0)
    return "the numeric variable " + v.name + " has the length " + std::to_string(d.length) + ", not 8";
  // Numeric variables have length 8 by now, so only a character variable can fail here.
  if (v.length < 1 || v.length > kMaxCharacterLength)
    return "the character variable " + v.name + " has a length outside 1 to 32767";
  // A field address wins over a position when values are read. Without one, the position is an
  // offset into the row given to append, and 0 is valid.
  if (field == nullptr && position < 0) return "the variable " + v.name + " is bound to no field";
  v.field = static_cast<char*>(field);
  v.position = position;
  v.input = nullptr;
  v.input_index = -1;
  return add(std::move(v), number);
}

// Null `numbers` copies every variable and ignores `count`. Variables added before a refusal stay
// defined.
std::string OutputDataSetWriter::copy_from(InputDataSet* input, const int32_t* numbers, int32_t count) {
  const DataTable& table = input->table();
  const int total = static_cast<int>(table.variables.size());
  const int n = numbers == nullptr ? total : count;
  if (n < 0) return "a negative count of variables to copy";
  for (int k = 0; k < n; ++k) {
    // The sign is ignored: -3 copies variable 3, which has index 2 in the table.
    const int number = numbers == nullptr ? k + 1 : std::abs(numbers[k]);
    if (number < 1 || number > total) return "variable number " + std::to_string(number) + " is not in the input";
    const DataVariable& source = table.variables[number - 1];
    Variable v{source.name, source.label, source.type, source.length, nullptr, -1, input, number - 1};
    const std::string why = add(std::move(v), nullptr);
    if (!why.empty()) return why;
  }
  return {};
}

// A lost data set is an error of the step whatever else the step did.
std::string OutputDataSetWriter::abandon(const std::string& why) {
  // The first failure is kept: later calls return its reason without logging or raising the code
  // again.
  if (write_failed()) return failure_;
  failure_ = why;
  // The writing thread uses file_, so it must have ended before the file is discarded. Calling
  // end_writing here instead could lead back into this method.
  join_writing();
  open_ = false;
  file_.discard();
  const std::string name = target_->location().full_name();
  std::error_code ec;
  const bool earlier = std::filesystem::exists(target_->location().path, ec);
  log_line(LogClass::kError, "the data set %s cannot be written: %s%s", name.c_str(), why.c_str(),
           earlier ? ("; the earlier " + name + " is left as it was").c_str() : "");
  current_host().step().raise_code(kCodeFileFailure);
  return why;
}

std::string OutputDataSetWriter::open() {
  if (open_ || target_->finished() || write_failed()) return "the data set is already open";
  if (variables_.empty()) return "the data set has no variables";
  if (std::string why = file_.open(); !why.empty()) return abandon(why);
  std::string header;
  for (const Variable& v : variables_) {
    if (!header.empty()) header += ',';
    header += csv_field(v.name);
  }
  header += '\n';
  if (std::string why = file_.write(header); !why.empty()) return abandon(why);
  std::vector<VariableType> types;
  for (const Variable& v : variables_) types.push_back(v.type);
  // The first block copies the types and the second takes them by move, so the order matters. Both
  // have the same layout, which lets write_held swap them.
  held_ = std::make_unique<HeldOutputRows>(types);
  written_ = std::make_unique<HeldOutputRows>(std::move(types));
  open_ = true;
  return {};
}

// The observation's values, as the variables are bound when it is
// appended: a copied variable takes the input's current observation.
void OutputDataSetWriter::hold_values(const char* row) {
  // Values go in by the order of variables_, one for each, which is also the order of the header's
  // names.
  for (const Variable& v : variables_) {
    const bool numeric = v.type == kVariableNumeric;
    if (v.input != nullptr) {
      const int64_t observation = v.input->carried_observation();
      // Without a current observation in the input, a number is missing and a text is empty.
      if (observation < 0) {
        if (numeric) held_->add_number(make_missing_value(kMissingOrdinary));
        else held_->add_text({});
      } else if (numeric) {
        held_->add_number(v.input->number_at(v.input_index, observation));
      } else {
        held_->add_text(v.input->text_at(v.input_index, observation));
      }
      continue;
    }
    const char* source = v.field != nullptr ? v.field : row + v.position;
    if (numeric) {
      double value;
      // Copied bytewise because a field within a row need not be aligned for a double.
      std::memcpy(&value, source, sizeof value);
      held_->add_number(value);
      continue;
    }
    // The text ends at the first NUL or at the variable's length, then loses its trailing blanks:
    // length 5 holding "ab" and three blanks gives "ab", and all blanks give an empty text.
    size_t n = 0;
    while (n < static_cast<size_t>(v.length) && source[n] != '\0') ++n;
    while (n > 0 && source[n - 1] == ' ') --n;
    held_->add_text(std::string_view(source, n));
  }
  held_->end_row();
}

std::string OutputDataSetWriter::write_held() {
  if (std::string why = end_writing(); !why.empty()) return why;
  // The previous job reads written_ until it ends, so the swap must follow the join in
  // end_writing.
  std::swap(held_, written_);
  const int threads = current_host().runtime_threads();
  auto write = [this](int line_threads) {
    for (const std::string& piece : written_->take_lines(line_threads))
      if (std::string why = file_.write(piece); !why.empty()) {
        // Only recorded here, since abandon joins the writing thread and this may be running on
        // it.
        writing_failure_ = why;
        return;
      }
    file_.start_writeback();
  };
  if (threads > 1) {
    try {
      // A job must not throw: what it threw (memory it could not have)
      // is thrown again by the caller once it has waited for the job.
      writing_ = KeptThread([this, write, threads] {
        try {
          write(threads);
        } catch (...) {
          writing_exception_ = std::current_exception();
        }
      });
      // Success here means only that the job has started; its failure comes out at the next
      // write_held or in finish.
      return {};
    } catch (const std::system_error&) {
      // Without a writing thread the block is written here.
    }
  }
  write(threads);
  return end_writing();
}

std::string OutputDataSetWriter::end_writing() {
  // The job sets both failure fields without a lock, so they may be read only after the join.
  join_writing();
  // Exchanging clears the field, so the same exception is not thrown twice.
  if (writing_exception_) std::rethrow_exception(std::exchange(writing_exception_, nullptr));
  if (writing_failure_.empty()) return {};
  return abandon(std::exchange(writing_failure_, {}));
}

void OutputDataSetWriter::join_writing() {
  if (writing_.joinable()) writing_.join();
}

std::string OutputDataSetWriter::append(const char* row) {
  if (write_failed()) return failure_;
  if (!open_) return "the data set is not open for writing";
  if (row == nullptr)
    for (const Variable& v : variables_)
      if (v.input == nullptr && v.field == nullptr)
        return "the variable " + v.name + " is bound by position and no row was given";
  for (const Variable& v : variables_)
    if (v.input != nullptr && v.input->observation_released(v.input->carried_observation()))
      return "the values of the variable " + v.name + " in data set " + v.input->full_name() +
             " were given up in the step's last read of it";
  // The checks above come first, so a refused observation leaves no partial row in the block.
  hold_values(row);
  ++observations_;
  if (held_->full()) return write_held();
  return {};
}

std::string OutputDataSetWriter::finish() {
  if (write_failed()) return failure_;
  if (!open_) return "the data set is not open for writing";
  if (std::string why = write_held(); !why.empty()) return why;
  // write_held may only have started the last block's job; its outcome must be known before the
  // commit.
  if (std::string why = end_writing(); !why.empty()) return why;
  open_ = false;
  const DataSetAttributes& attributes = target_->attributes;
  ReplacingFile attributes_file(attributes_path(target_->location().path));
  // The attributes are written out before the data file is committed, so a failure here still
  // abandons the whole data set.
  if (!attributes.empty()) {
    std::string why = attributes_file.open();
    if (why.empty()) why = attributes_file.write(attributes_text(attributes));
    if (!why.empty()) return abandon(why);
  }
  // The turning point: a failure up to here abandons the data set, while a later one concerns the
  // attributes file alone, is logged and raises the step's code, and finish still returns success.
  if (std::string why = file_.commit(); !why.empty()) return abandon(why);
  target_->mark_finished();
  const std::string why = attributes.empty() ? remove_attributes_file() : attributes_file.commit();
  if (!why.empty()) {
    log_line(LogClass::kError, "the data set %s was written, but its attributes file was not brought up to date: %s",
             target_->location().full_name().c_str(), why.c_str());
    current_host().step().raise_code(kCodeFileFailure);
  }
  return {};
}

// A data set without attributes leaves no attributes file of an earlier
// data set of its name.
std::string OutputDataSetWriter::remove_attributes_file() const {
  const std::string path = attributes_path(target_->location().path);
  std::error_code ec;
  // Looks at a link itself, not its target, so a dangling link is found and removed too.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (!std::filesystem::exists(status)) return {};
  // Checked first because std::filesystem::remove would delete an empty folder.
  if (std::filesystem::is_directory(status)) return path + " is a folder";
  if (!std::filesystem::remove(path, ec))
    return "removing " + path + " failed: " + ec.message();
  return {};
}

// Drops the unfinished file quietly: unlike abandon, it logs nothing, raises no code and records
// no failure.
void OutputDataSetWriter::discard() {
  join_writing();
  open_ = false;
  file_.discard();
}

}  // namespace rt
