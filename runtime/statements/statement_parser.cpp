#include "statements/statement_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "host/log.h"
#include "statements/step_words.h"
#include "statements/syntax_expectation.h"
#include "statements/variable_expansion.h"

namespace rt {
namespace {

// A step stops being parsed after this many syntax errors.
constexpr int kMaxReportedErrors = 20;
// Values a number range "m TO n BY k" may produce.
constexpr double kMaxRangeValues = 100000;
// Parse steps per token before a statement counts as runaway (only a
// damaged grammar gets there).
constexpr size_t kStepsPerToken = 2000;
// A syntax error names at most this many of the words that could stand
// where it was found, enough to show the choice without burying it.
constexpr size_t kExpectedWordsShown = 8;

// What a refused WHERE statement or WHERE= data set option is told to use.
const std::string kLeaveOutHint =
    "To leave observations out, use programming statements in the step: IF condition THEN DELETE;";

// The grammar's start rule (one statement) is its first nonterminal.
constexpr int kStartRule = 0;

// Names, texts, numbers, formats, dates, times, missing values and name
// literals: the tokens whose value an option can take.
bool is_value_terminal(int t) { return t >= kTerminalName && t <= kTerminalNameLiteral; }

bool is_numeric_terminal(int t) { return t == kTerminalInteger || t == kTerminalNumber; }

// The text a token gives as a value: a quoted string or a name literal
// without its quotes, anything else as written.
const std::string& value_text(const Token& t) {
  return t.shape == TokenShape::kQuoted || t.shape == TokenShape::kNameLiteral ? t.value : t.source;
}

std::string number_text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

}  // namespace

struct StatementParser::Impl {
  Impl(const GrammarView& g, ParseRecord* r, ParseCallbacks c, RecordArena& a, StepDataSets* d)
      : grammar(g), record(r), callbacks(c), arena(a), data_sets(d) {
    context.tokenizer = this;
    context.record = r;
  }

  const GrammarView& grammar;
  ParseRecord* record;
  ParseCallbacks callbacks;
  RecordArena& arena;
  StepDataSets* data_sets;
  ParserContext context{};
  const std::string* step_text = nullptr;  // while the step is parsed
  int step_first_line = 0;
  // Words asked of by step_assigns, with its answers (for the step parsed).
  std::map<std::string, bool> assigned_words;
  int errors = 0;
  bool stopped = false;  // after a syntax error no module callback runs
  const std::vector<DataSetVariable>* input_variables = nullptr;
  StatementNode* tail = nullptr;
  StatementOptions* program_options = nullptr;  // the step's programming statements share it

  // The step's statements and their tokens stay for the whole step, so that
  // a token handed to a callback stays valid; but for programming
  // statements, which are kept as text and whose tokens no callback is
  // handed: theirs go once the statement is read, so that a step of many
  // does not hold them all (200,000 took 150 MB of tokens).
  std::deque<TokenizedStatement> statements;
  std::deque<std::vector<ParserToken>> parser_token_sets;

  // ---- the statement being parsed ----
  const std::vector<Token>* tokens = nullptr;
  std::vector<uint16_t> parse_stack;
  // The parse stack as it stood when the look-ahead token was reached, for
  // the words a syntax error says could stand there.
  std::vector<uint16_t> stack_at_lookahead;
  ParserToken* parser_tokens = nullptr;
  size_t pos = 0;          // next token to match
  long current = -1;       // last token matched
  size_t peek = 0;         // look-ahead of the callbacks
  bool failed = false;     // this statement has an error
  StatementNode* node = nullptr;
  StatementNode* target = nullptr;  // the record options go to
  int value_slot = -1;
  uint16_t value_type = 0;
  int list_slot = -1;
  uint16_t list_type = 0;
  bool bounded = false;
  double low = 0, high = 0;
  bool has_high = false;
  bool negate_next = false;
  enum class Capture { kNone, kRangeEnd, kRangeStep } capture = Capture::kNone;
  double range_end = 0, range_step = 1;
  bool range_has_step = false;
  std::string pending_variable;   // a name of a variable list not yet looked up
  const Token* pending_token = nullptr;
  int range_form = 0;             // a variable range waiting for its second name
  std::vector<int> last_position; // per slot: position of the item last added or found
  // The data-set names read and not yet placed in their slots, each with
  // the option that named it.
  struct NamedDataSet {
    const Token* at;
    std::string option;
  };
  std::vector<NamedDataSet> data_set_names;
  std::string option_name;        // the keyword before the value, for messages
  std::string label;              // "name:" written before the statement's keyword

  // ---- errors ----
  void error_at(const Token* at, const std::string& what) {
    if (at != nullptr)
      error_at_position(at->line, at->column, what);
    else
      error_at_position(0, 0, what);
  }

