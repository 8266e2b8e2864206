/*
 * Finishes an effect expression once its operators have been counted. end_effect_expression sends
 * plain and barred expressions to AddBarEffects, and a single range or list operator to
 * expand_range. That function takes its endpoint names from the factor chain or its prefix from
 * the saved token, has collect_range_codes turn them into raw codes, and adds an effect for each
 * code. Endpoints were entered in the variable list when they were parsed, so those no effect uses
 * are removed before the expansion appends its own variables. Failures are reported where they
 * occur and passed up as false, 0 or a negative result.
 */
#include "design/syntax/effect_ranges.h"

#include "design/design_messages.h"
#include "design/syntax/effect_chain.h"
#include "design/syntax/effect_indexes.h"
#include "design/syntax/effect_lookup.h"
#include "design/syntax/effect_naming.h"
#include "design/syntax/effect_nodes.h"
#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/statement_effects.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "variable_entry.h"

namespace {

constexpr int32_t kLookupWithData = 3;
constexpr int32_t kLookupTextual = 7;
constexpr int32_t kTextualRangeForm = 2;

// For a prefix list `text[0]` points into `prefix` of the same object, so this struct must be
// passed by reference: a copy would keep pointing at the original. The second name stays null with
// length 0 when an operator has no second endpoint.
struct RangeNames {
  const char* text[2] = {nullptr, nullptr};
  int32_t length[2] = {0, 0};
  char prefix[kTokenBufferSize] = {};
};

void free_factor_chain(EffectSyntaxState* state) {
  for (EffectNode* n = state->factor_head; n != nullptr;) {
    EffectNode* next = n->next;
    free_effect_node(n);
    n = next;
  }
  // Without this the state would still point at the freed nodes.
  clear_factor_chain(state);
}

// The endpoint names of a range of slot 1 to 4; endpoints that no effect
// uses are forgotten again.
bool read_range_endpoints(EffectSyntaxState* state, RangeNames& names) {
  EffectNode* ends[2] = {state->factor_head, state->factor_head ? state->factor_head->next : nullptr};
  if (ends[1] == nullptr) {
    host_write_message(kCatalogueEffects, kMsgRangeEndpoint);
    fail_parse(kCodeStatementError);
    return false;
  }
  int32_t numbers[2], positions[2], kinds[2];
  // Both names are resolved before either endpoint is dropped, because dropping cuts the variable
  // list that the other position is looked up in.
  for (int i = 0; i < 2; ++i) {
    kinds[i] = range_endpoint_name(ends[i], &names.text[i], &names.length[i], &numbers[i], &positions[i]);
    if (kinds[i] == 0) return false;
  }
  for (int i = 0; i < 2; ++i)
    if (kinds[i] == state->variable_list) drop_range_endpoint(ends[i], &positions[i], &numbers[i]);
  // The names outlive the nodes, since member_name points at texts stored outside them.
  free_factor_chain(state);
  return true;
}

// Expands two names textually (x1-x5 without a data set) and looks each
// generated name up.
bool expand_textually(const RangeNames& names, OptionSlot* codes) {
  ParseRecord* record = step_parse_record();
  OptionSlot generated{};
  HostStatus status = host_parser_lookup_name(nullptr, &generated, kLookupTextual, 0, names.text[0], names.length[0],
                                              names.text[1], names.length[1], kTextualRangeForm);
  // The host reports a failed expansion to the user and answers with the
  // lookup's own status: an expansion that gave no names adds none below.
  static_cast<void>(host_parser_request_239(record, nullptr, 0, names.text[0], names.length[0], names.text[1],
                                            names.length[1], &generated, 0, kTextualRangeForm, status));
  const TextListBlock* texts = slot_text_list(&generated);
  const char* text;
  int32_t length;
  for (int32_t i = 0; get_list_text(texts, i, &text, &length) == 0; ++i) {
    bool constructed = false;
    int32_t raw = lookup_effect_name_text(text, length, &constructed);
    // Only -1 means failure. Other negative values are codes of extra names or constructed effects
    // and are kept.
    if (raw == -1) return false;
    append_list_item(codes, raw);
  }
  return true;
}

// Fills `codes` with raw codes: factor positions in FACTORS mode, otherwise variable numbers or
// extra-name codes.
bool collect_range_codes(EffectSyntaxState* state, int32_t slot, const RangeNames& names, OptionSlot* codes) {
  ParseRecord* record = step_parse_record();
  if (state->factor_list != 0) {
    if (slot == kOperatorNumberedRange) return expand_textually(names, codes);
    // In FACTORS mode the remaining operators leave the list empty, and the expression then adds
    // no effects.
    if (slot != kOperatorPositionalRange) return true;
    bool constructed;
    int32_t from = lookup_effect_name_text(names.text[0], names.length[0], &constructed);
    if (from < 0) return false;
    int32_t to = lookup_effect_name_text(names.text[1], names.length[1], &constructed);
    if (to < 0) return false;
    // Positions 2 and 5 give 2, 3, 4, 5, and equal endpoints give one code. A reversed pair would
    // pass the loop without adding anything, so it is reported instead.
    if (to < from) {
      host_write_message(kCatalogueEffects, kMsgFactorRangeReversed);
      fail_parse(kCodeStatementError);
      return false;
    }
    for (int32_t p = from; p <= to; ++p) append_list_item(codes, p);
    return true;
  }
  // Generated names may be extra names, which the data set does not hold, so they are looked up
  // one at a time rather than through the data set.
  if (state->extra_names_allowed != 0 && slot == kOperatorNumberedRange) return expand_textually(names, codes);
  if (record->input_data == nullptr) {
    host_write_message(kCatalogueEffects, kMsgRangeWithoutData);
    fail_parse(kCodeSetupFailure);
    return false;
  }
  // The host numbers its forms one above the operator slots: slot 1 gives form 2, the same value
  // as kTextualRangeForm.
  int32_t form = slot + 1;
  HostStatus status = host_parser_lookup_name(record->input_data, codes, kLookupWithData, 0, names.text[0],
                                              names.length[0], names.text[1], names.length[1], form);
  // The host reports a failed expansion to the user and answers with the
  // lookup's own status; the empty list then fails the statement.
  static_cast<void>(host_parser_request_239(record, record->input_data, 0, names.text[0], names.length[0],
                                            names.text[1], names.length[1], codes, 0, form, status));
  if (list_count(codes) == 0) {
    fail_parse(kCodeStatementError);
    return false;
  }
  return true;
}

// One range or list operator in `slot`: every variable of the expansion
// becomes an effect (a prefix list's variables each pass through the bar
// expansion). False after a failure.
bool expand_range(EffectSyntaxState* state, int32_t slot) {
  RangeNames names;
  if (slot >= kOperatorNumberedRange && slot <= kOperatorCharacterRange) {
    if (!read_range_endpoints(state, names)) return false;
  } else {
    if (slot == kOperatorPrefixList) {
      if (state->prefix_token == nullptr) {
        host_write_message(kCatalogueEffects, kMsgMisplacedPrefixList);
        fail_parse(kCodeStatementError);
        return false;
      }
      // The name literal's quotes are removed by adjusting the pointer and length, so `text[0]`
      // need not point at the start of `prefix` afterwards. The token is then cleared so that a
      // later prefix list cannot pick it up again.
      names.length[0] = token_text(state->prefix_token, names.prefix, kTokenTextName);
      names.text[0] = names.prefix;
      strip_name_literal(&names.text[0], &names.length[0]);
      state->prefix_token = nullptr;
    }
    free_factor_chain(state);
  }

  OptionSlot codes{};
  mark_integer_list(&codes);
  if (!collect_range_codes(state, slot, names, &codes)) return false;
  for (int32_t i = 0; i < list_count(&codes); ++i) {
    int32_t raw = list_items(&codes)[i];
    EffectNode* node = new_effect_node(state);
    int32_t position = 0;
    // In FACTORS mode the raw code is already a factor position, so it is never flagged as
    // constructed. What the node stores is the position returned here, not the raw code.
    int32_t type = classify_effect_variable(raw, state->variable_list, &position,
                                            state->factor_list == 0 && is_constructed_code(raw));
    insert_effect_member(position, node, type, nullptr);
    if (slot == kOperatorPrefixList) {
      // The node becomes the whole factor chain, with the tail at its `next` link, so
      // AddBarEffects sees an expression of one factor for each variable.
      state->factor_head = node;
      state->factor_tail = &node->next;
      if (AddBarEffects() < 0) return false;
    } else {
      // A result of 0 means the chain did not take the node, so it is still owned here and must be
      // freed; after 1 it belongs to the chain.
      int32_t r = add_range_member_effect(node, raw);
      if (r < 0) return false;
      if (r == 0) free_effect_node(node);
    }
  }
  // Resets the chain without freeing nodes; after a prefix list the head still refers to the last
  // node handed to AddBarEffects.
  clear_factor_chain(state);
  return true;
}

// A character variable may not be a continuous effect: the variables this
// effect list added to the continuous list are checked.
void check_character_variables(EffectSyntaxState* state) {
  ParseRecord* record = step_parse_record();
  if (state->variable_list != kSlotContinuousList || record->input_data == nullptr) return;
  OptionSlot* items = variable_list(kSlotContinuousList);
  // Entries before saved_variable_count were there before this effect list and are not checked
  // again. One character variable rolls the list back to that count, dropping everything added
  // since, numeric variables included.
  for (int32_t i = state->saved_variable_count; i < list_count(items); ++i) {
    VariableEntry* entry = nullptr;
    check_host_call(host_get_variable(record->input_data, list_items(items)[i], &entry));
    if (entry != nullptr && entry->type == kVariableCharacter) {
      host_write_message(kCatalogueEffects, kMsgCharacterContinuous, static_cast<int32_t>(entry->name_length),
                         entry->name);
      list_count(items) = state->saved_variable_count;
      fail_parse(kCodeStatementError);
      return;
    }
  }
}

}  // namespace

