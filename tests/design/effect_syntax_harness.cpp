/*
 * Turns effect lists given as text into calls of on_effect_syntax_action and keeps the records
 * that those calls fill. The text is cut into tokens, a small recursive-descent walk over them
 * raises one action per grammar point, and host services installed by the constructor answer
 * requests made meanwhile. These services are plain functions, so tokens, read position, allocated
 * blocks and the current harness are file-level state: one harness and one text are served at a
 * time. A step begins with start_step, which makes the first statement; later statements are added
 * in source order, and the query methods then read the slots and the chain.
 */
#include "effect_syntax_harness.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "design/syntax/effect_syntax_actions.h"
#include "host/host_entries.h"

namespace {

// Token classes of the stand-in tokenizer and the expansion forms of
// host_parser_lookup_name.
enum TokenClass : uint16_t { kOther = 0, kName = 2, kQuoted = 3, kNumber = 5, kNameLiteral = 12 };
// The form decides how lookup_name picks variables: by the digits at the end of the names, by
// position with or without a type filter, or by the start of the name.
enum RangeForm : int32_t { kRangeNumbered = 2, kRangePositional = 3, kRangeNumeric = 4, kRangeCharacter = 5,
                           kRangePrefix = 6 };

// The harness whose variables the services below look up. Each constructor overwrites it, so the
// newest harness wins.
EffectSyntaxHarness* active = nullptr;
// Tokens point into these strings. Each string has its own allocation, so its characters stay put
// when the vector grows.
std::vector<std::unique_ptr<std::string>> token_texts;
// A deque keeps element addresses valid under push_back; next_token identifies a token by its
// address.
std::deque<ParserToken> tokens;  // the statement being read, in order
size_t lookahead = 0;            // index of the first token not yet read

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The text to compare with must be in capitals, since the token alone is folded. A null token
// gives false, so callers can pass peek() at the end of the text.
bool is_token(const ParserToken* t, const char* text) {
  return t != nullptr && t->length == static_cast<int16_t>(std::strlen(text)) &&
         upper(std::string(t->text, static_cast<size_t>(t->length))) == text;
}

// Replaces the token list, so pointers to earlier tokens become invalid. For example, "a|b|c @2"
// becomes the seven tokens a, |, b, |, c, @ and 2, while "x1-x3" becomes x1, - and x3. Signs are
// not part of numbers.
void tokenize(const std::string& source) {
  tokens.clear();
  token_texts.clear();
  lookahead = 0;
  size_t i = 0;
  while (i < source.size()) {
    char c = source[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    size_t start = i;
    uint16_t terminal = kName;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_')) ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < source.size() && (std::isdigit(static_cast<unsigned char>(source[i])) || source[i] == '.')) ++i;
      terminal = kNumber;
    } else if (c == '\'') {
      // Moves past the closing quote. The token keeps its quotes, and a directly following n makes
      // it a name literal: 'a b'n is one token of six characters.
      i = source.find('\'', i + 1) + 1;
      if (i < source.size() && (source[i] == 'n' || source[i] == 'N')) {
        ++i;
        terminal = kNameLiteral;
      } else {
        terminal = kQuoted;
      }
    } else {
      ++i;
      terminal = kOther;
    }
    token_texts.push_back(std::make_unique<std::string>(source.substr(start, i - start)));
    ParserToken t{};
    t.text = token_texts.back()->c_str();
    t.length = static_cast<int16_t>(token_texts.back()->size());
    t.terminal = terminal;
    if (terminal == kNumber) t.number = std::strtod(t.text, nullptr);
    tokens.push_back(t);
  }
}

// Every block the stand-in parser hands out, freed with the harness.
std::vector<void*> parser_blocks;

// Records ownership of a block. When realloc has replaced a block, its entry is overwritten in
// place, so the destructor frees the new address and not the old one as well. A null old block
// adds a new entry.
void* keep_block(void* old_block, void* new_block) {
  for (void*& b : parser_blocks)
    if (b == old_block && old_block != nullptr) return b = new_block;
  parser_blocks.push_back(new_block);
  return new_block;
}

// Both return null once the tokens are used up; peek leaves the position alone and take advances
// it.
ParserToken* peek() { return lookahead < tokens.size() ? &tokens[lookahead] : nullptr; }
ParserToken* take() { return lookahead < tokens.size() ? &tokens[lookahead++] : nullptr; }

// ---- host services of the parser ----

ParserToken* next_token(void*, ParserToken* token, ParserContext*) {
  // Returns the successor of a token found by address, or null after the last one. A token that is
  // not in the list, null included, yields the first unread token instead. The read position does
  // not move.
  for (size_t i = 0; i < tokens.size(); ++i)
    if (&tokens[i] == token) return i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
  return peek();
}

void skip_token(void*) {
  if (lookahead < tokens.size()) ++lookahead;
}

// Copies at most size - 1 characters and ends them with a zero, so size must be at least 1. With
// size 4, a token of three characters returns 3; one of four leaves three in the buffer and
// returns -1.
int32_t token_text(ParserToken* token, char* buffer, int32_t size, int32_t) {
  int32_t n = std::min<int32_t>(token->length, size - 1);
  std::memcpy(buffer, token->text, static_cast<size_t>(n));
  buffer[n] = '\0';
  return token->length <= size - 1 ? token->length : -1;
}

// Tokens start zeroed and tokenize fills the number for numeric ones alone, so other tokens yield
// 0.
HostStatus token_number(ParserToken* token, double* value) {
  *value = token->number;
  return 0;
}

// Adds one zeroed element and returns its zero-based index, or -1 for an element size other than 4
// or 8. Capacity grows 0, 4, 8, 16, so the fifth append reallocates. The size also sets the kind
// of the slot, so one list must keep to one size.
int32_t append_element(OptionSlot* list, int32_t size) {
  if (size != 4 && size != 8) return -1;
  int32_t& count = list->value.list.count;
  int32_t& capacity = list->value.list.capacity;
  if (count == capacity) {
    capacity = capacity == 0 ? 4 : 2 * capacity;
    list->pointer = keep_block(
        list->pointer, std::realloc(list->pointer, static_cast<size_t>(capacity) * static_cast<size_t>(size)));
  }
  list->present = kSlotList;
  list->kind = size == 4 ? kSlotKindIntegers : kSlotKindPointers;
  // realloc leaves the added memory indeterminate, so each new element is cleared before its index
  // is handed out.
  std::memset(static_cast<char*>(list->pointer) + static_cast<size_t>(count) * static_cast<size_t>(size), 0,
              static_cast<size_t>(size));
  return count++;
}

// The list pointer is read after the append, because the append may have moved the array.
void append_number(OptionSlot* list, int32_t number) {
  int32_t i = append_element(list, 4);
  static_cast<int32_t*>(list->pointer)[i] = number;
}

// A text list of one block holding `names`.
TextListBlock* make_text_list(const std::vector<std::string>& names) {
  // Each name takes one length byte plus its characters, with no terminator. For {"x1", "x2"} that
  // is six bytes after the header, and last_index is 1; an empty list gets -1. A name must fit the
  // length byte, so at most 255 characters.
  size_t bytes = sizeof(TextListBlock);
  for (const std::string& n : names) bytes += 1 + n.size();
  auto* block = static_cast<TextListBlock*>(keep_block(nullptr, std::calloc(1, bytes)));
  block->last_index = static_cast<int32_t>(names.size()) - 1;
  auto* p = reinterpret_cast<uint8_t*>(block + 1);
  for (const std::string& n : names) {
    *p++ = static_cast<uint8_t>(n.size());
    std::memcpy(p, n.data(), n.size());
    p += n.size();
  }
  return block;
}

// Splits off the trailing digits: "x10" gives the stem "X" and 10, and "x" gives "X" and -1.
// Leading zeros are lost, so "x01" also gives 1.
std::string name_stem(const std::string& name, long* number) {
  size_t k = name.size();
  while (k > 0 && std::isdigit(static_cast<unsigned char>(name[k - 1]))) --k;
  *number = k < name.size() ? std::strtol(name.c_str() + k, nullptr, 10) : -1;
  return upper(name.substr(0, k));
}

// ---- variables of the stand-in input data set and name ranges ----

HostStatus find_variable(DataSetHandle*, const char* name, int32_t length, int32_t* number, int64_t) {
  *number = active->variable_number(std::string(name, static_cast<size_t>(length)));
  return *number > 0 ? 0 : kStatusNoSuchVariable;
}

HostStatus get_variable(void*, int32_t number, VariableEntry** entry) {
  *entry = active->stand_in_entry(number);
  return *entry != nullptr ? 0 : kStatusNoSuchVariable;
}

// Succeeds when each number has an entry; it selects nothing and changes no state.
HostStatus select_variables(DataSetHandle*, int32_t, const int32_t* numbers, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (active->stand_in_entry(numbers[k]) == nullptr) return kStatusNoSuchVariable;
  return 0;
}

// Ranges and prefixes: with a data set into variable numbers (x1-x3, a--c,
// a-NUMERIC-c, a-CHARACTER-c, x:), without one x1-x3 into generated names.
HostStatus lookup_name(DataSetHandle* data, OptionSlot* list, int32_t, int64_t, const char* first, int32_t first_length,
                       const char* second, int32_t second_length, int32_t form) {
  const std::string a(first, static_cast<size_t>(first_length));
  const std::string b(second != nullptr ? std::string(second, static_cast<size_t>(second_length)) : "");
  std::vector<std::string> names;
  long from = 0, to = 0;
  if (form == kRangeNumbered) {
    std::string stem = name_stem(a, &from);
    // Refuses ends with different stems, a first name without digits, and descending ranges. A
    // second name without digits has the number -1, so it fails the last test.
    if (name_stem(b, &to) != stem || from < 0 || to < from) return kStatusNoSuchVariable;
    // Generated names keep the spelling of the first name's stem: Ab1-ab3 gives Ab1, Ab2 and Ab3.
    for (long k = from; k <= to; ++k) names.push_back(a.substr(0, stem.size()) + std::to_string(k));
  }
  // Without a data set there are no positions, types or prefixes to search, so the numbered form
  // is the one that can be spelled out. The slot then holds texts instead of variable numbers.
  if (data == nullptr) {
    if (form != kRangeNumbered) return kStatusNoSuchVariable;
    list->present = kSlotList;
    list->kind = kSlotKindTexts;
    list->pointer = make_text_list(names);
    list->value.list.count = static_cast<int32_t>(names.size());
    return 0;
  }
  if (form == kRangeNumbered) {
    // Names without a variable are skipped: x1-x3 over a data set with x1 and x3 appends two
    // numbers and still returns 0.
    for (const std::string& n : names)
      if (int32_t number = active->variable_number(n); number > 0) append_number(list, number);
    return 0;
  }
  if (form == kRangePrefix) {
    // Variable numbers start at 1, and the null entry after the last one ends the loop. rfind with
    // position 0 matches at the start of the name only, here without regard to case.
    for (int32_t number = 1; VariableEntry* e = active->stand_in_entry(number); ++number)
      if (upper(std::string(e->name, static_cast<size_t>(e->name_length))).rfind(upper(a), 0) == 0)
        append_number(list, number);
    return 0;
  }
  // An unknown name has number 0, so this test catches an unknown first or second end as well as
  // ends in reverse order.
  int32_t lo = active->variable_number(a), hi = active->variable_number(b);
  if (lo <= 0 || hi < lo) return kStatusNoSuchVariable;
  for (int32_t number = lo; number <= hi; ++number) {
    uint8_t type = active->stand_in_entry(number)->type;
    // The type filter applies to the ends too: a-NUMERIC-c with a character variable a leaves a
    // out.
    if (form == kRangePositional || (form == kRangeNumeric && type == kVariableNumeric) ||
        (form == kRangeCharacter && type == kVariableCharacter))
      append_number(list, number);
  }
  return 0;
}

// Hands back the status it is given and leaves the list as lookup_name filled it.
HostStatus complete_lookup(ParseRecord*, DataSetHandle*, int64_t, const char*, int32_t, const char*, int32_t,
                           OptionSlot*, int64_t, int32_t, HostStatus status) {
  return status;
}

}  // namespace