  void error_at_position(int line, int column, const std::string& what) {
    if (failed) return;
    failed = true;
    ++errors;
    record->parse_error_count = static_cast<int16_t>(std::min(errors, 32767));
    stopped = true;
    if (errors > kMaxReportedErrors) return;
    if (line > 0)
      log_line(LogClass::kError, "Line %d, column %d: %s", line, column, what.c_str());
    else
      log_line(LogClass::kError, "%s", what.c_str());
  }

  const Token* lookahead() const { return pos < tokens->size() ? &(*tokens)[pos] : nullptr; }
  const Token* last_token() const { return current >= 0 ? &(*tokens)[current] : lookahead(); }

  std::string found_text(const Token* t) const {
    if (t == nullptr) return "the end of the statement";
    if (t->shape == TokenShape::kEndOfStatement) return "\";\"";
    return "\"" + t->source + "\"";
  }

  // The terminals a token can stand for, most specific first.
  std::vector<int> candidates(const Token* t) const {
    if (t == nullptr) return {kGrammarEndSymbol};
    switch (t->shape) {
      case TokenShape::kWord: {
        std::vector<int> c;
        if (int k = grammar.keyword(t->value); k != 0) c.push_back(k);
        c.insert(c.end(), {kTerminalName, kTerminalDataSetName});
        return c;
      }
      case TokenShape::kCompound: return {kTerminalCompoundName, kTerminalDataSetName};
      case TokenShape::kQuoted: return {kTerminalQuotedString};
      // A name literal ('my var'n) stands wherever a name may.
      case TokenShape::kNameLiteral: return {kTerminalNameLiteral, kTerminalName};
      case TokenShape::kDate: return {kTerminalDate};
      case TokenShape::kTime: return {kTerminalTime};
      case TokenShape::kDateTime: return {kTerminalDateTime};
      case TokenShape::kInteger: return {kTerminalInteger, kTerminalNumber};
      case TokenShape::kReal: return {kTerminalNumber};
      case TokenShape::kMissing: return {kTerminalMissing};
      case TokenShape::kFormat: return {kTerminalFormat};
      case TokenShape::kEndOfStatement: return {kTerminalEndOfStatement};
      case TokenShape::kPunctuation: {
        std::vector<int> c{grammar.punctuation_symbol(t->value)};
        if (t->value == ".") c.push_back(kTerminalMissing);
        return c;
      }
    }
    return {};
  }

  // "found X; expected one of A, B, ...": what could stand at the point of
  // the parse where the token in error was met. `n` is the nonterminal
  // that could not go on, whose shortest sentence is shown as an example;
  // -1 when a terminal did not match.
  void expected_error(int n) {
    if (missing_semicolon(lookahead()) || where_option(lookahead())) return;
    const ExpectedWords expected = expected_words(grammar, stack_at_lookahead, kExpectedWordsShown);
    std::string text = "syntax error: found " + found_text(lookahead()) + "; expected ";
    if (expected.words.size() > 1 || expected.more) text += "one of ";
    for (size_t k = 0; k < expected.words.size(); ++k) {
      if (k > 0) text += ", ";
      text += expected.words[k];
    }
    if (expected.more) text += ", ...";
    const std::vector<int> sentence = n >= 0 ? grammar.expectation(n) : std::vector<int>{};
    if (sentence.size() > 1) {
      text += " (as in:";
      for (int t : sentence) {
        text += ' ';
        text += display_terminal(grammar, t);
      }
      text += ")";
    }
    error_at(lookahead() != nullptr ? lookahead() : last_token(), text + ".");
  }

  // The tokens of the statement just parsed, the last kept, go.
  void forget_statement_tokens() {
    statements.pop_back();
    parser_token_sets.pop_back();
    tokens = nullptr;
    parser_tokens = nullptr;
    pending_token = nullptr;
  }

  // "DATA=name(WHERE=": a data set option the step does not read. The
  // programming statements leave observations out instead: says so at the
  // parenthesis and answers true.
  bool where_option(const Token* t) {
    if (t == nullptr || t->value != "(" || pos < 3 || pos + 1 >= tokens->size()) return false;
    if ((*tokens)[pos - 2].value != "=" || (*tokens)[pos - 3].value != "DATA" || (*tokens)[pos + 1].value != "WHERE")
      return false;
    error_at(t, "syntax error: data set options in parentheses, such as WHERE=, are not read. " + kLeaveOutHint);
    return true;
  }

  // A word that begins a statement, met where the statement being parsed
  // could end and where the word cannot be what the statement reads it as:
  // the statement most likely lacks its semicolon. Says so at the word and
  // answers true.
  bool missing_semicolon(const Token* t) {
    if (t == nullptr || current < 0 || !begins_statement(*t) || !could_end_before_lookahead()) return false;
    error_at(t, "syntax error: found \"" + t->source + "\", which begins a statement, where the " + statement_title() +
                    " statement could end: a semicolon may be missing before \"" + t->source + "\".");
    return true;
  }

