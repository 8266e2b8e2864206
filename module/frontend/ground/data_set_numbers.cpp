/*
 * Splits variables by type when they are bound: a numeric cell goes straight to the caller's
 * storage, while a character cell goes through a buffer of its own that is noted in the shared
 * record. Callers start the record once, bind their variables, then call the read step after each
 * observation is copied. Until that call, the destination of a character variable does not yet
 * hold the current observation's number. Input that cannot be used ends the step, so callers get
 * no error result to test.
 */
#include "frontend/ground/data_set_numbers.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data_set.h"
#include "frontend/ground/data_set_variable.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/number_text.h"
#include "host/observation_reading.h"
#include "host/status_check.h"
#include "variable_entry.h"

// A character variable bound as a number: its text and where its number
// goes.
struct NumberFromText {
  const VariableEntry* variable;
  char* text;
  // Byte offset in the row, used only when `address` is null.
  int64_t position;
  double* address;
};

struct DataSetNumbers {
  DataSetHandle* data;
  VariableList* list;
  // Bounds `text_count`; numeric variables take no slot.
  int32_t capacity;
  int32_t text_count;
  NumberFromText* texts;
};

namespace {

// The longest part of a refused text the message shows.
constexpr int32_t kShownTextLength = 64;

// The data set's name as the messages give it ("WORK.PRIOR").
const char* data_set_name(const DataSetNumbers* numbers) {
  const char* name = nullptr;
  check_host_call(host_get_data_set_attribute(numbers->data, kAttributeFullName, reinterpret_cast<int64_t*>(&name)));
  return name != nullptr ? name : "";
}

[[noreturn]] void refuse_text(StepSettings* settings, const DataSetNumbers* numbers, const NumberFromText& field,
                              NumberText reading) {
  // The text without the blanks around it.
  const char* text = field.text;
  int32_t length = field.variable->length;
  // Length is tested before each character, so an all-blank text stops at length 0. "  12x " of
  // length 6 loses two leading blanks, then one trailing, and is shown as "12x".
  for (; length > 0 && *text == ' '; --length) ++text;
  while (length > 0 && text[length - 1] == ' ') --length;
  const auto observation = static_cast<double>(current_observation_number(numbers->data));
  host_write_message(kCatalogueProcedure,
                     reading == NumberText::kOutOfRange ? kMessageDataSetNumberOutOfRange
                                                        : kMessageDataSetValueNotNumber,
                     std::min(length, kShownTextLength), text, int32_t{field.variable->name_length},
                     field.variable->name, observation, data_set_name(numbers));
  end_step_after_discard(settings, kCodeUnusableInput);
}

}  // namespace

DataSetNumbers* start_data_set_numbers(StepLedger* ledger, DataSetHandle* data, VariableList* list,
                                       int32_t capacity) {
  auto* numbers = make_step_record<DataSetNumbers>(ledger);
  numbers->data = data;
  numbers->list = list;
  numbers->capacity = capacity;
  // At least one element is requested, even for a capacity of 0.
  numbers->texts = make_step_array<NumberFromText>(ledger, std::max(capacity, 1));
  return numbers;
}

void bind_data_set_number(StepLedger* ledger, StepSettings* settings, DataSetNumbers* numbers, int32_t number,
                          int64_t position, double* address) {
  const VariableEntry* v = data_set_variable(settings, numbers->data, number);
  if (v->type != kVariableCharacter) {
    check_host_call(host_define_variable(numbers->list, number, position, address, 8, kBindRaw, 0, 0));
    return;
  }
  assert(numbers->text_count < numbers->capacity);
  NumberFromText& field = numbers->texts[numbers->text_count++];
  // The buffer has no room for a terminator; its length is taken from the variable entry, which
  // must therefore stay valid while observations are read.
  field = {v, make_step_array<char>(ledger, v->length), position, address};
  // The host fills the buffer, not the row, so the caller's position is kept in the record for the
  // read step.
  check_host_call(host_define_variable(numbers->list, number, 0, field.text, v->length, kBindRaw, 0, 0));
}

void bind_data_set_text(StepSettings* settings, DataSetNumbers* numbers, int32_t number, int64_t position,
                        int32_t bytes) {
  const VariableEntry* v = data_set_variable(settings, numbers->data, number);
  if (v->type != kVariableCharacter) {
    host_write_message(kCatalogueProcedure, kMessageDataSetVariableNotText, int32_t{v->name_length}, v->name,
                       data_set_name(numbers));
    end_step_after_discard(settings, kCodeUnusableInput);
  }
  // No record is added here, so the read step leaves this text as copied.
  check_host_call(host_define_variable(numbers->list, number, position, nullptr, bytes, kBindRaw, 0, 0));
}

void read_data_set_numbers(StepSettings* settings, const DataSetNumbers* numbers, void* row) {
  for (int32_t k = 0; k < numbers->text_count; ++k) {
    const NumberFromText& field = numbers->texts[k];
    double value = 0;
    const NumberText reading = read_number_text(field.text, field.variable->length, &value);
    if (reading != NumberText::kNumber) refuse_text(settings, numbers, field, reading);
    // A fixed address wins over the row, which is then not touched. The bytes are copied because a
    // row offset such as 12 need not be aligned for a double.
    std::memcpy(field.address != nullptr ? static_cast<void*>(field.address) : static_cast<char*>(row) + field.position,
                &value, sizeof value);
  }
}