// The parser services are installed in either case; the variable services are replaced only when
// no input handle is given, so that a real data set keeps the host's own.
EffectSyntaxHarness::EffectSyntaxHarness(rt::Host& host, std::vector<StandInVariable> variables, DataSetHandle* input)
    : host_(host), input_(input), variables_(std::move(variables)) {
  active = this;
  rt::ServiceTables& t = host_.tables();
  t.install<host_service::host_next_token>(&next_token);
  t.install<host_service::host_skip_token>(&skip_token);
  t.install<host_service::host_get_token_text>(&token_text);
  t.install<host_service::host_get_token_number>(&token_number);
  t.install<host_service::host_parser_request_241>(&append_element);
  t.install<host_service::host_parser_request_239>(&complete_lookup);
  t.install<host_service::host_parser_lookup_name>(&lookup_name);
  if (input_ == nullptr) {
    input_ = &stand_in_input_;
    int32_t number = 0;
    for (const StandInVariable& v : variables_) {
      VariableEntry e{};
      // The entry borrows the characters of the string in variables_, so that vector must stay
      // unchanged while entries are in use.
      e.name = v.name.c_str();
      e.name_length = static_cast<int16_t>(v.name.size());
      e.type = v.type;
      e.length = v.length;
      e.number = ++number;
      // The display width is 12 for numeric variables and the storage length for character ones; a
      // declared format replaces it in formatted_width. A character variable of length 1 without a
      // format gets 1 for both.
      e.display_width = static_cast<int16_t>(v.type == kVariableNumeric ? 12 : v.length);
      e.formatted_width = v.format_width != 0 ? v.format_width : e.display_width;
      e.format_width = v.format_width;
      entries_.push_back(e);
    }
    t.install<host_service::host_find_variable>(&find_variable);
    t.install<host_service::host_get_variable>(&get_variable);
    t.install<host_service::host_select_variables>(&select_variables);
  }
  // The host keeps the address of this member. start_step assigns a fresh value to the same
  // object, so the pointer stays good across steps.
  host_.step_context().parse_record = &record_;
}