  // A statement of the procedure's, or a word that ends a step or begins
  // the next (RUN, PROC).
  bool begins_statement(const Token& t) const {
    if (t.shape != TokenShape::kWord) return false;
    if (begins_step(t.value) || ends_step(t.value)) return true;
    const int k = grammar.keyword(t.value);
    return k != 0 && grammar.predict(kStartRule, k) >= 0;
  }

  bool could_end_before_lookahead() const {
    const std::vector<int> end_of_statement{kTerminalEndOfStatement};
    return readings_matched(stack_at_lookahead, {&end_of_statement, 1}) == 1;
  }

  // A name read as a variable (an item of a variable list, or the name
  // that an effect-syntax action takes next, which the design looks up)
  // that stands for none: neither one of the DATA= data set nor one that a
  // statement of the step assigns ("name = ..."). Other names, such as
  // those of new output variables, are no variables of the data.
  bool is_unknown_variable(const Token& t) {
    if (!reads_variable() || !have_input() || find_variable(*input_variables, t.value) != 0) return false;
    return !step_assigns(t.value);
  }

  // Whether some statement of the step has the word followed by "=". The
  // step's text is read again for it, for programming statements keep no
  // tokens once read and later statements are not read yet; a word is
  // asked of only where it may begin a missing statement, and its answer
  // is kept.
  bool step_assigns(const std::string& word) {
    const auto known = assigned_words.find(word);
    if (known != assigned_words.end()) return known->second;
    bool assigns = false;
    StatementTokenizer tokenizer(*step_text, step_first_line, grammar.punctuation());
    TokenizedStatement st;
    while (!assigns && tokenizer.next(st))
      for (size_t k = 0; k + 1 < st.tokens.size() && !assigns; ++k)
        assigns = st.tokens[k].shape == TokenShape::kWord && st.tokens[k].value == word &&
                  st.tokens[k + 1].shape == TokenShape::kPunctuation && st.tokens[k + 1].value == "=";
    assigned_words.emplace(word, assigns);
    return assigns;
  }

  // Called while the name is matched, its terminal off the parse stack.
  bool reads_variable() const {
    if (list_slot >= 0 && list_type == kValueVariable) return true;
    if (parse_stack.empty() || static_cast<int16_t>(parse_stack.back()) >= 0) return false;
    return grammar.action(-static_cast<int16_t>(parse_stack.back())).kind == kActionEffectSyntax;
  }

  std::string statement_title() const {
    if (node != nullptr && node == record->statements) return "PROC TOLMA";
    return (*tokens)[label.empty() ? 0 : 2].value;
  }

  // ---- the parse ----
  void parse_statement(const TokenizedStatement& st) {
    tokens = &st.tokens;
    parser_token_sets.emplace_back(st.tokens.size(), ParserToken{});
    parser_tokens = parser_token_sets.back().data();
    for (size_t k = 0; k < st.tokens.size(); ++k) {
      ParserToken& p = parser_tokens[k];
      // The callbacks read a name literal as the name it quotes.
      const std::string& text =
          st.tokens[k].shape == TokenShape::kNameLiteral ? st.tokens[k].value : st.tokens[k].source;
      p.text = text.c_str();
      p.length = static_cast<int16_t>(std::min<size_t>(text.size(), 32767));
      p.line = st.tokens[k].line;
      p.column = st.tokens[k].column;
      p.number = st.tokens[k].number;
    }
    pos = 0;
    current = -1;
    peek = 0;
    failed = false;
    node = target = nullptr;
    value_slot = list_slot = -1;
    bounded = has_high = negate_next = false;
    capture = Capture::kNone;
    pending_variable.clear();
    pending_token = nullptr;
    range_form = 0;
    last_position.assign(kOptionSlotCount, 0);
    data_set_names.clear();
    option_name.clear();
    label.clear();
    // A statement label, "name: TEST ...", precedes the keyword it labels.
    if (st.tokens.size() > 3 && st.tokens[0].shape == TokenShape::kWord && st.tokens[1].value == ":" &&
        st.tokens[2].shape == TokenShape::kWord && st.tokens[2].value == "TEST") {
      label = st.tokens[0].source;
      pos = peek = 2;
    }
    if (!st.error.empty()) {
      error_at_position(st.error_line, st.error_column, "syntax error: " + st.error + ".");
      return;
    }

    std::vector<uint16_t>& stack = parse_stack;
    stack.assign(1, static_cast<uint16_t>(kGrammarFirstNonterminal));
    stack_at_lookahead = stack;
    size_t budget = kStepsPerToken * (st.tokens.size() + 2);
    while (!stack.empty() && !failed) {
      if (budget-- == 0) {
        error_at(lookahead(), "the statement could not be parsed: the grammar does not advance.");
        return;
      }
      uint16_t item = stack.back();
      stack.pop_back();
      int16_t signed_item = static_cast<int16_t>(item);
      if (signed_item < 0) {
        run_action(-signed_item);
      } else if (item >= kGrammarFirstNonterminal) {
        int n = item - kGrammarFirstNonterminal;
        const int p = predicted_production(n);
        if (p < 0) {
          expected_error(n);
          return;
        }
        const std::span<const uint16_t> rhs = grammar.right_side(p);
        if (stack.size() + rhs.size() > 100000) {
          error_at(lookahead(), "the statement is too deeply nested.");
          return;
        }
        stack.insert(stack.end(), rhs.begin(), rhs.end());
      } else {
        match(item);
      }
    }
  }

