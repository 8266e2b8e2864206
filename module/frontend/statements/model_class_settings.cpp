// The CLASS statement's settings. The parser records them in the PROC
// statement's option record: each setting has a statement-wide list (the
// last value given wins) and, for the form written after a variable, two
// parallel lists of the variable's 1-based CLASS position and its value.
// The statement-wide value becomes the design's default and is copied into
// every CLASS variable; the per-variable values then override it.
#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/syntax/list_reading.h"
#include "frontend/statements/class_coding.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"
#include "host/host_entries.h"

namespace {

struct ClassSetting {
  int wide;      // statement-wide list
  int position;  // per-variable: CLASS positions
  int value;     // per-variable: values
};
constexpr ClassSetting kParam{kClassParamSlot, 3, 4};
constexpr ClassSetting kOrder{8, 6, 7};
constexpr ClassSetting kReference{12, 9, 10};
constexpr ClassSetting kDescending{15, 13, 14};
constexpr ClassSetting kNamePrefix{18, 16, 17};
constexpr ClassSetting kLabelPrefix{21, 19, 20};
constexpr ClassSetting kMissing{24, 22, 23};
constexpr int kReferenceTextSlot = 11;
constexpr int32_t kReferenceTextCode = -3;

// The last statement-wide value, when the setting was given.
bool last_value(const StatementNode* proc, int slot, int32_t* value) {
  const int32_t n = slot_integer_count(proc, slot);
  if (n == 0) return false;
  *value = slot_integers(proc, slot)[n - 1];
  return true;
}

bool any_nonzero(const StatementNode* proc, int slot) {
  for (int32_t k = 0; k < slot_integer_count(proc, slot); ++k)
    if (slot_integers(proc, slot)[k] != 0) return true;
  return false;
}

// Calls apply(variable, value) for each per-variable value, in order.
template <class Apply>
void for_each_variable_value(DesignModel* design, const StatementNode* proc, const ClassSetting& s, Apply apply) {
  const int32_t n = std::min(slot_integer_count(proc, s.position), slot_integer_count(proc, s.value));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t position = slot_integers(proc, s.position)[k];
    if (position >= 1 && position <= design->class_count)
      apply(design->classes[position - 1], slot_integers(proc, s.value)[k]);
  }
}

int32_t order_letter(int32_t code) {
  switch (code) {
    case -1: return kOrderData;
    case -2: return kOrderFrequency;
    case -3: return kOrderInternal;
    default: return kOrderFormatted;
  }
}

// The n-th REF= text (from 0), NUL-terminated, from the design's pool.
const char* reference_text(const StatementNode* proc, int32_t n) {
  const char* text = nullptr;
  int32_t length = 0;
  if (get_list_text(static_cast<const TextListBlock*>(option_slot(proc, kReferenceTextSlot).pointer), n, &text,
                    &length) != 0)
    return nullptr;
  char* copy = allocate_array<char>(design_global_pool(), static_cast<double>(length) + 1);
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

void apply_parameterisation(DesignModel* design, const StatementNode* proc) {
  int32_t code = 0;
  design->defaults.param = kParamReference;
  if (last_value(proc, kParam.wide, &code)) {
    design->defaults.param = code == kClassParamGlmCode ? kParamEffect : -code;
    if (code == kClassParamGlmCode) design->flags &= static_cast<uint8_t>(~kDesignFullRank);
  }
  for (int32_t j = 0; j < design->class_count; ++j)
    if (design->classes[j].param == kParamEffect) design->classes[j].param = design->defaults.param;
  for_each_variable_value(design, proc, kParam, [](ClassVariable& c, int32_t v) { c.param = -v; });
}

void apply_reference(DesignModel* design, const StatementNode* proc) {
  int32_t code = 0;
  const char* wide_text = nullptr;
  if (last_value(proc, kReference.wide, &code)) {
    design->defaults.reference = code;
    // Statement-wide options follow every variable, so their text is the last one.
    if (code == kReferenceTextCode) wide_text = reference_text(proc, slot_list_count(proc, kReferenceTextSlot) - 1);
  }
  for (int32_t j = 0; j < design->class_count; ++j) {
    design->classes[j].reference = design->defaults.reference;
    design->classes[j].reference_text = wide_text;
  }
  int32_t texts_used = 0;
  for_each_variable_value(design, proc, kReference, [&](ClassVariable& c, int32_t v) {
    c.reference = v;
    c.reference_text = v == kReferenceTextCode ? reference_text(proc, texts_used++) : nullptr;
  });
}

// A statement-wide integer copied into every variable, then per-variable
// values over it.
void apply_integer(DesignModel* design, const StatementNode* proc, const ClassSetting& s, int32_t* fallback,
                   int32_t ClassVariable::*field) {
  int32_t value = 0;
  if (last_value(proc, s.wide, &value)) *fallback = value;
  for (int32_t j = 0; j < design->class_count; ++j) design->classes[j].*field = *fallback;
  for_each_variable_value(design, proc, s, [&](ClassVariable& c, int32_t v) { c.*field = v; });
}

// Presence settings: any nonzero value turns them on.
void apply_switch(DesignModel* design, const StatementNode* proc, const ClassSetting& s, int32_t* fallback,
                  int32_t ClassVariable::*field) {
  if (any_nonzero(proc, s.wide)) *fallback = 1;
  for (int32_t j = 0; j < design->class_count; ++j) design->classes[j].*field = *fallback;
  for_each_variable_value(design, proc, s, [&](ClassVariable& c, int32_t v) {
    if (v != 0) c.*field = 1;
  });
}

}  // namespace

void apply_class_settings(DesignModel* design, const StatementNode* proc) {
  ClassDefaults& d = design->defaults;
  apply_parameterisation(design, proc);

  int32_t code = 0;
  if (last_value(proc, kOrder.wide, &code)) d.order = order_letter(code);
  for (int32_t j = 0; j < design->class_count; ++j) design->classes[j].order = d.order;
  for_each_variable_value(design, proc, kOrder, [](ClassVariable& c, int32_t v) { c.order = order_letter(v); });

  apply_reference(design, proc);
  apply_switch(design, proc, kDescending, &d.descending, &ClassVariable::descending);
  apply_integer(design, proc, kNamePrefix, &d.name_prefix_length, &ClassVariable::name_prefix_length);
  apply_integer(design, proc, kLabelPrefix, &d.label_prefix_length, &ClassVariable::label_prefix_length);
  apply_switch(design, proc, kMissing, &d.missing_level, &ClassVariable::missing_level);

  // Polynomial codings need numbers for every level: a missing value cannot
  // be one.
  bool cleared = false;
  for (int32_t j = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if ((c.param == kParamPolynomial || c.param == kParamOrthPolynomial) && c.missing_level != 0) {
      c.missing_level = 0;
      cleared = true;
    }
  }
  if (cleared) host_write_message(kCatalogueProcedure, kMessageMissingLevelWithPolynomial);
  // The ordinal coding measures from the first level.
  for (int32_t j = 0; j < design->class_count; ++j)
    if (design->classes[j].param == kParamOrdinal) design->classes[j].reference = kReferenceFirst;
}
