#include "design/levels/keyed_design_values.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "data_set.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "host/host_entries.h"
#include "host/observation_copy.h"
#include "host/status_check.h"
#include "missing_values.h"

namespace {

bool has_descriptor(const VariableRef* ref) { return ref != nullptr && ref->variable != nullptr; }
bool is_numeric(const VariableRef* ref) { return has_descriptor(ref) && ref->variable->type == kVariableNumeric; }

int32_t raw_size(const ClassVariable& c) { return c.variable->type == kVariableNumeric ? 8 : c.variable->length; }

double read_double(const uint8_t* record, int64_t position) {
  double value;
  std::memcpy(&value, record + position, sizeof value);
  return value;
}

// The signature's letters, in the order their destinations are kept.
enum SignatureLetter : int32_t {
  kLetterContinuous,
  kLetterResponses,
  kLetterWeight,
  kLetterFrequency,
  kLetterFormatted,
  kLetterRawNumbers,
  kLetterRawTexts,
  kSignatureLetters
};

// The letter's place among the destinations, by character; -1 for a
// character the setter does not know (it takes no argument). A table over
// every byte value: the passes look each letter up once per observation.
constexpr std::array<int8_t, 256> kLetterOfCharacter = [] {
  std::array<int8_t, 256> letters{};
  letters.fill(-1);
  letters['z'] = kLetterContinuous;
  letters['y'] = kLetterResponses;
  letters['w'] = kLetterWeight;
  letters['f'] = kLetterFrequency;
  letters['c'] = kLetterFormatted;
  letters['u'] = kLetterRawNumbers;
  letters['b'] = kLetterRawTexts;
  return letters;
}();

// One read list and its record: the variables of the design and the
// context bound to byte positions in the order set_keyed_design_values reads
// them back.
void build_read_list(DesignContext* context, bool formatted, VariableList** list_slot, uint8_t** record_slot) {
  DesignModel* design = context->design;
  DataSetHandle* input = context->input->handle;
  HostPool* pool = design_global_pool();
  const VariableRef* optional[3] = {context->offset_var, context->extra_var, context->censor_var};
  double length = 8.0 * (design->continuous_count + context->response_count);
  for (const VariableRef* ref : optional)
    if (ref != nullptr) length += 8;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    if (c.variable == nullptr) continue;
    if (formatted) length += c.level_width;
    length += raw_size(c);
  }
  length += 8.0 * (context->weight_count > 0 ? context->weight_count : 1) + 8;
  if (*record_slot != nullptr) pool_free(pool, *record_slot);
  *record_slot = static_cast<uint8_t*>(allocate_cleared(pool, length, 1));

  int32_t count = design->continuous_count + context->weight_count + context->response_count +
                  (formatted ? 2 : 1) * design->class_count + 4;
  if (context->offset_var == nullptr) --count;
  if (context->extra_var == nullptr) --count;
  check_host_call(host_begin_variable_list(input, count, list_slot));
  VariableList* list = *list_slot;
  int64_t position = 0;
  auto bind_double = [&](const VariableRef* ref) {
    if (is_numeric(ref))
      check_host_call(host_define_variable(list, ref->variable->number, position, nullptr, 8, kBindRaw, 0, 0));
    position += 8;
  };
  for (int32_t i = 0; i < design->continuous_count; ++i) bind_double(&design->continuous[i]);
  if (context->offset_var != nullptr) bind_double(context->offset_var);
  for (int32_t i = 0; i < context->response_count; ++i) bind_double(&context->responses[i]);
  if (context->extra_var != nullptr) bind_double(context->extra_var);
  if (context->censor_var != nullptr) bind_double(context->censor_var);
  if (formatted) {
    for (int32_t i = 0; i < design->class_count; ++i) {
      ClassVariable& c = design->classes[i];
      if (c.variable == nullptr) continue;
      check_read_level_width(c);
      check_host_call(host_select_variables(input, kSelectVariablesForReading, &c.variable->number, 1));
      check_host_call(
          host_define_variable(list, c.variable->number, position, nullptr, c.level_width, kBindFormatted, 0, 0));
      position += c.level_width;
    }
  }
  if (context->weight_count == 0)
    position += 8;
  else
    for (int32_t i = 0; i < context->weight_count; ++i) bind_double(&context->weights[i]);
  if (context->freq != nullptr)
    bind_double(context->freq);
  else
    position += 8;
  for (int32_t i = 0; i < design->class_count; ++i) {
    ClassVariable& c = design->classes[i];
    if (c.variable == nullptr) continue;
    if (!formatted && c.variable->type == kVariableNumeric) check_read_level_width(c);
    check_host_call(host_define_variable(list, c.variable->number, position, nullptr, raw_size(c), kBindRaw, 0, 0));
    position += raw_size(c);
  }
  check_host_call(host_end_variable_list(list));
}

}  // namespace