int32_t counted_operators(const EffectSyntaxState* state) {
  int32_t operators = 0;
  for (int32_t count : state->operator_counts) operators += count;
  return operators;
}

void clear_operators(EffectSyntaxState* state) {
  for (int32_t& count : state->operator_counts) count = 0;
  state->operator_spare = 0;
  state->degree_limit = 0;
}

void end_effect_expression() {
  EffectSyntaxState* state = step_effect_syntax();
  const int32_t operators = counted_operators(state);
  // Also true with no operators at all, so a single effect takes this path too. a|b|c counts 2
  // with 2 bars and is expanded as bars; x1-x5 counts 1 with no bar and is a range; a|x1-x5 counts
  // 2 with 1 bar and is refused as mixed.
  if (operators == state->operator_counts[kOperatorBar]) {
    if (AddBarEffects() < 0) return;
  } else if (operators != 1) {
    host_write_message(kCatalogueEffects, kMsgMixedOperators);
    fail_parse(kCodeStatementError);
    return;
  } else {
    // Exactly one count is 1 here and it is not the bar's, which is what makes the search end.
    int32_t slot = 1;
    while (state->operator_counts[slot] == 0) ++slot;
    if (!expand_range(state, slot)) return;
  }
  // Runs after the expansion, because only then are all variables of this list in the continuous
  // list.
  check_character_variables(state);
  clear_operators(state);
}