  // The production of nonterminal n for the look-ahead token, read as the
  // first of its terminals that n can take. A word that n takes as a keyword
  // is that keyword ("SURVIVAL=s LOWER" is LOWER=, which lacks its "=", not
  // a second name of SURVIVAL=); only right after "=" may it be the value's
  // name instead (value_is_name_spelled_like).
  int predicted_production(int n) const {
    const Token* t = lookahead();
    const std::vector<int> c = candidates(t);
    for (size_t k = 0; k < c.size(); ++k) {
      const int p = grammar.predict(n, c[k]);
      if (p < 0) continue;
      const bool keyword = t != nullptr && t->shape == TokenShape::kWord && k == 0 && c[k] > kGrammarTerminalClassCount;
      if (!keyword || !value_is_due() || !reads_nothing(p)) return p;
      for (size_t j = k + 1; j < c.size(); ++j) {
        const int q = grammar.predict(n, c[j]);
        if (q >= 0 && q != p && value_is_name_spelled_like(p, c[k], q, c[j])) return q;
      }
      return p;
    }
    return -1;
  }

  // Right after "=" the option's value is due. A word there that production
  // p takes as a keyword that reads nothing (it would begin the next option
  // and leave the value empty, as in "XBETA=nomeans" or "CUMHAZ=cumhaz") and
  // production q as a name is the name, unless the name's reading fails on
  // the token after it and the keyword's goes on ("CIF= STDCIF=s").
  bool value_is_name_spelled_like(int p, int keyword, int q, int name) const {
    return reading_goes_on(q, name) || !reading_goes_on(p, keyword);
  }

  bool value_is_due() const {
    if (current < 0) return false;
    const Token& last = (*tokens)[static_cast<size_t>(current)];
    return last.shape == TokenShape::kPunctuation && last.value == "=";
  }

  bool reads_nothing(int p) const {
    for (const uint16_t item : grammar.right_side(p))
      if (static_cast<int16_t>(item) >= 0) return false;
    return true;
  }

  // Whether the parse, taking production p for the look-ahead read as
  // `terminal`, matches that token and the one after it. Actions are passed
  // over and nothing is recorded.
  bool reading_goes_on(int p, int terminal) const {
    std::vector<uint16_t> stack = parse_stack;
    const std::span<const uint16_t> rhs = grammar.right_side(p);
    stack.insert(stack.end(), rhs.begin(), rhs.end());
    const Token* next = pos + 1 < tokens->size() ? &(*tokens)[pos + 1] : nullptr;
    const std::vector<int> readings[] = {{terminal}, candidates(next)};
    return readings_matched(std::move(stack), readings) == 2;
  }

  // How many tokens in a row the parse from `stack` matches, token k read
  // as any of the terminals readings[k]. Actions are passed over and
  // nothing is recorded.
  size_t readings_matched(std::vector<uint16_t> stack, std::span<const std::vector<int>> readings) const {
    size_t matched = 0;
    for (size_t budget = 2 * kStepsPerToken; budget > 0 && !stack.empty() && matched < readings.size(); --budget) {
      const std::vector<int>& reading = readings[matched];
      const uint16_t item = stack.back();
      stack.pop_back();
      if (static_cast<int16_t>(item) < 0) continue;
      if (item >= kGrammarFirstNonterminal) {
        int q = -1;
        for (int r : reading)
          if ((q = grammar.predict(item - kGrammarFirstNonterminal, r)) >= 0) break;
        if (q < 0) break;
        const std::span<const uint16_t> right = grammar.right_side(q);
        stack.insert(stack.end(), right.begin(), right.end());
        continue;
      }
      if (std::find(reading.begin(), reading.end(), item) == reading.end()) break;
      ++matched;
    }
    return matched;
  }

  void match(int terminal) {
    const Token* t = lookahead();
    std::vector<int> c = candidates(t);
    if (std::find(c.begin(), c.end(), terminal) == c.end()) return expected_error(-1);
    if (t == nullptr) return;  // the end symbol
    // "model t*s(1) = age sex strata ph_ecog;": a statement's keyword read
    // as a name that no variable has.
    if (terminal == kTerminalName && is_unknown_variable(*t) && missing_semicolon(t)) return;
    stack_at_lookahead = parse_stack;
    current = static_cast<long>(pos);
    parser_tokens[pos].terminal = static_cast<uint16_t>(terminal);
    ++pos;
    peek = pos;
    if (t->shape == TokenShape::kWord && terminal > kGrammarTerminalClassCount) option_name = t->value;
    if (terminal == kTerminalDataSetName) {
      data_set_names.push_back({t, option_name});
    } else if (is_value_terminal(terminal)) {
      note_constant(*t, terminal);
      take_value(*t, terminal);
    }
  }

