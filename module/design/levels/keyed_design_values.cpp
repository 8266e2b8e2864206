#include "design/levels/keyed_design_values.h"

#include <array>
#include <cassert>
#include <cstdint>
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

}  // namespace

// Where set_keyed_design_values finds each kind of value in a record: the
// byte positions build_read_list binds them at, worked out with the list,
// so that no call works them out again. The continuous values come first.
struct RecordLayout {
  int64_t offset;     // -1 without an offset reference
  int64_t responses;
  int64_t extra;      // -1 without an extra reference
  int64_t censor;     // -1 without a censoring reference
  int64_t formatted;  // the first formatted text; -1 in the plain record
  int64_t weights;
  int64_t frequency;
  int64_t raw;        // the first raw CLASS value
};

namespace {

// The signature's letters, in the order their destinations are kept.
enum SignatureLetter : int32_t {
  kLetterContinuous,
  kLetterContinuousView,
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
  letters['v'] = kLetterContinuousView;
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
void build_read_list(DesignContext* context, bool formatted, VariableList** list_slot, uint8_t** record_slot,
                     RecordLayout** layout_slot) {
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
  // The 'v' letter hands out the record's start as the continuous values.
  assert(reinterpret_cast<uintptr_t>(*record_slot) % alignof(double) == 0);
  if (*layout_slot == nullptr) *layout_slot = allocate_array<RecordLayout>(pool, 1);
  RecordLayout& at = **layout_slot;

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
  // A reference's position, -1 without the reference.
  auto bind_reference = [&](const VariableRef* ref) {
    if (ref == nullptr) return int64_t{-1};
    const int64_t at_position = position;
    bind_double(ref);
    return at_position;
  };
  for (int32_t i = 0; i < design->continuous_count; ++i) bind_double(&design->continuous[i]);
  at.offset = bind_reference(context->offset_var);
  at.responses = position;
  for (int32_t i = 0; i < context->response_count; ++i) bind_double(&context->responses[i]);
  at.extra = bind_reference(context->extra_var);
  at.censor = bind_reference(context->censor_var);
  at.formatted = formatted ? position : -1;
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
  at.weights = position;
  if (context->weight_count == 0)
    position += 8;
  else
    for (int32_t i = 0; i < context->weight_count; ++i) bind_double(&context->weights[i]);
  at.frequency = position;
  if (context->freq != nullptr)
    bind_double(context->freq);
  else
    position += 8;
  at.raw = position;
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
    build_read_list(context, true, &in->formatted_list, &in->formatted_record, &in->formatted_layout);
  if (in->plain_list == nullptr)
    build_read_list(context, false, &in->plain_list, &in->plain_record, &in->plain_layout);
}

void check_read_level_width(ClassVariable& c) {
  const VariableEntry* v = c.variable;
  warn_narrow_level_width(c, variable_has_format(v) ? format_display_width(v) : v->length);
}

namespace {

// The mean of the WEIGHT values; missing when any of them is.
double mean_weight(const uint8_t* record, int64_t position, int32_t count) {
  double sum = 0;
  for (int32_t k = 0; k < count; ++k, position += 8) {
    const double slot = read_double(record, position);
    sum = is_missing(sum) || is_missing(slot) ? make_missing_value(kMissingOrdinary) : sum + slot;
  }
  return is_missing(sum) ? sum : sum / count;
}

void copy_formatted_values(const DesignModel* design, const uint8_t* record, int64_t position, char** c) {
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& cv = design->classes[i];
    if (cv.variable == nullptr) continue;
    std::memcpy(c[i], record + position, static_cast<size_t>(cv.level_width));
    position += cv.level_width;
  }
}

void copy_raw_class_values(const DesignModel* design, const uint8_t* record, int64_t position, double* u,
                           RawTextSlot* b) {
  int32_t next_u = 0;
  int32_t next_b = 0;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& cv = design->classes[i];
    if (cv.variable == nullptr) continue;
    if (cv.variable->type == kVariableNumeric) {
      if (u != nullptr) u[next_u] = read_double(record, position);
      ++next_u;
    } else {
      if (b != nullptr) std::memcpy(b[next_b].buffer, record + position, static_cast<size_t>(cv.variable->length));
      ++next_b;
    }
    position += raw_size(cv);
  }
}

// The destinations of one call, by letter: null for a letter not asked for.
using ValueDestinations = void* [kSignatureLetters];

// The letters other than the continuous ones and the frequency: out of
// line, so that a call that asks only for those does not carry their frame.
[[gnu::noinline]] void copy_other_values(const DesignContext* context, const uint8_t* record,
                                         const RecordLayout& at, const ValueDestinations& d) {
  const DesignModel* design = context->design;
  if (auto* y = static_cast<double*>(d[kLetterResponses]); y != nullptr)
    std::memcpy(y, record + at.responses, sizeof(double) * static_cast<size_t>(context->response_count));
  if (auto* c = static_cast<char**>(d[kLetterFormatted]); c != nullptr)
    copy_formatted_values(design, record, at.formatted, c);
  if (auto* w = static_cast<double*>(d[kLetterWeight]); w != nullptr && context->weight_count > 0)
    *w = mean_weight(record, at.weights, context->weight_count);
  auto* u = static_cast<double*>(d[kLetterRawNumbers]);
  auto* b = static_cast<RawTextSlot*>(d[kLetterRawTexts]);
  if ((u != nullptr || b != nullptr) && design->class_count > 0) copy_raw_class_values(design, record, at.raw, u, b);
}

}  // namespace

