#include "data/data_object_copy.h"

#include <algorithm>
#include <cstring>

#include "data/data_set_store.h"
#include "host/host.h"
#include "host/log.h"
#include "missing_values.h"

namespace rt {
namespace {

// The most variables an output data set is made with (as the data-set
// service that creates writers allows).
constexpr size_t kMostVariables = 1000000;

// Warns, once per column and data set, that a column is not copied.
void leave_out(DataSetCopy& copy, const OutputTarget& target, const std::string& column, const char* reason) {
  for (const std::string& name : copy.left_out)
    if (names_equal(name, column)) return;
  copy.left_out.push_back(column);
  log_line(LogClass::kWarning, "the column %s is not copied to the data set %s: %s", column.c_str(),
           target.location().full_name().c_str(), reason);
  current_host().step().raise_code(kCodeWarning);
}

// Defines the data set's variables: the BY variables carried from the
// input's current group, then one variable per column of the data object
// (but one that a BY variable names), laid out one after another in the
// row that `append` reads.
std::string define_variables(DataSetStore& store, DataSetCopy& copy, OutputTarget& target, const DataTable& data,
                             InputDataSet* by_input) {
  std::vector<int32_t> by_numbers;
  if (by_input != nullptr)
    for (int index : by_input->by_variables()) by_numbers.push_back(index + 1);
  const size_t count = by_numbers.size() + data.variables.size();
  if (count > kMostVariables) return "the data object has too many columns";
  OutputDataSetWriter* writer = store.create_writer(&target, static_cast<int>(count));
  if (!by_numbers.empty()) {
    const std::string why = writer->copy_from(by_input, by_numbers.data(), static_cast<int32_t>(by_numbers.size()));
    if (!why.empty()) return why;
  }
  copy.columns.clear();
  copy.row_bytes = 0;
  for (const DataVariable& v : data.variables) {
    const bool by_name = std::any_of(by_numbers.begin(), by_numbers.end(), [&](int32_t number) {
      return names_equal(by_input->table().variables[static_cast<size_t>(number - 1)].name, v.name);
    });
    if (by_name) {
      leave_out(copy, target, v.name, "a BY variable has its name");
      continue;
    }
    CopiedColumn column{v.name, v.type == kVariableCharacter, v.type == kVariableCharacter ? v.length : 8,
                        copy.row_bytes};
    VariableEntry entry{};
    entry.name = v.name.data();
    entry.name_length = static_cast<int16_t>(v.name.size());
    entry.label = v.label.empty() ? nullptr : v.label.data();
    entry.label_length = static_cast<int16_t>(std::min<size_t>(v.label.size(), kMaxLabelLength));
    entry.type = v.type;
    entry.length = column.length;
    const std::string why = writer->define(entry, static_cast<int64_t>(column.position), nullptr, nullptr);
    if (!why.empty()) return why;
    copy.row_bytes += static_cast<size_t>(column.length);
    copy.columns.push_back(std::move(column));
  }
  return writer->open();
}

// Lays observation `k` of `data` into `row` under the copy's columns: a
// column the data object does not have this time is missing (or blank).
void fill_row(const DataSetCopy& copy, const DataTable& data, const std::vector<int>& sources, int64_t k,
              std::vector<char>* row) {
  for (size_t c = 0; c < copy.columns.size(); ++c) {
    const CopiedColumn& column = copy.columns[c];
    char* field = row->data() + column.position;
    const DataVariable* source = sources[c] >= 0 ? &data.variables[static_cast<size_t>(sources[c])] : nullptr;
    if (column.text) {
      std::memset(field, ' ', static_cast<size_t>(column.length));
      if (source != nullptr && source->type == kVariableCharacter) {
        const std::string_view text = source->texts[static_cast<size_t>(k)];
        std::memcpy(field, text.data(), std::min(text.size(), static_cast<size_t>(column.length)));
      }
    } else {
      const double value = source != nullptr && source->type == kVariableNumeric
                               ? source->numbers[static_cast<size_t>(k)]
                               : make_missing_value(kMissingOrdinary);
      std::memcpy(field, &value, sizeof value);
    }
  }
}

}  // namespace

std::string copy_data_object(DataSetStore& store, DataSetCopy& copy, const InputDataSet& rows,
                             InputDataSet* by_input) {
  OutputTarget* target = store.output(copy.target);
  if (target == nullptr) return "the registered output data set is no longer open";
  const DataTable& data = rows.table();
  if (target->writer() == nullptr) {
    const std::string why = define_variables(store, copy, *target, data, by_input);
    if (!why.empty()) return why;
  }
  OutputDataSetWriter* writer = target->writer();
  // Where each column's values come from; a column of this data object
  // that the data set was not made with is left out, with a warning.
  std::vector<int> sources;
  for (const CopiedColumn& column : copy.columns) sources.push_back(data.find(column.name));
  for (const DataVariable& v : data.variables) {
    const bool known = std::any_of(copy.columns.begin(), copy.columns.end(),
                                   [&](const CopiedColumn& c) { return names_equal(c.name, v.name); });
    if (!known) leave_out(copy, *target, v.name, "its variables were set by its first BY group");
  }
  std::vector<char> row(std::max<size_t>(copy.row_bytes, 1));
  for (int64_t k = 0; k < data.observation_count; ++k) {
    fill_row(copy, data, sources, k, &row);
    const std::string why = writer->append(row.data());
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace rt
