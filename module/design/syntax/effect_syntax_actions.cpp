/*
 * Turns the parser's grammar actions into effect nodes and keeps the state they build up in
 * between. on_effect_syntax_action picks the handler, and the handlers share one
 * EffectSyntaxState, whose current node is the term being built. A term is started, given its
 * members, and then takes one of two ways: add_term puts it in the chain and the statement's list,
 * or end_factor hangs it on the factor list, which waits for the end of the expression. Indexed
 * mode adds search trees for the same data, with nodes in pools that are dropped and made anew as
 * a whole.
 */
#include "design/syntax/effect_syntax_actions.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/effect_chain.h"
#include "design/syntax/effect_indexes.h"
#include "design/syntax/effect_lookup.h"
#include "design/syntax/effect_naming.h"
#include "design/syntax/effect_nodes.h"
#include "design/syntax/effect_ranges.h"
#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/statement_effects.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"

namespace {

constexpr int32_t kNamedPoolBlock = 1024;
constexpr int32_t kNamedPoolKind = 6;
// The magnitude must fit kNestedValueWidth, the size of the buffer that add_nested_value formats
// into.
constexpr int32_t kValueFieldWidth = -16;
constexpr int32_t kValueFieldMode = 99;

bool is_character(const ParserToken* token, char c) {
  // A null token gives false, so callers can pass what look_ahead returns without a test of their
  // own.
  return token != nullptr && token->length == 1 && token->text[0] == c;
}

bool same_token(const ParserToken* a, const ParserToken* b) {
  // Compares the addresses of the texts, not their characters: the same name written twice gives
  // two different tokens.
  return a != nullptr && b != nullptr && a->text == b->text;
}

// The token after `token`, without consuming it; a ';' is skipped.
ParserToken* look_ahead(ParserContext* parser, ParserToken* token) {
  auto* next = static_cast<ParserToken*>(host_next_token(parser->tokenizer, token, parser));
  if (is_character(next, ';')) {
    host_skip_token(parser->tokenizer);
    next = static_cast<ParserToken*>(host_next_token(parser->tokenizer, token, parser));
  }
  return next;
}

void drop_current(EffectSyntaxState* state) {
  // Until the next start_term, the dispatcher skips every action that needs a term, so the rest of
  // a dropped term does no harm to the state.
  free_effect_node(state->current);
  state->current = nullptr;
}

// A fault of an EFFECT statement found while a later statement is parsed:
// the message names the EFFECT statement's line, and the statement ends
// the step with 2000.
void refuse_effect_statement(ParseRecord* record, const StatementNode* effect, int32_t message, int32_t length,
                             const char* name) {
  StatementNode* parsed = record->current_statement;
  // The message takes its line from current_statement, so the field points at the EFFECT statement
  // for this one call. It must be put back, because effects are appended to whatever statement it
  // names.
  record->current_statement = const_cast<StatementNode*>(effect);
  host_write_message(kCatalogueEffects, message, length, name);
  record->current_statement = parsed;
  fail_parse(kCodeStatementError);
}

// The EFFECT statements before MODEL: each name once, none a variable of
// the input data set. False while a name list is still empty or after a
// failure (then the parse completion code is set).
bool collect_effect_names(EffectSyntaxState* state) {
  ParseRecord* record = step_parse_record();
  // Set before the work and taken back only when a name list is still empty, so that the next
  // action tries again. After a real failure it stays set, and the completion code stops the later
  // actions.
  state->initialised = 1;
  int32_t count = 0;
  for (const StatementNode* s = record->statements; s != nullptr; s = s->next) {
    if (!statement_is(s, "EFFECT")) continue;
    const char* text;
    int32_t length;
    if (get_list_text(statement_text_list(s, kSlotEffectName), 0, &text, &length) != 0) {
      state->initialised = 0;
      return false;
    }
    ++count;
  }
  // The first pass has counted the EFFECT statements, so the array never needs to grow in the
  // second.
  char** names = allocate_array<char*>(design_global_pool(), count);
  int32_t stored = 0;
  for (const StatementNode* s = record->statements; s != nullptr; s = s->next) {
    if (!statement_is(s, "EFFECT")) continue;
    const char* text;
    int32_t length;
    get_list_text(statement_text_list(s, kSlotEffectName), 0, &text, &length);
    int32_t number = 0;
    if (record->input_data != nullptr && find_data_set_variable(record->input_data, text, length, &number)) {
      refuse_effect_statement(record, s, kMsgEffectNameIsVariable, length, text);
      return false;
    }
    // Only the names stored so far are compared, so for the names A, B, A the third statement is
    // the one refused. Lengths must agree first, which keeps a name from matching a longer one
    // that begins with it.
    for (int32_t i = 0; i < stored; ++i)
      if (cstring_length(names[i]) == length && compare_names_upcased(names[i], length, text, length, 0) == 0) {
        refuse_effect_statement(record, s, kMsgDuplicateEffectName, length, text);
        return false;
      }
    // The copy has to end in a NUL, since the duplicate test above measures it with
    // cstring_length.
    names[stored++] = copy_text_to_pool(design_global_pool(), text, length);
  }
  state->effect_names = names;
  state->effect_name_count = stored;
  return true;
}

// Replaces a pool by an empty one. Everything allocated from the old pool is gone afterwards, so
// the caller must also clear any tree root that points into it. On failure the pointer is null and
// the parse has failed.
bool renew_pool(HostPool** pool) {
  if (*pool != nullptr) host_destroy_pool(*pool);
  *pool = nullptr;
  if (host_create_named_pool(pool, 0, kNamedPoolBlock, kNamedPoolKind, current_program_context()) < 0) {
    *pool = nullptr;
    fail_parse(kCodeSetupFailure);
    return false;
  }
  return true;
}

void release_index_pools(EffectSyntaxState* state) {
  for (HostPool** pool : {&state->index_pool, &state->term_pool}) {
    if (*pool != nullptr) host_destroy_pool(*pool);
    *pool = nullptr;
  }
  // Trees such as statement_index and term_index have their nodes in these pools, so a root left
  // standing would point to freed memory.
  state->statement_index = state->effect_index = state->continuous_index = state->class_index =
      state->term_index = nullptr;
}

void start_term(EffectSyntaxState* state) {
  // The old pointer is overwritten, not freed: after add_term it is a node that the chain and the
  // statement's list still use.
  state->current = new_effect_node(state);
  if (state->indexed_mode != 0) {
    if (!renew_pool(&state->term_pool)) return;
    state->term_index = nullptr;
  }
}

// A prefix list (x:) stands in the term for its first variable; the whole
// list is added when the expression ends. Returns the first variable's raw
// code, or -1.
int32_t start_prefix_list(EffectSyntaxState* state, ParserToken* token) {
  ParseRecord* record = step_parse_record();
  state->prefix_token = token;
  bool range_counted = false;
  // The loop relies on the slots from kOperatorBar to kOperatorCharacterRange being adjacent in
  // the enumeration.
  for (int slot = kOperatorBar; slot <= kOperatorCharacterRange; ++slot)
    range_counted = range_counted || state->operator_counts[slot] > 0;
  // In a*x: the token x was saved as token_after_star when a was added, so the prefix list is
  // refused here, as it is once a bar or range operator has been counted.
  if (range_counted || same_token(token, state->token_after_star)) {
    host_write_message(kCatalogueEffects, kMsgMisplacedPrefixList);
    fail_parse(kCodeStatementError);
    return -1;
  }
  char buffer[kTokenBufferSize];
  const char* text = buffer;
  int32_t length = token_text(token, buffer, kTokenTextName);
  strip_name_literal(&text, &length);
  if (record->input_data == nullptr) {
    host_write_message(kCatalogueEffects, kMsgRangeWithoutData);
    fail_parse(kCodeSetupFailure);
    return -1;
  }
  OptionSlot found{};
  HostStatus status = host_parser_lookup_name(record->input_data, &found, 3, 0, text, length, nullptr, 0,
                                              kOperatorPrefixList + 1);
  // The host reports a failed expansion to the user and answers with the
  // lookup's own status; the empty list then fails the statement.
  static_cast<void>(host_parser_request_239(record, record->input_data, 0, text, length, nullptr, 0, &found, 0,
                                            kOperatorPrefixList + 1, status));
  if (list_count(&found) == 0) {
    fail_parse(kCodeStatementError);
    return -1;
  }
  return list_items(&found)[0];
}

void add_member_variable(EffectSyntaxState* state, ParserContext* parser, ParserToken* token) {
  EffectNode* node = state->current;
  // Names in a response term go through their own lookup; a negative position adds nothing and
  // leaves the term as it is.
  if (node->kind == kEffectResponse) {
    int32_t position = lookup_response_name(token);
    if (position >= 0) insert_effect_member(position, node, kMemberCrossed, nullptr);
    return;
  }
  int32_t raw;
  bool constructed = false;
  if (is_character(look_ahead(parser, token), ':'))
    raw = start_prefix_list(state, token);
  else
    raw = lookup_effect_name_token(token, &constructed);
  if (raw == -1) {
    drop_current(state);
    return;
  }
  // The node stores the variable's position in a variable list, not the raw code from the lookup.
  // Lookup-only mode classifies against the CLASS list instead of the state's own list.
  int32_t position = 0;
  int32_t list = state->add_mode == kAddLookupOnly ? kSlotClassList : state->variable_list;
  int32_t type = classify_effect_variable(raw, list, &position, constructed);
  ParserToken* next = look_ahead(parser, token);
  // Remembers the token behind a following '*', for start_prefix_list to recognise when that token
  // arrives as the next member. Without a '*' the old value is cleared.
  state->token_after_star = is_character(next, '*') ? look_ahead(parser, next) : nullptr;
  insert_effect_member(position, node, type, nullptr);
}

void add_nested_variable(EffectSyntaxState* state, ParserToken* token) {
  EffectNode* node = state->current;
  int32_t position;
  if (node->kind == kEffectResponse) {
    position = lookup_response_name(token);
    if (position < 0) return;
  } else {
    bool constructed = false;
    int32_t raw = lookup_effect_name_token(token, &constructed);
    if (raw == -1) return;
    // -1 ends the action without a message here, while lower codes are names that cannot be nested
    // and are reported. Unlike add_member_variable, neither case frees the term.
    if (raw < -1) {
      char buffer[kTokenBufferSize];
      int32_t length = token_text(token, buffer, kTokenTextName);
      host_write_message(kCatalogueEffects, kMsgNestedNotVariable, length, buffer);
      fail_parse(kCodeStatementError);
      return;
    }
    int32_t type = classify_effect_variable(raw, state->variable_list, &position, constructed);
    if (type == kMemberContinuous) {
      node->mark = position;
      host_write_message(kCatalogueEffects, kMsgNestedContinuous);
      fail_parse(kCodeStatementError);
      return;
    }
  }
  // The mark tells add_nested_value which variable a following value belongs to, so the value must
  // be handled before another nested variable is read.
  node->mark = position;
  insert_effect_member(position, node, kMemberNested, nullptr);
}

// The value of the nested variable just read (b=1): the parse record's last
// constant, as 16 blank-padded characters.
void add_nested_value(EffectSyntaxState* state) {
  // The variable was entered as a plain nested member before its value was seen. It is now entered
  // again as a valued member, and the plain entry is taken out, or the term would hold it twice.
  EffectNode* node = state->current;
  const OptionSlot& constant = step_parse_record()->last_constant;
  char value[kNestedValueWidth];
  if (constant.kind == kSlotKindNumber) {
    host_format_double_field(constant.value.number, kValueFieldWidth, kValueFieldMode, value);
  } else {
    const auto* text = static_cast<const TextValue*>(constant.pointer);
    // A character constant without text becomes a value of all blanks.
    copy_padded(text != nullptr ? text->text : "", text != nullptr ? text->length : 0, value, kNestedValueWidth);
  }
  int32_t position = node->mark;
  insert_effect_member(position, node, kMemberValued, value);
  EffectMemberList& nested = node->nested;
  int32_t at = find_int_position(nested.codes, nested.count, &position);
  // With nested codes 3, 5, 7 and a mark of 5, at is 1, one integer moves down and 3, 7 remain in
  // order. When the position is not found, at equals the count and nothing is removed.
  if (at < nested.count) {
    std::memmove(nested.codes + at, nested.codes + at + 1,
                 sizeof(int32_t) * static_cast<size_t>(nested.count - at - 1));
    --nested.count;
  }
}

void add_term(EffectSyntaxState* state) {
  ParseRecord* record = step_parse_record();
  // ADDEFF writes its result over state->current, so the node built here must be remembered
  // separately. A result of 0 means it did not enter the chain and is freed; a positive one means
  // a new effect, which still needs its name.
  EffectNode* candidate = state->current;
  int32_t r = ADDEFF(&state->current, &state->chain_head, &state->chain_tail, &state->current, &state->effect_index,
                     &state->chain_counter, state->add_mode);
  if (r < 0) return;
  if (r == 0)
    free_effect_node(candidate);
  else
    name_effect_node(state->current);
  // The list gets the chain's node, not the candidate, so a repeated effect is the same pointer
  // and can be recognised by address. After a result of 0 there may be no node to list.
  if (state->current != nullptr)
    append_statement_effect(record->current_statement, record->effect_list_slot, state->current);
}

// The term ends one factor of an expression. In indexed mode a
// one-variable term is remembered by its position.
void end_factor(EffectSyntaxState* state) {
  // An empty factor list means a new expression begins, so counts left from the one before are
  // forgotten.
  if (state->factor_head == nullptr) clear_operators(state);
  EffectNode* node = state->current;
  // factor_tail holds the address of the last link, so storing there attaches the node without a
  // walk; the tail then moves to the node's own link.
  node->next = nullptr;
  *state->factor_tail = node;
  state->factor_tail = &node->next;
  if (semantic_debug()) dump_effect_node(node);
  // The factor list holds the node from here on; a current pointer left behind would let
  // drop_current free it.
  state->current = nullptr;
  if (state->indexed_mode == 0 || effect_degree(node) != 1 ||
      (node->crossed.count == 1 && is_constructed_code(node->crossed.codes[0])))
    return;
  // A term of degree one has its single code in the continuous, crossed or nested list, and only
  // the first of these belongs to the continuous variables.
  int32_t list = node->continuous.count == 1 ? kSlotContinuousList : kSlotClassList;
  int32_t position = node->continuous.count == 1 ? node->continuous.codes[0]
                     : node->crossed.count == 1  ? node->crossed.codes[0]
                                                 : node->nested.codes[0];
  OptionSlot* items = variable_list(list);
  // Translates the position to the variable stored there: with items 7, 9, 12, position 1 gives 9.
  // A position outside the list, such as 5, stands for itself.
  int32_t variable = position >= 0 && position < list_count(items) ? list_items(items)[position] : position;
  auto* entry = static_cast<VariableIndexNode*>(allocate_block_32(state->term_pool));
  entry->key = position;
  entry->value = variable;
  // The tree keeps the first entry for a position and does not link a second one. Entries last
  // until start_term renews term_pool.
  insert_threaded_node_by_int(reinterpret_cast<ThreadedTreeNode**>(&state->term_index), &entry->header,
                              kVariableIndexKeyOffset);
}

void count_operator(EffectSyntaxState* state, int32_t slot) {
  // The same reset as in end_factor, for an operator that is counted before the first factor has
  // ended.
  if (state->factor_head == nullptr) clear_operators(state);
  if (slot >= 0 && slot < kOperatorSlotCount) ++state->operator_counts[slot];
}

void set_degree_bound(EffectSyntaxState* state, ParserToken* token) {
  double bound = 0;
  check_host_call(host_get_token_number(token, &bound));
  // A bound without an operator is reported and ignored, but the parse goes on.
  if (counted_operators(state) == 0) {
    host_write_message(kCatalogueEffects, kMsgDegreeWithoutOperator);
    return;
  }
  // Converting a double outside the int32_t range is undefined, so the range is tested first. 2.7
  // becomes 2, while 3e9, an infinity or a NaN becomes 0.
  state->degree_limit = std::isfinite(bound) && bound < 2147483647.0 && bound > -2147483648.0
                            ? static_cast<int32_t>(std::trunc(bound))
                            : 0;
}

void refuse_after_effects(EffectSyntaxState* state, const char* statement) {
  if (state->chain_head == nullptr) return;
  host_write_message(kCatalogueEffects, kMsgStatementAfterEffects, statement);
  fail_parse(kCodeStatementError);
}

}  // namespace

