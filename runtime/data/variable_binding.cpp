#include "data/variable_binding.h"

#include <cstdint>
#include <cstring>

#include "data/input_data_set.h"

namespace rt {
namespace {

// How far ahead of the current observation a pass over a column asks for
// its values: the passes read a dozen columns side by side, more streams
// than the processor follows on its own, so each one is fetched ahead, a
// cache line at a time: once every kValuesPerLine observations.
constexpr uintptr_t kPrefetchBytes = 512;
constexpr int64_t kNumberBytes = sizeof(double);
constexpr int64_t kValuesPerLine = 64 / kNumberBytes;

// Bytes from column `from` to column `to`, taken as addresses: the columns
// may lie in separate blocks.
intptr_t column_distance(const double* from, const double* to) {
  return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

}  // namespace

VariableListBinding::VariableListBinding(InputDataSet* owner, int capacity)
    : owner_(owner), capacity_(capacity) {
  record_.list.data_set = owner->handle();
  record_.binding = this;
}

void VariableListBinding::end() {
  ended_ = true;
  make_copy_steps();
  owner_->list_ended();
  record_.list.direct_copy = &direct_copy;
  record_.list.flags |= kListDirectCopy;
}

bool VariableListBinding::continues_run(const CopyStep& step, const Binding& b) {
  if (step.first == nullptr || b.column == nullptr || (step.address == nullptr) != (b.address == nullptr)) return false;
  const int64_t offset = kNumberBytes * step.count;
  const bool target_follows =
      b.address != nullptr ? b.address == step.address + offset : b.position == step.position + offset;
  if (!target_follows) return false;
  return step.count == 1 || column_distance(step.first, b.column) == step.column_step * step.count;
}

void VariableListBinding::make_copy_steps() {
  steps_.clear();
  for (const Binding& b : bindings_) {
    if (!steps_.empty() && continues_run(steps_.back(), b)) {
      CopyStep& run = steps_.back();
      if (run.count == 1) run.column_step = column_distance(run.first, b.column);
      ++run.count;
      continue;
    }
    steps_.push_back({b.column, 0, b.address, b.position, 1, b.column == nullptr ? &b : nullptr});
  }
}

// Inlined into copy_current, which makes one or two runs for each
// observation of a pass: the call would cost as much as a short run.
[[gnu::always_inline]] inline void VariableListBinding::copy_run(const CopyStep& step, int64_t current, char* target,
                                                                 bool fetch_ahead) {
  auto source = reinterpret_cast<uintptr_t>(step.first + current);
  const auto column_step = static_cast<uintptr_t>(step.column_step);
  char* const end = target + kNumberBytes * step.count;
  if (fetch_ahead) {
    // Formed as integers, never as pointers past a column's end; a
    // prefetch never faults.
    uintptr_t ahead = source + kPrefetchBytes;
    for (int j = 0; j < step.count; ++j, ahead += column_step) __builtin_prefetch(reinterpret_cast<const void*>(ahead));
  }
  // Unrolled: a run is usually the whole of a pass's list, a dozen values or more.
#pragma GCC unroll 4
  for (; target != end; target += kNumberBytes, source += column_step)
    std::memcpy(target, reinterpret_cast<const void*>(source), sizeof(double));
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
  if (number == owner_->observation_number_variable() && type == kBindRaw && length == 8) {
    // The observation number: a column of its own, never part of the table.
    if (address == nullptr && position < 0) return "the observation number is bound to neither an address nor a position";
    bindings_.push_back({owner_->observation_numbers().data(), static_cast<char*>(address), position, -1, length, type});
    if (address != nullptr) ++address_bindings_;
    return {};
  }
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
  const bool fetch_ahead = current % kValuesPerLine == 0;
  for (const CopyStep& step : steps_) {
    char* target = step.address != nullptr ? step.address : (row != nullptr ? row + step.position : nullptr);
    if (target == nullptr) continue;
    // Raw numeric values, the bulk of every pass, are copied here directly;
    // formatted and character values go through the data set's conversion.
    if (step.converted == nullptr)
      copy_run(step, current, target, fetch_ahead);
    else
      owner_->copy_value(step.converted->variable, step.converted->type, step.converted->length, target);
  }
}

bool VariableListBinding::copies_rows_of(int64_t stride) const {
  if (!ended_ || address_bindings_ > 0) return false;
  for (const CopyStep& step : steps_)
    if (step.converted != nullptr || step.position < 0 || step.position > stride - kNumberBytes * step.count)
      return false;
  return true;
}

void VariableListBinding::copy_rows(int64_t first, int64_t count, char* rows, int64_t stride) const {
  for (int64_t observation = first; observation < first + count; ++observation, rows += stride) {
    const bool fetch_ahead = observation % kValuesPerLine == 0;
    for (const CopyStep& step : steps_) copy_run(step, observation, rows + step.position, fetch_ahead);
  }
}

}  // namespace rt