  // The constant just parsed, for the effect syntax's nested values.
  void note_constant(const Token& t, int terminal) {
    if (is_numeric_terminal(terminal))
      set_slot_number(record->last_constant, t.number);
    else
      set_slot_text(arena, record->last_constant, value_text(t));
  }

  // ---- values ----
  bool checked_number(const Token& t, double* out) {
    double v = negate_next ? -t.number : t.number;
    negate_next = false;
    if (bounded && (v < low || (has_high && v > high))) {
      std::string range = has_high ? "between " + number_text(low) + " and " + number_text(high)
                                   : "at least " + number_text(low);
      error_at(&t,
               "the value " + number_text(v) + " of " + option_name + "= is out of range: it must be " + range + ".");
      return false;
    }
    if (list_slot < 0) bounded = false;
    *out = v;
    return true;
  }

  // A list code is kept as a 32-bit integer: a number that none holds is
  // refused before it is converted.
  bool fits_integer(const Token& t, double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return true;
    error_at(&t, "the value " + number_text(v) + " of " + option_name +
                     "= is out of range: it must lie between -2147483648 and 2147483647.");
    return false;
  }

  OptionSlot& slot(int k) { return target->options->slot[k]; }

  void take_value(const Token& t, int terminal) {
    if (target == nullptr) return;
    if (value_slot >= 0) {
      int k = value_slot;
      value_slot = -1;
      if (value_type == kValueNumber) {
        double v = 0;
        if (!is_numeric_terminal(terminal)) return grammar_fault("a number value");
        if (checked_number(t, &v)) set_slot_number(slot(k), v);
      } else {
        set_slot_text(arena, slot(k), value_text(t));
      }
      return;
    }
    if (list_slot < 0) return;
    switch (list_type) {
      case kValueNumber: {
        double v = 0;
        if (!is_numeric_terminal(terminal)) return grammar_fault("a number in a list");
        if (!checked_number(t, &v)) return;
        if (capture == Capture::kRangeEnd) {
          range_end = v;
        } else if (capture == Capture::kRangeStep) {
          range_step = v;
          range_has_step = true;
        } else if (append_slot_number(arena, slot(list_slot), v) < 0) {
          error_at(&t, "the list of " + option_name + "= is too long.");
        }
        capture = Capture::kNone;
        break;
      }
      case kValueText:
        if (append_slot_text(arena, slot(list_slot), value_text(t)) < 0)
          error_at(&t, "the list of " + option_name + "= is too long.");
        break;
      case kValueCode: {
        double v = 0;
        if (!is_numeric_terminal(terminal)) return grammar_fault("a code in a list");
        if (checked_number(t, &v) && fits_integer(t, v)) add_integer(list_slot, static_cast<int32_t>(v), &t);
        break;
      }
      case kValueVariable:
        if (terminal != kTerminalName) return grammar_fault("a variable name");
        if (range_form != 0) {
          int form = range_form;
          range_form = 0;
          add_variables(static_cast<VariableRangeForm>(form), pending_variable, t.value, &t);
          pending_variable.clear();
          pending_token = nullptr;
        } else {
          flush_variable();
          pending_variable = t.value;
          pending_token = &t;
        }
        break;
    }
  }

  void grammar_fault(const std::string& what) {
    error_at(last_token(), "internal error: the grammar expects " + what + " where the statement has " +
                               found_text(last_token()) + ".");
  }

  void add_integer(int k, int32_t v, const Token* at) {
    int index = find_slot_integer(slot(k), v);
    if (index < 0) index = append_slot_integer(arena, slot(k), v);
    if (index < 0) return error_at(at, "the list of " + option_name + " is too long.");
    last_position[k] = index + 1;
  }

  // Variable lists are looked up in the DATA= data set. Without one, the
  // PROC statement failed or its data set could not be opened (both already
  // reported), or it has no DATA=, which the procedure refuses once the
  // parse is over: the names are then not looked up, and no second message
  // is written about the same fault.
  bool have_input() const { return input_variables != nullptr; }

  // Looks up the variable name waiting in the list and appends it.
  void flush_variable() {
    if (pending_variable.empty() || list_slot < 0) return;
    std::string name = pending_variable;
    const Token* at = pending_token;
    pending_variable.clear();
    pending_token = nullptr;
    const int32_t sign = take_variable_sign();
    if (!have_input()) return;
    int number = find_variable(*input_variables, name);
    if (number == 0) return error_at(at, "variable " + name + " is not in the data set.");
    add_integer(list_slot, sign * number, at);
  }

  void add_variables(VariableRangeForm form, const std::string& first, const std::string& second, const Token* at) {
    const int32_t sign = take_variable_sign();
    if (!have_input()) return;
    VariableExpansion e = expand_variables(*input_variables, form, first, second);
    if (!e.error.empty()) return error_at(at, e.error + ".");
    for (int number : e.numbers) add_integer(list_slot, sign * number, at);
  }