// Blocks are freed here and not between steps, so lists from earlier steps keep their memory until
// then. A harness that is no longer active frees nothing, because the block list is shared with
// the newer one.
EffectSyntaxHarness::~EffectSyntaxHarness() {
  if (active != this) return;  // a newer harness serves the host now
  host_.step_context().parse_record = nullptr;
  for (void* block : parser_blocks) std::free(block);
  parser_blocks.clear();
  active = nullptr;
}

// Numbers are one-based; the null outside the range is what ends the prefix loop in lookup_name.
VariableEntry* EffectSyntaxHarness::stand_in_entry(int32_t number) {
  return number >= 1 && number <= static_cast<int32_t>(entries_.size()) ? &entries_[static_cast<size_t>(number - 1)]
                                                                       : nullptr;
}

// Returns the one-based place in the constructor's list, ignoring case, or 0 when the name is
// unknown.
int32_t EffectSyntaxHarness::variable_number(const std::string& name) const {
  for (size_t i = 0; i < variables_.size(); ++i)
    if (upper(variables_[i].name) == upper(name)) return static_cast<int32_t>(i + 1);
  return 0;
}

// Appends a statement with its own options, links it behind the previous one and makes it current.
// Both containers are deques, so the node and option pointers stored here survive later additions.
StatementNode* EffectSyntaxHarness::add_statement(const std::string& name) {
  statements_.emplace_back();
  options_.emplace_back();
  StatementNode* node = &statements_.back();
  // The name field is padded with blanks and has no terminator; a longer name is cut to the field.
  std::memset(node->name, ' ', sizeof node->name);
  std::memcpy(node->name, name.data(), std::min(name.size(), sizeof node->name));
  node->options = &options_.back();
  if (statements_.size() > 1) statements_[statements_.size() - 2].next = node;
  record_.current_statement = node;
  return node;
}