int32_t install_effect_syntax_handler(ParseRecord* record) {
  if (record->effect_action_slot == nullptr)
    record->effect_action_slot = reinterpret_cast<void*>(&on_effect_syntax_action);
  return 0;
}

void on_effect_syntax_action(ParserContext* parser, ParserToken* token, const EffectSyntaxAction* action) {
  ParseRecord* record = step_parse_record();
  EffectSyntaxState* state = step_effect_syntax();
  if (record == nullptr || record->parse_completion_code != 0 || state == nullptr) return;
  // Names that are not available yet do not hold up the action; only a failed parse ends the call
  // here.
  if (state->initialised == 0 && !collect_effect_names(state) && parse_failed()) return;

  state->current_action = action->code;
  const int32_t argument = action->argument;
  // Actions on the current term need one.
  const bool needs_term = action->code >= kSyntaxMemberVariable && action->code <= kSyntaxEndFactor;
  // Relies on the action codes from kSyntaxMemberVariable to kSyntaxEndFactor being consecutive. A
  // term dropped by an earlier action ends up here too.
  if (needs_term && state->current == nullptr) return;
  switch (action->code) {
    case kSyntaxStartTerm: start_term(state); break;
    case kSyntaxMemberVariable: add_member_variable(state, parser, token); break;
    case kSyntaxNestedVariable: add_nested_variable(state, token); break;
    case kSyntaxNestedValue: add_nested_value(state); break;
    case kSyntaxAddTerm: add_term(state); break;
    case kSyntaxEndFactor: end_factor(state); break;
    case kSyntaxEndExpression: end_effect_expression(); break;
    case kSyntaxAddMode:
      // A new effect list: in indexed mode its repeats are found afresh.
      state->add_mode = argument;
      state->saved_variable_count = list_count(variable_list(state->variable_list));
      // Only the root is cleared; the old nodes stay in index_pool until the pool itself is
      // released.
      state->statement_index = nullptr;
      break;
    case kSyntaxEffectRequirement: state->effect_required = argument; break;
    case kSyntaxTermKind:
      if (state->current != nullptr) state->current->kind = argument;
      break;
    case kSyntaxOperator: count_operator(state, argument); break;
    case kSyntaxClassAfterEffects: refuse_after_effects(state, state->factor_list != 0 ? "FACTORS" : "CLASS"); break;
    case kSyntaxDegreeBound: set_degree_bound(state, token); break;
    case kSyntaxFactorList: state->factor_list = argument; break;
    case kSyntaxEffectAfterEffects: refuse_after_effects(state, "EFFECT"); break;
    case kSyntaxIndexedOn:
      // Old trees go first, so switching on twice starts again from empty ones. The mode is set
      // only when both pools exist, because later insertions allocate from them without a test.
      release_index_pools(state);
      if (renew_pool(&state->index_pool) && renew_pool(&state->term_pool)) {
        state->indexed_mode = 1;
        // The effects already in the chain go into the new index, so that
        // switching indexed mode on never lets a duplicate into the chain.
        index_effect_chain(state->chain_head, &state->effect_index, state->index_pool);
      }
      break;
    case kSyntaxIndexedOff:
      // The trees only point at effects, so the chain and the lists stay whole, and
      // append_statement_effect goes back to scanning.
      release_index_pools(state);
      state->indexed_mode = 0;
      break;
    default: break;
  }
}
