/*
 * Resolves names in effects to numbers and decides what kind of member each one is.
 * lookup_effect_name_text turns a name into a raw number or code, and classify_effect_variable
 * turns that into a member type and a position, adding the variable to a list if it is in none.
 * The `constructed` flag has to travel from the first call to the second, which tests it before
 * the sign of the raw value. Failed lookups write a message, fail the parse and return -1, which
 * callers must test before classifying, because a negative raw value can otherwise count as an
 * extra name.
 */
#include "design/syntax/effect_lookup.h"

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/effect_indexes.h"
#include "design/syntax/effect_nodes.h"
#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"

namespace {

constexpr int32_t kLongestName = kTokenBufferSize - 1;
constexpr int32_t kExtraNameLimit = 9999998;

// The position of a name in a text list, or -1.
int32_t find_in_text_list(const TextListBlock* list, const char* text, int32_t length) {
  const char* entry;
  int32_t entry_length;
  for (int32_t i = 0; get_list_text(list, i, &entry, &entry_length) == 0; ++i)
    if (same_name(entry, entry_length, text, length)) return i;
  return -1;
}

int32_t statement_name_length(const StatementNode* s) {
  return static_cast<int32_t>(trimmed_length(s->name, kStatementNameLength));
}

int32_t add_extra_name(EffectSyntaxState* state, const char* text, int32_t length) {
  if (state->extra_name_count >= kExtraNameLimit) {
    host_write_message(kCatalogueEffects, kMsgTooManyExtraNames, kExtraNameLimit);
    fail_parse(kCodeStatementError);
    return -1;
  }
  HostPool* pool = design_global_pool();
  char* copy = copy_text_to_pool(pool, text, length);
  // The array grows by one entry per name. Only the old array is freed; the texts stay, as the new
  // array points to the same copies.
  char** names = allocate_array<char*>(pool, state->extra_name_count + 1);
  for (int32_t i = 0; i < state->extra_name_count; ++i) names[i] = state->extra_names[i];
  names[state->extra_name_count] = copy;
  if (state->extra_names != nullptr) pool_free(pool, state->extra_names);
  state->extra_names = names;
  return extra_name_code(state->extra_name_count++);
}

// The position of a variable number in a variable list, or -1.
int32_t position_in_list(EffectSyntaxState* state, int32_t list, int32_t number) {
  OptionSlot* items = variable_list(list);
  if (state->indexed_mode != 0) {
    auto* hit = reinterpret_cast<VariableIndexNode*>(
        find_threaded_node_by_int(*variable_list_index(state, list), &number, kVariableIndexKeyOffset));
    return hit != nullptr && hit->value < list_count(items) ? hit->value : -1;
  }
  int32_t i = find_int_position(list_items(items), list_count(items), &number);
  return i < list_count(items) ? i : -1;
}

void note_response_position(int32_t position) {
  EffectSyntaxState* state = step_effect_syntax();
  if (state->current == nullptr || state->current->kind != kEffectResponse) return;
  OptionSlot* used = statement_slot(step_parse_record()->current_statement, kSlotResponsePositions);
  if (find_int_position(list_items(used), list_count(used), &position) < list_count(used)) return;
  mark_integer_list(used);
  append_list_item(used, position);
}

}  // namespace

bool same_name(const char* a, int32_t length_a, const char* b, int32_t length_b) {
  // Trailing blanks do not count: "Age  " with length 5 and "AGE" with length 3 both trim to 3 and
  // match.
  if (trimmed_length(a, length_a) != trimmed_length(b, length_b)) return false;
  return compare_names_upcased(a, length_a, b, length_b, 0) == 0;
}

int32_t token_text(ParserToken* token, char* buffer, int32_t mode) {
  int32_t length = host_get_token_text(token, buffer, kTokenBufferSize, mode);
  if (length < 0 || length > kLongestName) length = kLongestName;
  buffer[length] = '\0';
  return length;
}

void strip_name_literal(const char** text, int32_t* length) {
  const char* t = *text;
  int32_t n = *length;
  // For 'my var'n, n is 9: the text moves past the opening quote and the length drops by 3 to 6,
  // leaving out both quotes and the final n. The shortest match, two quotes and an n, gives an
  // empty name.
  if (n > 2 && (t[0] == '\'' || t[0] == '"') && t[n - 2] == t[0] && (t[n - 1] == 'n' || t[n - 1] == 'N')) {
    *text = t + 1;
    *length = n - 3;
  }
}

int32_t lookup_effect_name_token(ParserToken* token, bool* constructed) {
  char buffer[kTokenBufferSize];
  int32_t length = token_text(token, buffer, kTokenTextName);
  return lookup_effect_name_text(buffer, length, constructed);
}