// The record is reset before the first statement is added, because add_statement writes the
// current statement into it. The reset also clears the record's pointer to the state that is
// destroyed here, so the next MODEL makes a new one.
void EffectSyntaxHarness::start_step(int32_t name_limit, bool with_data) {
  record_ = ParseRecord{};
  statements_.clear();
  options_.clear();
  state_.reset();
  record_.statements = add_statement("TOLMA");
  record_.input_data = with_data ? input_ : nullptr;
  name_limit_ = name_limit;
}

// The parse of a step runs within that step; calls made outside one get a
// step of their own.
void EffectSyntaxHarness::run_in_step(const std::function<void()>& body) {
  if (host_.step().in_step())
    body();
  else
    host_.step().run_step(body);
}

// Passes the first token of the text, or null for an empty text, in which case the existing tokens
// stay as they are.
void EffectSyntaxHarness::action(int16_t code, int16_t argument, const std::string& text) {
  ParserToken* token = nullptr;
  if (!text.empty()) {
    tokenize(text);
    token = take();
  }
  EffectSyntaxAction a{code, argument};
  run_in_step([&] { on_effect_syntax_action(&context_, token, &a); });
}

void EffectSyntaxHarness::class_statement(const std::vector<std::string>& names) {
  add_statement("CLASS");
  EffectSyntaxAction a{kSyntaxClassAfterEffects, 0};
  run_in_step([&] { on_effect_syntax_action(&context_, nullptr, &a); });
  // The variables go to the list of the step's first statement, not to that of the CLASS statement
  // just added, so start_step must have run.
  OptionSlot* list = &record_.statements->options->slot[kSlotClassList];
  for (const std::string& n : names) {
    int32_t number = 0;
    EXPECT_GE(host_find_variable(input_, n.data(), static_cast<int32_t>(n.size()), &number, 0), 0);
    append_number(list, number);
  }
}