  // -1 when @negate stands before the variable item being added (a BY
  // variable after DESCENDING: each variable the item names goes into the
  // list as minus its number), else 1.
  int32_t take_variable_sign() {
    const int32_t sign = negate_next ? -1 : 1;
    negate_next = false;
    return sign;
  }

  void close_list() {
    flush_variable();
    if (range_form != 0) grammar_fault("the second name of a range");
    if (list_slot >= 0) bounded = false;
    list_slot = -1;
    capture = Capture::kNone;
  }

  // ---- actions ----
  void run_action(int a) {
    const GrammarAction& action = grammar.action(a);
    auto operand = [&](size_t k) { return action.operand(k); };
    auto slot_operand = [&](size_t k) {
      int s = operand(k);
      if (s < 0 || s >= kOptionSlotCount) {
        grammar_fault("an option slot from 0 to 80");
        return -1;
      }
      return s;
    };
    bool needs_record = action.kind != kActionOpenStatement && action.kind != kActionProgramStatement &&
                        action.kind != kActionEffectSyntax;
    if (needs_record && target == nullptr) return grammar_fault("a statement opened before its options");
    if (action.kind != kActionVariablePrefix && action.kind != kActionVariableRange &&
        action.kind != kActionEffectSyntax)
      flush_variable();

    switch (action.kind) {
      case kActionOpenStatement:
        return open_statement(operand(0), kStatementProcedure);
      case kActionProgramStatement:
        return open_program_statement();
      case kActionCloseStatement:
        close_list();
        if (!data_set_names.empty()) grammar_fault("a place for the data set " + data_set_names.back().at->value);
        // Without an input data set the procedure's callbacks do not run on
        // the statements that follow: it refuses the step once the parse is
        // over, and the parse goes on only to report syntax errors.
        if (node == record->statements && record->input_data == nullptr) stopped = true;
        return;
      case kActionSetFlag: {
        int bit = operand(0);
        if (bit < 0 || bit >= kStatementFlagBytes * 8) return grammar_fault("a flag bit from 0 to 119");
        target->flags[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        return;
      }
      case kActionValue:
        if (int k = slot_operand(0); k >= 0) {
          close_list();
          value_slot = k;
          value_type = static_cast<uint16_t>(operand(1));
        }
        return;
      case kActionIntoFirstRecord:
        if (record->statements == nullptr || record->statements->options == nullptr)
          return grammar_fault("the PROC TOLMA statement first");
        target = record->statements;
        return;
      case kActionList:
        if (int k = slot_operand(0); k >= 0) {
          close_list();
          list_slot = k;
          list_type = static_cast<uint16_t>(operand(1));
          uint8_t kind = list_type == kValueNumber ? kSlotKindNumbers
                         : list_type == kValueText ? kSlotKindTexts
                                                   : kSlotKindIntegers;
          make_slot_list(slot(k), kind);
        }
        return;
      case kActionEndList:
        return close_list();
      case kActionAppendConstant:
        if (int k = slot_operand(0); k >= 0 && append_slot_integer(arena, slot(k), operand(1)) < 0)
          grammar_fault("a list of integers");
        return;
      case kActionAppendCount:
      case kActionAppendPosition: {
        int k = slot_operand(0), source = slot_operand(1);
        if (k < 0 || source < 0) return;
        if (source == list_slot) flush_variable();
        const OptionSlot& s = slot(source);
        int32_t v = action.kind == kActionAppendCount ? (s.present == kSlotList ? s.value.list.count : 0)
                                                      : last_position[source];
        if (append_slot_integer(arena, slot(k), v) < 0) grammar_fault("a list of integers");
        return;
      }
      case kActionStatementLabel:
        if (int k = slot_operand(0); k >= 0 && !label.empty()) set_slot_text(arena, slot(k), label);
        return;
      case kActionEffectListSlot:
        if (int k = slot_operand(0); k >= 0) record->effect_list_slot = static_cast<int16_t>(k);
        return;
      case kActionRangeTo:
        capture = Capture::kRangeEnd;
        range_has_step = false;
        range_step = 1;
        return;
      case kActionRangeBy:
        capture = Capture::kRangeStep;
        return;
      case kActionRangeExpand:
        return expand_number_range();
      case kActionDataSet:
      case kActionDataSetAtEnd:
        return place_data_set(action.kind, slot_operand(0), operand(1));
      case kActionBounds:
        bounded = true;
        low = operand(0);
        has_high = action.operand_words.size() > 1;
        high = operand(1);
        return;
      case kActionNegate:
        negate_next = true;
        return;
      case kActionListCode:
        if (list_slot < 0) return grammar_fault("an open list for a list code");
        add_integer(list_slot, -operand(0), last_token());
        return;
      case kActionVariablePrefix:
        if (pending_variable.empty()) return grammar_fault("a name before a prefix");
        add_variables(kRangePrefix, pending_variable, "", pending_token);
        pending_variable.clear();
        pending_token = nullptr;
        return;
      case kActionVariableRange:
        if (pending_variable.empty()) return grammar_fault("a name before a range");
        range_form = operand(0);
        return;
      case kActionConstant:
        if (int k = slot_operand(0); k >= 0) set_slot_constant(slot(k), operand(1));
        return;
      case kActionEffectSyntax:
        return call_effect_action(operand(0), operand(1));
      default:
        return;  // kinds of other host parsers: nothing to do here
    }
  }

  void expand_number_range() {
    const Token* at = last_token();
    double start = 0;
    if (list_slot < 0 || !last_slot_number(slot(list_slot), &start)) return grammar_fault("a number list for TO");
    double step = range_has_step ? range_step : 1;
    double span = (range_end - start) / step;
    if (step == 0 || span < 0 || !std::isfinite(span) || span > kMaxRangeValues)
      return error_at(at, "the range " + number_text(start) + " TO " + number_text(range_end) +
                              (range_has_step ? " BY " + number_text(step) : "") +
                              " must step toward its end and give at most 100000 values.");
    long count = static_cast<long>(std::floor(span + 1e-9));
    for (long i = 1; i <= count; ++i) append_slot_number(arena, slot(list_slot), start + step * static_cast<double>(i));
    range_has_step = false;
  }

  // A data-set option names one data set. One placed as its name is read
  // finds its slot taken when it is given again; one placed at the end of
  // the statement finds the names given to it since.
  void place_data_set(uint16_t kind, int k, int mode) {
    if (k < 0) return;
    if (data_set_names.empty()) {
      if (kind == kActionDataSet) grammar_fault("a data set name");
      return;
    }
    if (kind == kActionDataSetAtEnd && data_set_names.size() > 1) return refuse_repeated(data_set_names[1]);
    const NamedDataSet named = data_set_names.back();
    data_set_names.pop_back();
    if (slot(k).present != kSlotAbsent) return refuse_repeated(named);
    const std::string& name = named.at->value;
    const Token* at = last_token();
    if (data_sets == nullptr)
      return error_at(at, "data set " + name + " cannot be opened: no data sets are available.");
    if (mode == kDataSetInput) {
      DataSetHandle* input = data_sets->open_input(name);
      if (input == nullptr) return error_at(at, "data set " + name + " cannot be opened.");
      set_slot_data_set(slot(k), kDataSetInput, input);
      if (kind == kActionDataSetAtEnd && target == record->statements) {
        record->input_data = input;
        input_variables = data_sets->variables(input);
      }
    } else {
      void* output = data_sets->name_output(name);
      if (output == nullptr) return error_at(at, "data set " + name + " cannot be written.");
      set_slot_data_set(slot(k), kDataSetOutput, output);
    }
  }

  void refuse_repeated(const NamedDataSet& named) {
    error_at(named.at, named.option + "= is given more than once: the " + statement_title() +
                           " statement takes one data set for it.");
  }

  void call_effect_action(int code, int argument) {
    if (stopped || callbacks.effect_action == nullptr) return;
    EffectSyntaxAction a{static_cast<int16_t>(code), static_cast<int16_t>(argument)};
    peek = pos;
    context.statement = node;
    ParserToken* token = current >= 0 ? &parser_tokens[current] : nullptr;
    callbacks.effect_action(&context, token, &a);
  }

  // ---- statements ----
  StatementNode* new_node(int highest_slot, uint8_t kind) {
    auto* n = arena.make<StatementNode>();
    // The statement's keyword is the token just read (its first word).
    const Token& first = (*tokens)[current >= 0 ? current : 0];
    std::string name = value_text(first);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::memset(n->name, ' ', sizeof n->name);
    std::memcpy(n->name, name.data(), std::min(name.size(), sizeof n->name));
    n->kind = kind;
    n->line = first.line;
    n->column = first.column;
    n->highest_slot = highest_slot;
    n->options = kind == kStatementProgram ? empty_program_options() : arena.make<StatementOptions>();
    return n;
  }

  // A programming statement has no options: every one points at the same
  // empty block, which no one writes, instead of taking its 81 slots of its
  // own (200,000 statements took 400 MB of empty slots).
  StatementOptions* empty_program_options() {
    if (program_options == nullptr) program_options = arena.make<StatementOptions>();
    return program_options;
  }

  void link(StatementNode* n) {
    bool is_proc = std::strncmp(n->name, "TOLMA ", 6) == 0 && n->kind == kStatementProcedure;
    if ((record->statements == nullptr) != is_proc) {
      error_at(&(*tokens)[0], record->statements == nullptr
                                  ? "the step must begin with the PROC TOLMA statement."
                                  : "a step has one PROC TOLMA statement.");
      return;
    }
    if (tail == nullptr)
      record->statements = n;
    else
      tail->next = n;
    tail = n;
    node = target = n;
    record->current_statement = n;
    context.statement = n;
    if (!stopped && callbacks.statement_parsed != nullptr) {
      peek = pos;
      callbacks.statement_parsed(&context, nullptr, 0, 0);
    }
  }

  void open_statement(int highest_slot, uint8_t kind) {
    if (highest_slot < 0 || highest_slot >= kOptionSlotCount) return grammar_fault("at most 81 option slots");
    link(new_node(highest_slot, kind));
  }

  // A programming statement is named by its first word (IF, FORMAT ...),
  // except an assignment, which has no keyword: "format = 1;" assigns to a
  // variable and is no FORMAT statement.
  void open_program_statement() {
    StatementNode* n = new_node(0, kStatementProgram);
    if (is_assignment()) std::memset(n->name, ' ', sizeof n->name);
    size_t end = pos;
    while (end < tokens->size() && (*tokens)[end].shape != TokenShape::kEndOfStatement) ++end;
    size_t from = (*tokens)[0].offset;
    size_t to = end < tokens->size() ? (*tokens)[end].offset : step_text->size();
    std::string text = from < to && to <= step_text->size() ? step_text->substr(from, to - from) : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    n->source_text = arena.copy_text(text);
    n->source_length = static_cast<int32_t>(text.size());
    link(n);
    if (!failed && !reads_as_programming_statement()) {
      const Token& first = (*tokens)[current >= 0 ? current : 0];
      if (first.value == "WHERE")
        error_at(&first, "syntax error: WHERE is not a statement of PROC TOLMA. " + kLeaveOutHint);
      else
        error_at(&first, "syntax error: \"" + first.source +
                             "\" is not a statement of PROC TOLMA, and a programming statement that begins with "
                             "a name assigns to it (name = value;).");
    }
    if (!failed) {
      pos = end;
      current = static_cast<long>(end) - 1;
    }
  }

  bool is_assignment() const {
    const size_t next = static_cast<size_t>(current + 1);
    return current >= 0 && next < tokens->size() && (*tokens)[next].shape == TokenShape::kPunctuation &&
           (*tokens)[next].value == "=";
  }

  // A programming statement begins with one of its keywords (IF, DO, ...)
  // or with a name followed by what an assignment, an array element, a sum
  // statement or a label puts there. Any other word is a misspelt or
  // unknown statement.
  bool reads_as_programming_statement() const {
    if (current < 0) return true;
    const uint16_t first = parser_tokens[current].terminal;
    if (first != kTerminalName && first != kTerminalCompoundName && first != kTerminalNameLiteral) return true;
    const size_t next = static_cast<size_t>(current) + 1;
    if (next >= tokens->size() || (*tokens)[next].shape != TokenShape::kPunctuation) return false;
    const std::string& p = (*tokens)[next].value;
    return p == "=" || p == "(" || p == "[" || p == "{" || p == "+" || p == ":";
  }
};

StatementParser::StatementParser(const GrammarView& grammar, ParseRecord* record, ParseCallbacks callbacks,
                                 RecordArena& arena, StepDataSets* data_sets)
    : impl_(std::make_unique<Impl>(grammar, record, callbacks, arena, data_sets)) {}

StatementParser::~StatementParser() = default;

void StatementParser::parse_step(const std::string& text, int first_line) {
  Impl& p = *impl_;
  p.step_text = &text;
  p.step_first_line = first_line;
  p.assigned_words.clear();
  StatementTokenizer tokenizer(text, first_line, p.grammar.punctuation());
  while (p.errors < kMaxReportedErrors) {
    TokenizedStatement& st = p.statements.emplace_back();
    if (!tokenizer.next(st)) {
      p.statements.pop_back();
      break;
    }
    p.parse_statement(st);
    if (p.node != nullptr && p.node->kind == kStatementProgram) p.forget_statement_tokens();
  }
  p.step_text = nullptr;
  // The parse is over: a message written from now on belongs to no
  // statement unless the procedure marks the one it processes.
  p.record->current_statement = nullptr;
}

ParserContext* StatementParser::context() { return &impl_->context; }

ParserToken* StatementParser::next_token(const ParserToken* after) {
  Impl& p = *impl_;
  if (p.tokens == nullptr) return nullptr;
  // A token of the statement being parsed moves the look-ahead past it, so
  // a callback can look beyond a token the parse has not consumed yet; the
  // look-ahead never moves back over tokens already skipped.
  if (after != nullptr && after >= p.parser_tokens && after < p.parser_tokens + p.tokens->size())
    p.peek = std::max(p.peek, static_cast<size_t>(after - p.parser_tokens) + 1);
  if (p.peek >= p.tokens->size()) return nullptr;
  return &p.parser_tokens[p.peek];
}

void StatementParser::skip_token() {
  Impl& p = *impl_;
  if (p.tokens != nullptr && p.peek < p.tokens->size()) ++p.peek;
}

}  // namespace rt
