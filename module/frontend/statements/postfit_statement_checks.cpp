/*
 * Settles what becomes of the statements that depend on a fitted model. One path writes a note for
 * each post-fitting statement that cannot be served and releases the bridge held for them. The
 * other walks the hazard-ratio requests and turns the names in each into signed references: index
 * + 1 for a continuous variable, -(index + 1) for a CLASS variable. The requested variable is
 * resolved before its AT items, because these are compared with its reference. A name that cannot
 * be used ends the step, except that a constructed effect just marks its request as skipped.
 */
#include "frontend/statements/postfit_statement_checks.h"

#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "design/syntax/list_reading.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_names.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/text_routines.h"
#include "parse_record.h"

namespace {

// Catalogue 405.
enum PostfitCheckMessage : int32_t {
  kMessageAtNotAVariable = 513,          // (name length, name)
  kMessageAtClassWithValue = 596,        // (name length, name)
  kMessageAtNumericWithTexts = 597,      // (name length, name)
  kMessageAtNumericWithAll = 598,        // (name length, name)
  kMessageAtNumericWithRef = 599,        // (name length, name)
  kMessageHazardRatioNotAVariable = 600, // (name length, name)
  kMessageUnitsWithClass = 602,          // (name length, name)
  kMessagePostfitWithoutFit = 715,       // (keyword)
  kMessagePostfitWithSplineModel = 716,  // (keyword)
  kMessageAtOwnVariableLabelled = 722,   // (name length, name, label length, label)
  kMessageHazardRatioOnConstructed = 751, // (name length, name, label length, label)
  kMessageHazardRatioOnConstructedUnlabelled = 752,  // (name length, name)
  kMessageAtOwnVariable = 860,           // (name length, name)
};

// The HAZARDRATIO statement's slots: its label, its variable, the AT names
// and, per AT name, the kind of its values.
constexpr int kLabelSlot = 1, kVariableSlot = 2, kAtNameSlot = 3, kAtValueKindSlot = 15;
// AT value kinds: numbers, quoted texts, ALL, REF.
enum AtValueKind : int32_t {
  kAtNumbers = 0,
  kAtTexts = 1,
  kAtAll = 2,
  kAtReference = 3,
};
// Constructed effects of this kind count a member once in the search for
// a higher-order use of a variable.
constexpr int32_t kConstructedCollection = 2;

// The post-fitting statements by their leading characters, and the keyword
// the note names.
struct PostfitKeyword {
  const char* name;
  const char* keyword;
};
constexpr PostfitKeyword kPostfitKeywords[] = {
    {"LSMEAN", "LSMEANS"},  {"LSMESTIMATE", "LSESTIMATE"}, {"ESTIMATE", "ESTIMATE"},
    {"SLICE", "SLICE"},     {"ITEMSTORE", "STORE"},        {"STORE", "STORE"},
};

// The statement nodes stay in the parse list; what is released is the bridge. The notes do not
// depend on it and are written even when there is no bridge.
void drop_postfit_statements(StepLedger* ledger, InferenceResults* inference, int32_t message) {
  for (const StatementNode* node = current_step_context()->parse_record->statements; node != nullptr;
       node = node->next) {
    if (node->kind != kStatementProcedure) continue;
    for (const PostfitKeyword& k : kPostfitKeywords) {
      if (statement_name_is(node, k.name)) {
        host_write_message(kCatalogueProcedure, message, k.keyword);
        // The first matching entry ends the search, so a statement gets at most one note.
        break;
      }
    }
  }
  if (inference->postfit_bridge != nullptr) {
    pool_free(ledger->step_pool, inference->postfit_bridge);
    // Cleared so that a second call does not free the same block again.
    inference->postfit_bridge = nullptr;
  }
}

struct Name {
  const char* text;
  int32_t length;
};

// Names agree without trailing blanks and without regard to case.
bool same_name(Name a, const char* b, int32_t b_length) {
  // Comparing the trimmed lengths first means that the text comparison runs over equal lengths:
  // "Age " trims to 3 and matches "AGE", while "AGE2" has length 4 and is turned down without
  // comparing text.
  const auto la = static_cast<int32_t>(trimmed_length(a.text, a.length));
  const auto lb = static_cast<int32_t>(trimmed_length(b, b_length));
  return la == lb && compare_names_upcased(a.text, la, b, lb, 0) == 0;
}

// Returns the zero-based index among the continuous variables, or -1. Callers test for >= 0, since
// index 0 is a valid find.
int32_t find_numeric_variable(const DesignModel* design, Name name) {
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    const VariableEntry* v = design->continuous[k].variable;
    if (v != nullptr && same_name(name, v->name, v->name_length)) return k;
  }
  return -1;
}