// The name is stored in the EFFECT statement's own slot, as a text list of one, after the action
// has run.
void EffectSyntaxHarness::effect_statement(const std::string& name) {
  StatementNode* s = add_statement("EFFECT");
  EffectSyntaxAction a{kSyntaxEffectAfterEffects, 0};
  run_in_step([&] { on_effect_syntax_action(&context_, nullptr, &a); });
  OptionSlot& slot = s->options->slot[kSlotEffectName];
  slot.present = kSlotList;
  slot.kind = kSlotKindTexts;
  slot.pointer = make_text_list({name});
  slot.value.list.count = 1;
}

StatementNode* EffectSyntaxHarness::model(const std::string& effects) {
  StatementNode* s = add_statement("MODEL");
  if (state_ == nullptr) {
    // The front end's statement callback makes the state at the first MODEL.
    state_ = std::make_unique<EffectSyntaxState>();
    state_->name_limit = name_limit_;
    state_->variable_list = kSlotContinuousList;
    // An empty list has its tail pointing at its own head field. These addresses lie inside the
    // state, so it is held by pointer and must not be moved or copied.
    state_->factor_tail = &state_->factor_head;
    state_->chain_tail = &state_->chain_head;
    state_->extra_names_allowed = 1;
    record_.model_variable_list = state_.get();
  }
  // The target slot and the add mode are set before the first effect is read, so they hold for the
  // whole list.
  record_.effect_list_slot = kSlotModelEffects;
  action(kSyntaxAddMode, kAddNewEffects);
  parse_effects(effects);
  return s;
}

StatementNode* EffectSyntaxHarness::statement(const std::string& name, const std::string& effects, int32_t add_mode,
                                              int32_t slot) {
  StatementNode* s = add_statement(name);
  record_.effect_list_slot = static_cast<int16_t>(slot);
  action(kSyntaxAddMode, static_cast<int16_t>(add_mode));
  parse_effects(effects);
  return s;
}