// Tries the sources in a fixed order, so a data set variable hides a constructed effect of the
// same name. A factor list, when set, replaces them all, and the position in it is returned as the
// raw number.
int32_t lookup_effect_name_text(const char* text, int32_t length, bool* constructed) {
  EffectSyntaxState* state = step_effect_syntax();
  ParseRecord* record = step_parse_record();
  *constructed = false;
  if (length > kLongestName) length = kLongestName;
  if (state->factor_list != 0) {
    int32_t i = find_in_text_list(statement_text_list(record->statements, state->factor_list), text, length);
    if (i < 0) {
      host_write_message(kCatalogueEffects, kMsgUnknownFactor, length, text);
      fail_parse(kCodeStatementError);
    }
    return i;
  }
  int32_t number = 0;
  if (record->input_data != nullptr && find_data_set_variable(record->input_data, text, length, &number))
    return number;
  for (int32_t i = 0; i < state->effect_name_count; ++i)
    if (same_name(state->effect_names[i], cstring_length(state->effect_names[i]), text, length)) {
      *constructed = true;
      return constructed_effect_code(i);
    }
  // Where extra names are allowed an unknown name is no error: it is stored on first use and gets
  // the same code when it is met again.
  if (state->extra_names_allowed != 0) {
    for (int32_t i = 0; i < state->extra_name_count; ++i)
      if (cstring_length(state->extra_names[i]) == length &&
          host_compare_name(state->extra_names[i], text, length) == 0)
        return extra_name_code(i);
    return add_extra_name(state, text, length);
  }
  const StatementNode* s = record->current_statement;
  if (state->current != nullptr && state->current->kind == kEffectResponse)
    host_write_message(kCatalogueEffects, kMsgUnknownResponseName, length, text, statement_name_length(s), s->name);
  else
    host_write_message(kCatalogueEffects, kMsgUnknownName, length, text);
  fail_parse(kCodeStatementError);
  return -1;
}

int32_t lookup_response_name(ParserToken* token) {
  ParseRecord* record = step_parse_record();
  EffectSyntaxState* state = step_effect_syntax();
  char buffer[kTokenBufferSize];
  int32_t length = token_text(token, buffer, kTokenTextPlain);
  const StatementNode* s = record->current_statement;
  const TextListBlock* names = statement_text_list(s, kSlotResponseNames);
  const char* first;
  int32_t first_length;
  // An entry at index 0 shows that the statement has response names; then only that list counts
  // and the result is a position in it. Otherwise the name must resolve to a crossed member.
  if (get_list_text(names, 0, &first, &first_length) == 0) {
    int32_t i = find_in_text_list(names, buffer, length);
    if (i < 0) {
      host_write_message(kCatalogueEffects, kMsgNotResponseName, length, buffer, statement_name_length(s), s->name);
      fail_parse(kCodeStatementError);
    }
    return i;
  }
  bool constructed = false;
  int32_t raw = lookup_effect_name_text(buffer, length, &constructed);
  if (raw == -1) return -1;
  int32_t position = 0;
  if (classify_effect_variable(raw, state->variable_list, &position, constructed) == kMemberCrossed) return position;
  host_write_message(kCatalogueEffects, kMsgResponseNotClass, length, buffer);
  fail_parse(kCodeStatementError);
  return -1;
}

int32_t classify_effect_variable(int32_t raw, int32_t list, int32_t* position, bool constructed) {
  EffectSyntaxState* state = step_effect_syntax();
  int32_t type;
  if (state->factor_list != 0) {
    *position = raw;
    type = kMemberCrossed;
  } else if (constructed) {
    *position = raw;
    type = kMemberConstructed;
  } else if (raw < 0) {
    *position = raw;
    type = kMemberExtraName;
  } else if ((*position = position_in_list(state, kSlotContinuousList, raw)) >= 0) {
    // A variable in both lists counts as continuous, since this list is searched first.
    type = kMemberContinuous;
  } else if ((*position = position_in_list(state, kSlotClassList, raw)) >= 0) {
    type = kMemberCrossed;
  } else {
    OptionSlot* items = variable_list(list);
    mark_integer_list(items);
    *position = append_list_item(items, raw);
    if (state->indexed_mode != 0) {
      // The tree is still null if the list was empty until now. Building it then takes in the new
      // entry, and recording that entry again below leaves its position unchanged.
      variable_list_index(state, list);
      index_list_variable(state, list, raw, *position);
    }
    // The list number doubles as the member type, so the two sets of constants have to agree.
    type = list;
  }
  note_response_position(*position);
  return type;
}

int32_t append_list_item(OptionSlot* list, int32_t value) {
  int32_t index = host_parser_request_241(list, 4);
  if (index == -1) host_end_step(kCodeStatementError, 0);
  if (index < 0) end_step_without_memory("a list of the statement");
  // The item array is fetched after the request, so the write uses the array as the request left
  // it.
  list_items(list)[index] = value;
  return index;
}