// A CLASS variable that some model effect uses, or -1.
int32_t find_used_class_variable(const DesignRoom* design_room, Name name) {
  // The first CLASS variable with this name decides: if no effect uses it, or class_used is null,
  // the answer is -1 and callers treat the name as unknown.
  const DesignModel* design = design_room->model_design;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const VariableEntry* v = design->classes[k].variable;
    if (v != nullptr && same_name(name, v->name, v->name_length))
      return design_room->class_used != nullptr && design_room->class_used[k] ? k : -1;
  }
  return -1;
}

// Looks through the constructed entries whether or not an effect uses them; entries without a name
// are passed over.
bool is_constructed_effect(const DesignModel* design, Name name) {
  for (int32_t k = 0; k < design->entry_count; ++k)
    if (design->entries[k].name != nullptr && same_name(name, design->entries[k].name, design->entries[k].name_length))
      return true;
  return false;
}

// Whether some effect uses the variable beyond its main effect: a member
// counts 1, a member of a constructed member 2 (1 in a COLLECTION), and a
// count of 2 within one effect is a higher-order use.
bool has_higher_order_use(const DesignModel* design, int32_t variable, bool numeric) {
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    // The count starts afresh for each effect. A variable listed once in each of two effects gives
    // 1 and 1, which is no higher-order use; listed twice in one effect it gives 2. Inside a
    // constructed member that is no collection a single occurrence gives 2 at once, and in a
    // collection it takes a second occurrence to get there.
    int32_t count = 0;
    const int32_t own = numeric ? effect.continuous_count : effect.class_count;
    const int32_t* members = numeric ? effect.continuous : effect.class_members;
    for (int32_t m = 0; m < own; ++m) count += members[m] == variable ? 1 : 0;
    for (int32_t c = 0; c < effect.constructed_count; ++c) {
      const ConstructedEffectEntry& entry = design->entries[effect.constructed[c]];
      const int32_t n = numeric ? entry.numeric_count : entry.class_count;
      const int32_t* inner = numeric ? entry.numeric_indices : entry.class_indices;
      for (int32_t m = 0; m < n; ++m)
        if (inner[m] == variable) count += entry.kind == kConstructedCollection ? 1 : 2;
    }
    if (count >= 2) return true;
  }
  return false;
}

// Ends the step with at least kCodeStatementError, keeping a higher completion code that was
// already raised. Control does not come back, so callers go on as if the name had been accepted.
[[noreturn]] void refuse(StepLedger* ledger, StepSettings* settings, int32_t message, Name name) {
  host_write_message(kCatalogueProcedure, message, name.length, name.text);
  end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
}

const TextValue* statement_label(const HazardRatioRequest* request) {
  return slot_text(request->statement, kLabelSlot);
}

// The note that an AT item names the hazard-ratio variable itself, which no
// effect uses beyond its main effect.
void note_own_variable(const HazardRatioRequest* request, Name name) {
  if (const TextValue* label = statement_label(request))
    host_write_message(kCatalogueProcedure, kMessageAtOwnVariableLabelled, name.length, name.text,
                       static_cast<int32_t>(label->length), label->text);
  else
    host_write_message(kCatalogueProcedure, kMessageAtOwnVariable, name.length, name.text);
}

// A constructed effect costs the request and not the step: the code is raised to a warning and the
// skip mark is set. The caller then moves on to the next request, so variable_reference and the AT
// references are not resolved for this one.
void skip_constructed_effect(StepLedger* ledger, HazardRatioRequest* request, Name name) {
  if (const TextValue* label = statement_label(request))
    host_write_message(kCatalogueProcedure, kMessageHazardRatioOnConstructed, name.length, name.text,
                       static_cast<int32_t>(label->length), label->text);
  else
    host_write_message(kCatalogueProcedure, kMessageHazardRatioOnConstructedUnlabelled, name.length, name.text);
  raise_completion_code(ledger, kCodeWarning);
  request->skip = 1;
}