// The grammar's effect list:
//   expression: term @5 tail @6 | _NUMERIC_ @10(6) @6 | _CHARACTER_ @10(7) @6
//   tail: "|" @10(0) term @5 bars | "-" range | ":" @10(5) | "@" INT @12 | empty
//   bars: "|" @10(0) term @5 bars | "@" INT @12 | empty
//   range: "-" @10(2) term @5 | NUMERIC "-" @10(3) term @5 | CHARACTER "-" @10(4) term @5
//        | @10(1) term @5
//   term: @0 name @1 ("*" name @1)* [ "(" (name @2 ["=" value @3])+ ")" ]
void EffectSyntaxHarness::parse_effects(const std::string& text) {
  // Walks the tokens by recursive descent. "a|b|c @2" raises start term, member a, end factor,
  // then bar, start term, member and end factor for b and again for c, then the degree bound with
  // token 2 and the end of the expression. The text must be well formed: value tokens are read
  // without a null check.
  tokenize(text);
  auto call = [&](int16_t code, int16_t argument, ParserToken* token) {
    EffectSyntaxAction a{code, argument};
    on_effect_syntax_action(&context_, token, &a);
  };
  auto term = [&] {
    call(kSyntaxStartTerm, 0, nullptr);
    call(kSyntaxMemberVariable, 0, take());
    // Crossed names share one start of term: "a*b" raises a single start and two member calls.
    while (is_token(peek(), "*")) {
      take();
      call(kSyntaxMemberVariable, 0, take());
    }
    if (!is_token(peek(), "(")) return;
    take();
    while (peek() != nullptr && !is_token(peek(), ")")) {
      call(kSyntaxNestedVariable, 0, take());
      if (!is_token(peek(), "=")) continue;
      take();
      ParserToken* value = take();
      // The constant is put in the record before the nested-value call, which itself carries just
      // the token. It is cleared first so that nothing of an earlier value remains.
      OptionSlot& constant = record_.last_constant;
      constant = OptionSlot{};
      constant.present = kSlotValue;
      if (value->terminal == kNumber) {
        constant.kind = kSlotKindNumber;
        constant.value.number = value->number;
      } else {
        // Quoted text loses its two quotes, so 'x y' is stored with length 3; other tokens are
        // stored as written.
        std::string v = value->terminal == kQuoted
                            ? std::string(value->text + 1, static_cast<size_t>(value->length - 2))
                            : std::string(value->text, static_cast<size_t>(value->length));
        auto* t = static_cast<TextValue*>(keep_block(nullptr, std::calloc(1, sizeof(TextValue) + v.size())));
        t->length = static_cast<uint16_t>(v.size());
        std::memcpy(t->text, v.data(), v.size());
        constant.kind = kSlotKindText;
        constant.pointer = t;
      }
      call(kSyntaxNestedValue, 0, value);
    }
    take();
  };
  run_in_step([&] {
    while (peek() != nullptr) {
      if (is_token(peek(), "_NUMERIC_") || is_token(peek(), "_CHARACTER_")) {
        // The take() in the condition consumes the keyword whichever of the two it is.
        call(kSyntaxOperator, is_token(take(), "_NUMERIC_") ? kOperatorAllNumeric : kOperatorAllVariables, nullptr);
        call(kSyntaxEndExpression, 0, nullptr);
        continue;
      }
      term();
      call(kSyntaxEndFactor, 0, nullptr);
      if (is_token(peek(), "-")) {
        take();
        int16_t slot = kOperatorNumberedRange;
        if (is_token(peek(), "-")) {
          take();
          // The keyword counts as a filter only when another "-" follows it. So "a-numeric-c" is a
          // filtered range, while "a-numeric" is a numbered range whose second end is a variable
          // called numeric.
          slot = kOperatorPositionalRange;
        } else if ((is_token(peek(), "NUMERIC") || is_token(peek(), "CHARACTER")) && lookahead + 1 < tokens.size() &&
                   is_token(&tokens[lookahead + 1], "-")) {
          slot = is_token(take(), "NUMERIC") ? kOperatorNumericRange : kOperatorCharacterRange;
          take();
        }
        call(kSyntaxOperator, slot, nullptr);
        term();
        call(kSyntaxEndFactor, 0, nullptr);
      } else if (is_token(peek(), ":")) {
        take();
        call(kSyntaxOperator, kOperatorPrefixList, nullptr);
      } else {
        while (is_token(peek(), "|")) {
          take();
          call(kSyntaxOperator, kOperatorBar, nullptr);
          term();
          call(kSyntaxEndFactor, 0, nullptr);
        }
      }
      // The bound comes after the last factor and before the end of the expression, so one bound
      // covers all the bars before it.
      if (is_token(peek(), "@")) {
        take();
        call(kSyntaxDegreeBound, 0, take());
      }
      call(kSyntaxEndExpression, 0, nullptr);
    }
  });
}

// Gives the names in link order, or an empty vector while the step has no MODEL and so no state.
std::vector<std::string> EffectSyntaxHarness::chain_names() {
  std::vector<std::string> names;
  if (state() == nullptr) return names;
  for (EffectNode* n = state()->chain_head; n != nullptr; n = n->next)
    names.emplace_back(n->name, n->name_length);
  return names;
}

// The slot must hold node pointers, or be empty: with a count of 0 its pointer is not followed.
std::vector<std::string> EffectSyntaxHarness::statement_effects(StatementNode* statement, int32_t slot) {
  std::vector<std::string> names;
  OptionSlot& list = statement->options->slot[slot];
  auto** items = static_cast<EffectNode**>(list.pointer);
  for (int32_t i = 0; i < list.value.list.count; ++i) names.emplace_back(items[i]->name, items[i]->name_length);
  return names;
}

std::vector<std::string> EffectSyntaxHarness::list_variables(int32_t list) {
  std::vector<std::string> names;
  OptionSlot& slot = record_.statements->options->slot[list];
  for (int32_t i = 0; i < slot.value.list.count; ++i) {
    VariableEntry* e = nullptr;
    EXPECT_GE(host_get_variable(input_, static_cast<int32_t*>(slot.pointer)[i], &e), 0);
    names.emplace_back(e != nullptr ? std::string(e->name, static_cast<size_t>(e->name_length)) : "?");
  }
  return names;
}