// Returns the member type of the endpoint, or 0 after a reported failure. `position` receives the
// code held in the node and `number` the variable number behind it; for factors and extra names
// both are the same code.
int32_t range_endpoint_name(const EffectNode* node, const char** text, int32_t* length, int32_t* number,
                            int32_t* position) {
  EffectSyntaxState* state = step_effect_syntax();
  // An endpoint must be one plain member: x1 qualifies, while a*b and a nested member do not. With
  // a factor list it must also be a crossed member.
  if (node->continuous.count + node->crossed.count + node->nested.count != 1 ||
      (state->factor_list != 0 && node->crossed.count != 1) || node->nested.count == 1) {
    host_write_message(kCatalogueEffects, kMsgRangeEndpoint);
    fail_parse(kCodeStatementError);
    return 0;
  }
  const bool continuous = node->continuous.count == 1;
  const int32_t code = continuous ? node->continuous.codes[0] : node->crossed.codes[0];
  const int32_t list = continuous ? kSlotContinuousList : kSlotClassList;
  if (is_constructed_code(code) && state->factor_list == 0) {
    host_write_message(kCatalogueEffects, kMsgMixedOperators);
    host_end_step(kCodeStatementError, 0);
  }
  *position = code;
  *number = code;
  if (!member_name(node, code, list, text, length)) {
    host_write_message(kCatalogueEffects, kMsgRangeEndpoint);
    fail_parse(kCodeStatementError);
    return 0;
  }
  // The factor test comes first because a factor position must not be used to index a variable
  // list below.
  if (state->factor_list != 0) return kMemberCrossed;
  if (is_extra_name_code(code)) return kMemberExtraName;
  *number = list_items(variable_list(list))[code];
  return continuous ? kMemberContinuous : kMemberCrossed;
}