// Continuous variables are searched first, so a name found there is taken as numeric whatever the
// CLASS list holds. The sign of the stored reference tells the two lists apart, and the shift by
// one keeps 0 out of both: continuous index 0 becomes 1, CLASS index 0 becomes -1.
void resolve_variable(StepLedger* ledger, StepSettings* settings, DesignRoom* design, HazardRatioRequest* request,
                      Name name) {
  const int32_t numeric = find_numeric_variable(design->model_design, name);
  if (numeric >= 0) {
    request->variable_reference = numeric + 1;
    // Without UNITS values the ratio is taken for a change of one unit, so that a numeric variable
    // leaves here with at least one unit.
    if (request->units_count == 0) {
      auto* units = make_step_array<double>(ledger, 1);
      units[0] = 1.0;
      request->units = units;
      request->units_count = 1;
    }
    return;
  }
  const int32_t level_variable = find_used_class_variable(design, name);
  if (level_variable < 0) refuse(ledger, settings, kMessageHazardRatioNotAVariable, name);
  // Units have no meaning for CLASS levels. They are dropped with a message and the request itself
  // goes on.
  if (request->units_count > 0) {
    host_write_message(kCatalogueProcedure, kMessageUnitsWithClass, name.length, name.text);
    request->units_count = 0;
  }
  request->variable_reference = -(level_variable + 1);
}

// Needs request->variable_reference to be set already, for the test whether the item names the
// hazard-ratio variable itself. An index without a name in the list returns early and leaves its
// reference as allocated.
void resolve_at_item(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, HazardRatioRequest* request,
                     int32_t i) {
  const StatementNode* node = request->statement;
  Name name{};
  if (get_list_text(static_cast<const TextListBlock*>(option_slot(node, kAtNameSlot).pointer), i, &name.text,
                    &name.length) != 0)
    return;
  // The list of kinds may be shorter than the list of names; a name beyond its end counts as
  // having numbers.
  const int32_t kind = i < slot_integer_count(node, kAtValueKindSlot) ? slot_integers(node, kAtValueKindSlot)[i]
                                                                       : kAtNumbers;
  const DesignModel* design = design_room->model_design;
  const int32_t numeric = find_numeric_variable(design, name);
  if (numeric >= 0) {
    request->at_references[i] = numeric + 1;
    // A numeric variable accepts numbers alone; texts, ALL and REF each end the step with their
    // own message.
    if (kind == kAtTexts) refuse(ledger, settings, kMessageAtNumericWithTexts, name);
    if (kind == kAtAll) refuse(ledger, settings, kMessageAtNumericWithAll, name);
    if (kind == kAtReference) refuse(ledger, settings, kMessageAtNumericWithRef, name);
    // Both sides use the shifted index: continuous variable 2 is stored as 3 and compared with 3.
    // The note is left out when an effect uses the variable beyond its main effect.
    if (request->variable_reference == numeric + 1 && !has_higher_order_use(design, numeric, true))
      note_own_variable(request, name);
    return;
  }
  const int32_t level_variable = find_used_class_variable(design_room, name);
  if (level_variable < 0) refuse(ledger, settings, kMessageAtNotAVariable, name);
  // The mirror of the numeric case: a CLASS variable takes texts, ALL or REF. Since a missing kind
  // counts as numbers, a CLASS name without a kind entry is refused here too.
  if (kind == kAtNumbers) refuse(ledger, settings, kMessageAtClassWithValue, name);
  request->at_references[i] = -(level_variable + 1);
  if (request->variable_reference == -(level_variable + 1) && !has_higher_order_use(design, level_variable, false))
    note_own_variable(request, name);
}

}  // namespace

void drop_postfit_statements_nofit(ProcedureState* state, int32_t) {
  drop_postfit_statements(&state->ledger, &state->inference, kMessagePostfitWithoutFit);
}

void drop_postfit_statements_bayes_model(ProcedureState* state, int32_t) {
  drop_postfit_statements(&state->ledger, &state->inference, kMessagePostfitWithSplineModel);
}

void check_hazard_ratio_statements(ProcedureState* state) {
  for (HazardRatioRequest* request = state->settings.hazard_ratio_requests[0]; request != nullptr;
       request = request->next) {
    // Profile limits are taken out of the request in a Bayes analysis; the other limit kinds stay
    // as requested.
    if (state->settings.bayes != nullptr) request->limit_kinds &= ~kHazardRatioProfileLimits;
    // Allocated before the variable is looked at, so a request that is passed over below still has
    // its array.
    request->at_references = make_step_array<int32_t>(&state->ledger, request->at_variable_count);
    const TextValue* variable = slot_text(request->statement, kVariableSlot);
    if (variable == nullptr) continue;
    const Name name{variable->text, static_cast<int32_t>(variable->length)};
    // Tested before resolve_variable, which knows nothing of constructed effects and would end the
    // step for a name found in neither of its lists.
    if (is_constructed_effect(state->design.model_design, name)) {
      skip_constructed_effect(&state->ledger, request, name);
      continue;
    }
    resolve_variable(&state->ledger, &state->settings, &state->design, request, name);
    for (int32_t i = 0; i < request->at_variable_count; ++i)
      resolve_at_item(&state->ledger, &state->settings, &state->design, request, i);
  }
}
