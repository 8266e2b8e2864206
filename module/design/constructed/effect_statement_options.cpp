/*
 * Turns the option slots and flag bytes of a parsed statement into plain numbers, lists and text.
 * Apart from the flag test and the list shortener, the readers fetch their slot through one
 * null-tolerant helper, so a missing statement or option array comes out as the fallback, zero,
 * null or false. Lists are handed out as pointers into the slot, so a caller can thin the items in
 * place and then lower the count.
 */
#include "design/constructed/effect_statement_options.h"

#include <cmath>

#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"

namespace {

const OptionSlot* slot_of(const StatementNode* statement, int32_t slot) {
  if (statement == nullptr || statement->options == nullptr) return nullptr;
  return statement_slot(statement, slot);
}

bool is_list(const OptionSlot* s, uint8_t kind) { return s != nullptr && s->present == kSlotList && s->kind == kind; }

}  // namespace

bool effect_flag(const StatementNode* statement, EffectFlag flag) {
  return (statement->flags[flag.byte] & flag.bit) != 0;
}

bool effect_option_given(const StatementNode* statement, int32_t slot) {
  const OptionSlot* s = slot_of(statement, slot);
  return s != nullptr && s->present != kSlotAbsent;
}

double effect_option_number(const StatementNode* statement, int32_t slot, double fallback) {
  const OptionSlot* s = slot_of(statement, slot);
  if (s == nullptr) return fallback;
  // A constant is accepted whatever its kind, while a value must be of the number kind.
  if ((s->present == kSlotValue && s->kind == kSlotKindNumber) || s->present == kSlotConstant) return s->value.number;
  return fallback;
}

// Limits are tested before the cast, because converting a double outside the int32_t range is
// undefined. 2.9 gives 2, -2.9 gives -2, 3e9 gives INT32_MAX and minus infinity gives INT32_MIN.
int32_t whole_option_value(double value, int32_t fallback) {
  if (!std::isfinite(value)) return std::isnan(value) ? fallback : (value > 0 ? INT32_MAX : INT32_MIN);
  const double t = std::trunc(value);
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

int32_t effect_option_whole(const StatementNode* statement, int32_t slot, int32_t fallback) {
  // A list also counts as given; the number reader then returns the fallback, which survives the
  // trip through double exactly.
  if (!effect_option_given(statement, slot)) return fallback;
  return whole_option_value(effect_option_number(statement, slot, fallback), fallback);
}

int32_t effect_option_count(const StatementNode* statement, int32_t slot) {
  const OptionSlot* s = slot_of(statement, slot);
  return s != nullptr && s->present == kSlotList ? s->value.list.count : 0;
}

int32_t* effect_option_integers(const StatementNode* statement, int32_t slot) {
  const OptionSlot* s = slot_of(statement, slot);
  return is_list(s, kSlotKindIntegers) ? static_cast<int32_t*>(s->pointer) : nullptr;
}

double* effect_option_doubles(const StatementNode* statement, int32_t slot) {
  const OptionSlot* s = slot_of(statement, slot);
  return is_list(s, kSlotKindNumbers) ? static_cast<double*>(s->pointer) : nullptr;
}

// Skips the null checks of the readers, so the statement must have its options. With five items, a
// count of 3 leaves three and a count of 7 changes nothing.
void shorten_effect_option(const StatementNode* statement, int32_t slot, int32_t count) {
  OptionSlot* s = statement_slot(statement, slot);
  if (s->present == kSlotList && count < s->value.list.count) s->value.list.count = count;
}

// The outputs are written only when the result is true.
bool effect_option_text(const StatementNode* statement, int32_t slot, const char** text, int32_t* length) {
  const OptionSlot* s = slot_of(statement, slot);
  if (s == nullptr || s->present != kSlotValue || s->kind != kSlotKindText || s->pointer == nullptr) return false;
  const auto* value = static_cast<const TextValue*>(s->pointer);
  *text = value->text;
  *length = value->length;
  return true;
}

bool effect_statement_name(const StatementNode* statement, const char** text, int32_t* length) {
  const OptionSlot* s = slot_of(statement, kEffectSlotName);
  if (s == nullptr) return false;
  return get_list_text(slot_text_list(s), 0, text, length) == 0;
}