void drop_range_endpoint(const EffectNode*, const int32_t* position, const int32_t* number) {
  EffectSyntaxState* state = step_effect_syntax();
  const int32_t list = state->variable_list;
  // A position still used by an effect in the chain has to stay, since nodes refer to variables by
  // position.
  for (const EffectNode* n = state->chain_head; n != nullptr; n = n->next) {
    const EffectMemberList& members = list == kSlotContinuousList ? n->continuous : n->crossed;
    if (find_int_position(members.codes, members.count, position) < members.count) return;
  }
  OptionSlot* items = variable_list(list);
  int32_t at = find_int_position(list_items(items), list_count(items), number);
  if (at >= list_count(items)) return;
  // Index entries go before the list is cut, while the items can still be read. One tree is keyed
  // by variable number, the other by position.
  if (state->indexed_mode != 0) {
    auto** index = variable_list_index(state, list);
    auto** terms = reinterpret_cast<ThreadedTreeNode**>(&state->term_index);
    for (int32_t p = at; p < list_count(items); ++p) {
      delete_threaded_node_by_int(index, &list_items(items)[p], kVariableIndexKeyOffset);
      delete_threaded_node_by_int(terms, &p, kVariableIndexKeyOffset);
    }
  }
  // Everything from `at` on is cut. With variables 7, 9, 12, 15 and unused endpoints 12 and 15,
  // dropping 12 leaves 7, 9, and the call for 15 then finds nothing and returns.
  list_count(items) = at;
}

// The node must hold exactly one member, continuous or crossed, because its first code is read for
// the name. A result of 1 means the chain took the node, 0 that the caller still owns it, and -1 a
// failure.
int32_t add_range_member_effect(EffectNode* node, int32_t) {
  EffectSyntaxState* state = step_effect_syntax();
  EffectNode* candidate = node;
  int32_t r = ADDEFF(&candidate, &state->chain_head, &state->chain_tail, &state->current, &state->effect_index,
                     &state->chain_counter, state->add_mode);
  if (r < 0) return -1;
  if (r == 1) {
    // A range member is named by its own name, not composed.
    const bool continuous = node->continuous.count == 1;
    const char* text = "";
    int32_t length = 0;
    member_name(node, continuous ? node->continuous.codes[0] : node->crossed.codes[0],
                continuous ? kSlotContinuousList : kSlotClassList, &text, &length);
    // The name is copied uncut, so the state's name limit does not apply as it does in
    // name_effect_node.
    set_effect_name(node, text, length);
  } else if (state->current != nullptr && state->current->kind == kEffectResponse) {
    name_effect_node(state->current);
  }
  // The current effect is listed for a result of 0 as well as 1, and a failure here replaces
  // either with -1.
  return list_current_effect() ? r : -1;
}