int32_t set_keyed_design_values(DesignContext* context, const char* signature, ...) {
  // The destinations by letter, taken through a table rather than a choice
  // per letter: the passes call this once per observation. Each pointer is
  // read as the type it was passed as.
  ValueDestinations d = {};
  bool others = false;  // a letter other than the continuous ones and the frequency
  va_list args;
  va_start(args, signature);
  for (const char* p = signature; *p != '\0'; ++p) {
    const int32_t letter = kLetterOfCharacter[static_cast<unsigned char>(*p)];
    if (letter < 0) continue;  // no letter: it takes no argument
    if (letter == kLetterContinuousView)
      d[letter] = va_arg(args, const double**);
    else if (letter == kLetterFormatted)
      d[letter] = va_arg(args, char**);
    else if (letter == kLetterRawTexts)
      d[letter] = va_arg(args, RawTextSlot*);
    else
      d[letter] = va_arg(args, double*);
    others |= letter > kLetterContinuousView && letter != kLetterFrequency;
  }
  va_end(args);
  const uint8_t formatted = d[kLetterFormatted] != nullptr ? 1 : context->read_formatted;
  normalize_weight_count(context);
  DesignInput* in = context->input;
  if ((formatted != 0 && in->formatted_list == nullptr) || in->plain_list == nullptr)
    build_value_read_lists(context, formatted);
  VariableList* list = formatted != 0 ? in->formatted_list : in->plain_list;
  uint8_t* record = formatted != 0 ? in->formatted_record : in->plain_record;
  const RecordLayout& at = formatted != 0 ? *in->formatted_layout : *in->plain_layout;
  // The current observation's values into the record; a copy that failed
  // would leave the previous observation's values in place.
  check_host_call(copy_current_observation(list, record));

  if (auto* z = static_cast<double*>(d[kLetterContinuous]); z != nullptr)
    std::memcpy(z, record, sizeof(double) * static_cast<size_t>(context->design->continuous_count));
  if (auto* v = static_cast<const double**>(d[kLetterContinuousView]); v != nullptr)
    *v = reinterpret_cast<const double*>(record);
  if (context->offset_var != nullptr) context->offset_var->current_value = read_double(record, at.offset);
  if (context->extra_var != nullptr) context->extra_var->current_value = read_double(record, at.extra);
  if (context->censor_var != nullptr) context->censor_var->current_value = read_double(record, at.censor);
  if (auto* f = static_cast<double*>(d[kLetterFrequency]); f != nullptr && context->freq != nullptr)
    *f = read_double(record, at.frequency);
  if (others) copy_other_values(context, record, at, d);
  return 1;
}
