#include "data/variable_binding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/input_data_set.h"

namespace rt {
namespace {

// How far ahead of the current observation a pass over a column asks for
// its values: the passes read a dozen columns side by side, more streams
// than the processor follows on its own, so each one is fetched ahead.
constexpr uintptr_t kPrefetchBytes = 512;

// Asks for the values a few observations past `value` without forming a
// pointer beyond the column (a prefetch never faults).
void prefetch_ahead(const double* value) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(value) + kPrefetchBytes));
}

// One raw numeric value, from its column to where it is bound.
void copy_number(const double* value, char* target) {
  prefetch_ahead(value);
  std::memcpy(target, value, sizeof(double));
}

}  // namespace

VariableListBinding::VariableListBinding(InputDataSet* owner, int capacity)
    : owner_(owner), capacity_(capacity) {
  record_.list.data_set = owner->handle();
  record_.binding = this;
}

void VariableListBinding::end() {
  ended_ = true;
  const auto count = static_cast<int>(bindings_.size());
  const bool all_numbers =
      std::all_of(bindings_.begin(), bindings_.end(), [](const Binding& b) { return b.column != nullptr; });
  uniform_numbers_ = count > 0 && all_numbers && (address_bindings_ == 0 || address_bindings_ == count);
  owner_->list_ended();
  record_.list.direct_copy = &direct_copy;
  record_.list.flags |= kListDirectCopy;
}

HostStatus VariableListBinding::direct_copy(VariableList* list) {
  reinterpret_cast<const Record*>(list)->binding->copy_current(static_cast<char*>(list->record));
  return kStatusOk;
}

std::string VariableListBinding::define(int number, int64_t position, void* address, int length,
                                        int32_t type) {
  const DataTable& table = owner_->table();
  if (ended_) return "the list is already ended";
  if (static_cast<int>(bindings_.size()) >= capacity_)
    return "the list was begun for " + std::to_string(capacity_) + " variables";
  if (number < 1 || number > static_cast<int>(table.variables.size()))
    return "variable number " + std::to_string(number) + " is not a variable of the data set";
  if (type != kBindRaw && type != kBindFormatted)
    return "value type " + std::to_string(type) + " is neither raw (8) nor formatted (4)";
  if (length < 1 || length > kMaxCharacterLength)
    return "length " + std::to_string(length) + " is outside 1 to " + std::to_string(kMaxCharacterLength);
  const DataVariable& v = table.variables[number - 1];
  if (type == kBindRaw && v.type == kVariableNumeric && length != 8)
    return "the numeric variable " + v.name + " is bound raw with length " + std::to_string(length) + ", not 8";
  if (address == nullptr && position < 0)
    return "variable " + v.name + " is bound to neither an address nor a position";
  const double* column = type == kBindRaw && v.type == kVariableNumeric ? v.numbers.data() : nullptr;
  bindings_.push_back({column, static_cast<char*>(address), position, number - 1, length, type});
  if (address != nullptr) ++address_bindings_;
  return {};
}

void VariableListBinding::copy_current(char* row) const {
  const int64_t current = owner_->current();
  if (current < 0 || (row == nullptr && address_bindings_ == 0)) return;
  if (uniform_numbers_) {
    if (address_bindings_ > 0)
      for (const Binding& b : bindings_) copy_number(b.column + current, b.address);
    else
      for (const Binding& b : bindings_) copy_number(b.column + current, row + b.position);
    return;
  }
  for (const Binding& b : bindings_) {
    char* target = b.address != nullptr ? b.address : (row != nullptr ? row + b.position : nullptr);
    if (target == nullptr) continue;
    // Raw numeric values, the bulk of every pass, are copied here directly;
    // formatted and character values go through the data set's conversion.
    if (b.column != nullptr)
      copy_number(b.column + current, target);
    else
      owner_->copy_value(b.variable, b.type, b.length, target);
  }
}

}  // namespace rt