void build_value_read_lists(DesignContext* context, uint8_t formatted_wanted) {
  DesignInput* in = context->input;
  if (formatted_wanted != 0 && in->formatted_list == nullptr)
    build_read_list(context, true, &in->formatted_list, &in->formatted_record);
  if (in->plain_list == nullptr) build_read_list(context, false, &in->plain_list, &in->plain_record);
}

void check_read_level_width(ClassVariable& c) {
  const VariableEntry* v = c.variable;
  warn_narrow_level_width(c, variable_has_format(v) ? format_display_width(v) : v->length);
}

int32_t set_keyed_design_values(DesignContext* context, const char* signature, ...) {
  // The destinations by letter, taken through a table rather than a choice
  // per letter: the passes call this once per observation.
  void* destinations[kSignatureLetters] = {};
  bool formatted_letter = false;
  va_list args;
  va_start(args, signature);
  for (const char* p = signature; *p != '\0'; ++p) {
    const int32_t letter = kLetterOfCharacter[static_cast<unsigned char>(*p)];
    if (letter < 0) continue;
    // Each pointer is read as the type it was passed as.
    if (letter == kLetterFormatted) {
      destinations[letter] = va_arg(args, char**);
      formatted_letter = true;
    } else if (letter == kLetterRawTexts) {
      destinations[letter] = va_arg(args, RawTextSlot*);
    } else {
      destinations[letter] = va_arg(args, double*);
    }
  }
  va_end(args);
  auto* z = static_cast<double*>(destinations[kLetterContinuous]);
  auto* y = static_cast<double*>(destinations[kLetterResponses]);
  auto* w = static_cast<double*>(destinations[kLetterWeight]);
  auto* f = static_cast<double*>(destinations[kLetterFrequency]);
  auto* c = static_cast<char**>(destinations[kLetterFormatted]);
  auto* u = static_cast<double*>(destinations[kLetterRawNumbers]);
  auto* b = static_cast<RawTextSlot*>(destinations[kLetterRawTexts]);
  const uint8_t formatted = formatted_letter ? 1 : context->read_formatted;
  normalize_weight_count(context);
  DesignInput* in = context->input;
  if ((formatted != 0 && in->formatted_list == nullptr) || in->plain_list == nullptr)
    build_value_read_lists(context, formatted);
  VariableList* list = formatted != 0 ? in->formatted_list : in->plain_list;
  uint8_t* record = formatted != 0 ? in->formatted_record : in->plain_record;
  // The current observation's values into the record; a copy that failed
  // would leave the previous observation's values in place.
  check_host_call(copy_current_observation(list, record));

  const DesignModel* design = context->design;
  int64_t pos = 0;
  if (z != nullptr) std::memcpy(z, record + pos, sizeof(double) * static_cast<size_t>(design->continuous_count));
  pos += 8LL * design->continuous_count;
  if (context->offset_var != nullptr) {
    context->offset_var->current_value = read_double(record, pos);
    pos += 8;
  }
  if (y != nullptr) std::memcpy(y, record + pos, sizeof(double) * static_cast<size_t>(context->response_count));
  pos += 8LL * context->response_count;
  for (VariableRef* ref : {context->extra_var, context->censor_var}) {
    if (ref == nullptr) continue;
    ref->current_value = read_double(record, pos);
    pos += 8;
  }
  if (formatted != 0) {
    for (int32_t i = 0; i < design->class_count; ++i) {
      const ClassVariable& cv = design->classes[i];
      if (cv.variable == nullptr) continue;
      if (c != nullptr) std::memcpy(c[i], record + pos, static_cast<size_t>(cv.level_width));
      pos += cv.level_width;
    }
  }
  if (context->weight_count == 0) {
    if (w != nullptr && context->weights != nullptr) *w = read_double(record, pos);
    pos += 8;
  } else if (w != nullptr) {
    // The mean of the WEIGHT variables; missing when any of them is.
    *w = 0;
    for (int32_t k = 0; k < context->weight_count; ++k, pos += 8) {
      double slot = read_double(record, pos);
      *w = is_missing(*w) || is_missing(slot) ? make_missing_value(kMissingOrdinary) : *w + slot;
    }
    if (!is_missing(*w)) *w /= context->weight_count;
  } else {
    pos += 8LL * context->weight_count;
  }
  if (f != nullptr && context->freq != nullptr) *f = read_double(record, pos);
  pos += 8;
  if (u == nullptr && b == nullptr) return 1;
  int32_t next_u = 0;
  int32_t next_b = 0;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& cv = design->classes[i];
    if (cv.variable == nullptr) continue;
    if (cv.variable->type == kVariableNumeric) {
      if (u != nullptr) u[next_u] = read_double(record, pos);
      ++next_u;
      pos += 8;
    } else {
      if (b != nullptr) std::memcpy(b[next_b].buffer, record + pos, static_cast<size_t>(cv.variable->length));
      ++next_b;
      pos += cv.variable->length;
    }
  }
  return 1;
}
