#include "statements/parser_services.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <memory>

#include "host/host.h"
#include "host/log.h"
#include "statements/program_file.h"
#include "statements/statement_parser.h"
#include "statements/variable_expansion.h"

namespace rt {
namespace {

constexpr uint32_t kParserFacility = 40;
constexpr HostStatus kStatusParseCannotRun = make_status(true, kParserFacility, 1);
constexpr HostStatus kStatusExpansionFailed = make_status(true, kParserFacility, 2);
constexpr HostStatus kStatusNotANumber = make_status(true, kParserFacility, 3);

StepDataSets* the_data_sets = nullptr;

// Whether the text at `at` is the word, in any case, and not the start of a
// longer name.
bool begins_with_word(const std::string& text, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (text.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return text.size() == at + n || !(std::isalnum(static_cast<unsigned char>(text[at + n])) || text[at + n] == '_');
}

struct ParserState {
  std::string source;
  int first_line = 1;
  bool has_source = false;
  std::unique_ptr<GrammarView> grammar;
  std::unique_ptr<RecordArena> arena;
  std::unique_ptr<StatementParser> parser;
  std::string expansion_error;
};

ParserState& state() {
  static ParserState s;
  return s;
}

bool is_live_context(const ParserContext* parser) {
  return parser != nullptr && state().parser != nullptr && parser == state().parser->context();
}

HostStatus compile_program(const GrammarDescriptor* grammar, ParseRecord* record, int64_t, int64_t,
                           EffectSyntaxActionFn effect_action, StatementParsedFn statement_parsed, void*, int32_t,
                           void*) {
  ParserState& s = state();
  if (record == nullptr) return kStatusParseCannotRun;
  if (!s.has_source) {
    log_line(LogClass::kError, "The step has no statements to parse.");
    return kStatusParseCannotRun;
  }
  s.parser.reset();
  try {
    s.grammar = std::make_unique<GrammarView>(grammar);
  } catch (const std::runtime_error& e) {
    log_line(LogClass::kError, "%s", e.what());
    return kStatusParseCannotRun;
  }
  s.arena = std::make_unique<RecordArena>();
  s.parser = std::make_unique<StatementParser>(*s.grammar, record, ParseCallbacks{effect_action, statement_parsed},
                                               *s.arena, the_data_sets);
  s.parser->parse_step(s.source, s.first_line);
  return kStatusOk;
}


int64_t current_statement_answer(ParserContext* parser, void*, int64_t, int64_t) {
  if (!is_live_context(parser)) return 0;
  return reinterpret_cast<int64_t>(parser->statement);
}

StatementNode* statement_from_answer(int64_t answer) { return reinterpret_cast<StatementNode*>(answer); }

ParserToken* next_token(void* tokenizer, ParserToken* after, ParserContext* parser) {
  if (!is_live_context(parser) || tokenizer != parser->tokenizer) return nullptr;
  return state().parser->next_token(after);
}

void skip_token(void* tokenizer) {
  if (state().parser != nullptr && tokenizer == state().parser->context()->tokenizer) state().parser->skip_token();
}

int32_t token_text(ParserToken* token, char* buffer, int32_t size, int32_t) {
  if (token == nullptr || buffer == nullptr || size < 1) return -1;
  int32_t length = token->length;
  int32_t copied = std::min(length, size - 1);
  std::memcpy(buffer, token->text, static_cast<size_t>(copied));
  buffer[copied] = '\0';
  return length <= size - 1 ? length : -1;
}

HostStatus token_number(ParserToken* token, double* value) {
  if (token == nullptr || value == nullptr ||
      (token->terminal != kTerminalInteger && token->terminal != kTerminalNumber))
    return kStatusNotANumber;
  *value = token->number;
  return kStatusOk;
}

std::string text_of(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return "";
  return std::string(text, static_cast<size_t>(std::min<int32_t>(length, 256)));
}

HostStatus lookup_name(DataSetHandle* data_set, OptionSlot* list, int32_t, int64_t, const char* first,
                       int32_t first_length, const char* second, int32_t second_length, int32_t form) {
  ParserState& s = state();
  s.expansion_error.clear();
  if (list == nullptr || s.arena == nullptr) {
    s.expansion_error = "a variable list cannot be expanded outside a parse";
    return kStatusExpansionFailed;
  }
  std::string a = text_of(first, first_length), b = text_of(second, second_length);
  if (data_set == nullptr) {
    if (form != kRangeNumbered) {
      s.expansion_error = "a variable list needs the DATA= data set of the PROC TOLMA statement";
      return kStatusExpansionFailed;
    }
    for (const std::string& name : numbered_range_names(a, b, &s.expansion_error))
      if (append_slot_text(*s.arena, *list, name) < 0) s.expansion_error = "the list is too long";
    return s.expansion_error.empty() ? kStatusOk : kStatusExpansionFailed;
  }
  const std::vector<DataSetVariable>* variables =
      the_data_sets != nullptr ? the_data_sets->variables(data_set) : nullptr;
  if (variables == nullptr || form < kRangeNumbered || form > kRangeAllCharacter) {
    s.expansion_error = "the variable list cannot be expanded";
    return kStatusExpansionFailed;
  }
  VariableExpansion e = expand_variables(*variables, static_cast<VariableRangeForm>(form), a, b);
  s.expansion_error = e.error;
  for (int number : e.numbers)
    if (append_slot_integer(*s.arena, *list, number) < 0) s.expansion_error = "the list is too long";
  return s.expansion_error.empty() ? kStatusOk : kStatusExpansionFailed;
}

HostStatus complete_lookup(ParseRecord*, DataSetHandle*, int64_t, const char* first, int32_t first_length,
                           const char* second, int32_t second_length, OptionSlot* list, int64_t, int32_t,
                           HostStatus lookup_status) {
  bool empty = list == nullptr || list->present != kSlotList || list->value.list.count == 0;
  if (lookup_status < 0 || empty) {
    std::string what =
        state().expansion_error.empty() ? "the variable list names no variable" : state().expansion_error;
    std::string range = text_of(first, first_length);
    if (second_length > 0) {
      range += '-';
      range += text_of(second, second_length);
    }
    log_line(LogClass::kError, "%s (%s).", what.c_str(), range.c_str());
  }
  return lookup_status;
}

int32_t append_list_element(OptionSlot* list, int32_t element_size) {
  if (list == nullptr || state().arena == nullptr) return -2;
  if (element_size != 4 && element_size != 8) return -1;
  return append_slot_element(*state().arena, *list, element_size);
}

}  // namespace

void set_step_data_sets(StepDataSets* layer) { the_data_sets = layer; }
StepDataSets* step_data_sets() { return the_data_sets; }

void set_step_source(const std::string& text, int first_line, int first_column) {
  // A program's step begins with its PROC word, which the grammar does not
  // hold: it is blanked, and a text that begins after it is moved to its
  // column, so that every column stays where it was written. The line
  // number is that of the first word.
  assert(first_column >= 1);
  std::string source = std::string(static_cast<size_t>(first_column - 1), ' ') + text;
  const size_t first = first_non_blank(source, 0);
  int line = first_line;
  if (first != std::string::npos) {
    for (size_t i = 0; i < first; ++i)
      if (source[i] == '\n') --line;
    if (begins_with_word(source, first, "PROC")) source.replace(first, 4, "    ");
  }
  state().source = source;
  state().first_line = line;
  state().has_source = true;
}

void install_parser_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_compile_program>(&compile_program);
  t.install<host_service::host_parser_request_137>(&current_statement_answer);
  t.install<host_service::host_parser_request_31>(&statement_from_answer);
  t.install<host_service::host_next_token>(&next_token);
  t.install<host_service::host_skip_token>(&skip_token);
  t.install<host_service::host_get_token_text>(&token_text);
  t.install<host_service::host_get_token_number>(&token_number);
  t.install<host_service::host_parser_lookup_name>(&lookup_name);
  t.install<host_service::host_parser_request_239>(&complete_lookup);
  t.install<host_service::host_parser_request_241>(&append_list_element);
  // A new host starts with no step text and no parse.
  ParserState& s = state();
  s.parser.reset();
  s.arena.reset();
  s.grammar.reset();
  s.has_source = false;
}

}  // namespace rt
