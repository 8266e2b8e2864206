#include "programs/program_compiler.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <unordered_map>

#include "missing_values.h"
#include "programs/program_calendar.h"
#include "programs/program_function_table.h"
#include "statements/statement_tokenizer.h"

namespace rt {
namespace {

// How deeply statements (IF, DO; a chain of ELSE IF counts each IF) and
// expressions may nest. The compiler descends recursively; deeper input is
// refused instead of exhausting the stack.
constexpr int kMaxStatementNesting = 256;
constexpr int kMaxExpressionNesting = 128;
// The largest array, and the longest text variable, the host keeps.
constexpr int64_t kMaxArrayElements = 32767;
constexpr int64_t kMaxTextLength = 32767;
// Elements of a character array declared without a length.
constexpr int32_t kDefaultArrayTextLength = 8;
const std::vector<std::string>& program_punctuation() {
  static const std::vector<std::string> symbols = {"**", "||", "!!", "^=", "~=", "<=", ">=", "=", "<", ">", "+",
                                                   "-",  "*",  "/",  "(",  ")",  "[", "]", "{", "}",
                                                   ",",  "&",  "|",  "!",  "^",  "~", "$", ".", ":"};
  return symbols;
}

struct CompileError {
  ProgramMessage message;
};

struct ExpressionType {
  bool text = false;
  int32_t length = 8;  // a text's length
};
constexpr ExpressionType kNumber{};

bool is_word(const Token& t, const char* w) { return t.shape == TokenShape::kWord && t.value == w; }
bool is_symbol(const Token& t, const char* p) { return t.shape == TokenShape::kPunctuation && t.value == p; }
bool opens_subscript(const Token& t) { return is_symbol(t, "{") || is_symbol(t, "[") || is_symbol(t, "("); }
const char* closing_of(const Token& t) { return is_symbol(t, "{") ? "}" : is_symbol(t, "[") ? "]" : ")"; }

std::string describe(const Token& t) {
  return t.shape == TokenShape::kEndOfStatement ? "the end of the statement" : "'" + t.source + "'";
}

bool is_operator_word(const std::string& key) {
  static const char* const kWords[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "AND", "OR", "NOT"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return key == w; });
}

std::optional<ProgramComparison> comparison_of(const Token& t) {
  using C = ProgramComparison;
  if (t.shape == TokenShape::kPunctuation) {
    if (t.value == "=") return C::kEqual;
    if (t.value == "^=" || t.value == "~=") return C::kNotEqual;
    if (t.value == "<") return C::kLess;
    if (t.value == "<=") return C::kLessEqual;
    if (t.value == ">") return C::kGreater;
    if (t.value == ">=") return C::kGreaterEqual;
  } else if (t.shape == TokenShape::kWord) {
    if (t.value == "EQ") return C::kEqual;
    if (t.value == "NE") return C::kNotEqual;
    if (t.value == "LT") return C::kLess;
    if (t.value == "LE") return C::kLessEqual;
    if (t.value == "GT") return C::kGreater;
    if (t.value == "GE") return C::kGreaterEqual;
  }
  return std::nullopt;
}

// The trailing digits of a name, split off: "x12" gives ("x", "12").
std::pair<std::string, std::string> split_number(const std::string& name) {
  size_t k = name.size();
  while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
  return {name.substr(0, k), name.substr(k)};
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Compiler {
 public:
  Compiler(const std::vector<ProgramStatementText>& statements, const InputVariableLookup& lookup,
           int32_t observation_number_variable)
      : statements_(statements), lookup_(lookup), observation_number_variable_(observation_number_variable) {
    // Site 0 stands for no place: operations that never write a note.
    out_.sites.push_back({0, 0});
  }

  ProgramCompilation run() {
    ProgramCompilation result;
    try {
      read_statements();
      while (node_ < sources_.size()) statement();
      emit(ProgramOp::kEnd, 0, 0);
      settle_later_declarations();
      add_observation_number();
      result.notes = notes_;
      note_unassigned_variables(result.notes);
    } catch (const CompileError& e) {
      result.error = e.message;
    }
    result.program = std::move(out_);
    return result;
  }

 private:
  // Raises the nesting count for the life of a scope, refusing too deep a
  // nesting at `at`.
  class Nesting {
   public:
    Nesting(Compiler& c, int& depth, int limit, const Token& at) : depth_(depth) {
      if (++depth_ > limit) c.fail(at, "the statements nest too deeply here");
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  // ---- tokens
  //
  // A node is a statement with tokens (a text may hold more than one). Its
  // tokens are held while it is compiled and read again from its text when
  // a later statement goes back to it (the condition of UNTIL, the value of
  // SELECT), so that a program of many statements does not hold the tokens
  // of them all, which take several times the room of their code.

  // Where a node's tokens come from: its text, and which of the text's
  // statements it is.
  struct NodeSource {
    int32_t statement;
    int32_t part;
  };

  // The text's statements, with the columns of the text's first line
  // counted from where it stands.
  std::vector<TokenizedStatement> tokenized(const ProgramStatementText& s) const {
    std::vector<TokenizedStatement> read = tokenize_step(s.text, s.line, program_punctuation());
    for (TokenizedStatement& st : read)
      for (Token& t : st.tokens)
        if (t.line == s.line) t.column += s.column - 1;
    return read;
  }

  // Every text is read once here, so that an unreadable one is refused
  // before anything is compiled. The code takes about an instruction per
  // token but the semicolon: room for that many is made at once, so that
  // the code does not grow into twice the room it needs.
  void read_statements() {
    size_t tokens = 0;
    for (size_t k = 0; k < statements_.size(); ++k) {
      const ProgramStatementText& s = statements_[k];
      const std::vector<TokenizedStatement> read = tokenized(s);
      for (size_t part = 0; part < read.size(); ++part) {
        if (!read[part].error.empty())
          throw CompileError{{s.line, s.column, "the statement cannot be read: " + read[part].error}};
        if (read[part].tokens.size() > 1) sources_.push_back({static_cast<int32_t>(k), static_cast<int32_t>(part)});
        tokens += read[part].tokens.size() - 1;
      }
    }
    nodes_.resize(sources_.size());
    out_.code.reserve(tokens);
  }

  // The tokens of node n, read again from its text when they are not held.
  const std::vector<Token>& node_tokens(size_t n) const {
    std::vector<Token>& tokens = nodes_[n];
    if (tokens.empty()) {
      const NodeSource source = sources_[n];
      tokens = std::move(
          tokenized(statements_[static_cast<size_t>(source.statement)])[static_cast<size_t>(source.part)].tokens);
    }
    return tokens;
  }
  // Lets the tokens of node n go.
  void release_tokens(size_t n) { std::vector<Token>().swap(nodes_[n]); }

  const Token& token(size_t ahead = 0) const {
    const std::vector<Token>& tokens = node_tokens(node_);
    return tokens[std::min(pos_ + ahead, tokens.size() - 1)];
  }
  bool at_statement_end() const { return token().shape == TokenShape::kEndOfStatement; }
  void advance() {
    if (!at_statement_end()) ++pos_;
  }
  bool accept_symbol(const char* p) {
    if (!is_symbol(token(), p)) return false;
    advance();
    return true;
  }
  bool accept_word(const char* w) {
    if (!is_word(token(), w)) return false;
    advance();
    return true;
  }
  void expect_symbol(const char* p, const std::string& context) {
    if (!accept_symbol(p)) fail(token(), std::string("'") + p + "' expected " + context + ", not " + describe(token()));
  }
  void finish_statement() {
    if (!at_statement_end()) fail(token(), describe(token()) + " is not expected here");
    release_tokens(node_++);
    pos_ = 0;
  }

  [[noreturn]] void fail(const Token& at, const std::string& text) {
    throw CompileError{{at.line, at.column, text}};
  }

  // ---- code

  int32_t site(const Token& t) {
    out_.sites.push_back({t.line, t.column});
    return static_cast<int32_t>(out_.sites.size() - 1);
  }

  // Appends an instruction; the deltas are its effect on the two stacks.
  int32_t emit(ProgramOp op, int32_t operand, int32_t site_index, int numbers = 0, int texts = 0, int count = 0) {
    out_.code.push_back({op, static_cast<uint8_t>(count), operand, 0, site_index});
    numbers_ += numbers;
    texts_ += texts;
    out_.number_stack_depth = std::max(out_.number_stack_depth, numbers_);
    out_.text_stack_depth = std::max(out_.text_stack_depth, texts_);
    return static_cast<int32_t>(out_.code.size() - 1);
  }
  int32_t here() const { return static_cast<int32_t>(out_.code.size()); }
  void patch_jump(int32_t at) { out_.code[static_cast<size_t>(at)].operand = here(); }

  void push_number(double value, int32_t site_index) {
    out_.constants.push_back(value);
    emit(ProgramOp::kPushNumber, static_cast<int32_t>(out_.constants.size() - 1), site_index, 1);
  }

  // ---- variables

  ProgramVariable& variable(int32_t index) { return out_.variables[static_cast<size_t>(index)]; }

  int32_t add_variable(const std::string& name, const std::string& key, bool text, int32_t length,
                       int32_t data_set_number, const Token& at) {
    ProgramVariable v;
    v.name = name;
    v.key = key;
    v.character = text;
    v.length = text ? length : 8;
    v.data_set_number = data_set_number;
    v.initial_number = make_missing_value(kMissingOrdinary);
    v.slot = text ? out_.character_variables++ : out_.numeric_slots++;
    v.first_use = {at.line, at.column};
    out_.variables.push_back(std::move(v));
    const auto index = static_cast<int32_t>(out_.variables.size() - 1);
    variables_[key] = index;
    return index;
  }

  // A numeric slot of the compiler's own (a SELECT value, the place a DO
  // over a list of values goes on from): no variable, no symbol.
  int32_t hidden_slot() { return out_.numeric_slots++; }

  std::optional<int32_t> known_variable(const Token& name) const {
    if (auto it = variables_.find(name.value); it != variables_.end()) return it->second;
    return std::nullopt;
  }

  // The variable a name stands for, made on first sight: the data set's
  // variable of that name, else a variable of the statements of the given
  // type.
  int32_t variable_named(const Token& name, bool text, int32_t length) {
    if (std::optional<int32_t> known = known_variable(name)) return *known;
    if (std::optional<InputVariable> input = lookup_(name.source))
      return add_variable(input->name, name.value, input->character, input->length, input->number, name);
    return add_variable(name.source, name.value, text, length, 0, name);
  }

  int32_t variable_to_read(const Token& name) { return variable_named(name, false, 8); }

  // The variable that receives a value of type `value`.
  int32_t variable_to_store(const Token& name, ExpressionType value) {
    const int32_t index = variable_named(name, value.text, value.length);
    ProgramVariable& v = variable(index);
    if (v.character != value.text)
      fail(name, v.name + (v.character ? " is a character variable: a number cannot be assigned to it"
                                       : " is a numeric variable: a text cannot be assigned to it"));
    if (v.character && v.data_set_number == 0 && !v.fixed_length) v.length = std::max(v.length, value.length);
    v.assigned = true;
    return index;
  }

  void require_type(const Token& at, const ProgramVariable& v, bool text) {
    if (v.character != text)
      fail(at,
           v.name + (v.character ? " is a character variable, not a number" : " is a numeric variable, not a text"));
  }

  void note_unassigned_variables(std::vector<ProgramMessage>& notes) const {
    for (const ProgramVariable& v : out_.variables)
      if (!v.assigned && v.data_set_number == 0 && !v.hidden)
        notes.push_back({v.first_use.line, v.first_use.column,
                         "variable " + v.name +
                             " is not in the input data set and no statement assigns it a value: it is always "
                             "missing"});
  }

  // A list of variable names as declarations write them: names, numbered
  // ranges (x1-x5) and arrays (each element). Stops before anything else.
  std::vector<Token> name_list() {
    std::vector<Token> names;
    while (token().shape == TokenShape::kWord && !is_symbol(token(1), "=")) {
      const Token first = token();
      advance();
      if (auto array = arrays_.find(first.value); array != arrays_.end()) {
        if (accept_symbol("{") || accept_symbol("[") || accept_symbol("(")) {
          expect_symbol("*", "in " + first.source + "{*}");
          advance();
        }
        for (int32_t v : out_.arrays[static_cast<size_t>(array->second)].element_variables)
          names.push_back(named_token(first, variable(v).name));
        continue;
      }
      if (!is_symbol(token(), "-") || token(1).shape != TokenShape::kWord) {
        names.push_back(first);
        continue;
      }
      advance();
      const Token last = token();
      advance();
      for (const std::string& n : numbered_range(first, last, 0)) names.push_back(named_token(first, n));
    }
    return names;
  }

  static Token named_token(const Token& at, const std::string& name) {
    Token t = at;
    t.source = name;
    t.value = upper(name);
    return t;
  }

  // The names of a numbered range such as x1-x5.
  std::vector<std::string> numbered_range(const Token& first, const Token& last, size_t listed) {
    const auto [prefix, from] = split_number(first.source);
    const auto [last_prefix, to] = split_number(last.source);
    if (last.shape != TokenShape::kWord || from.empty() || to.empty() || upper(prefix) != upper(last_prefix) ||
        from.size() > 9 || to.size() > 9 || std::stol(to) < std::stol(from) ||
        std::stol(to) - std::stol(from) >= kMaxArrayElements - static_cast<int64_t>(listed))
      fail(first, "a numbered range of names such as x1-x5 is expected, not " + first.source + "-" + last.source);
    std::vector<std::string> names;
    for (long k = std::stol(from); k <= std::stol(to); ++k) {
      std::string digits = std::to_string(k);
      if (digits.size() < from.size()) digits.insert(0, from.size() - digits.size(), '0');
      names.push_back(prefix + digits);
    }
    return names;
  }

  // ---- statements

  // A DO loop or a SELECT group that LEAVE (either) and CONTINUE (a loop
  // only) jump out of; their jumps wait here for the place they go to.
  struct Frame {
    bool loop;
    std::vector<int32_t> leaves;
    std::vector<int32_t> continues;
  };

  void statement() {
    const Token& first = token();
    if (first.shape == TokenShape::kWord) {
      if (is_symbol(token(1), "=")) return assignment();
      if (arrays_.count(first.value) != 0 && opens_subscript(token(1))) return assignment();
      if (keyword_statement(first.value)) return;
      if (is_symbol(token(1), "+")) return sum_statement();
      if (is_symbol(token(1), ":"))
        fail(first, "statement labels are not supported in programming statements: GOTO and LINK are not either");
      if (is_refused_keyword(first.value))
        fail(first, first.value + " statements are not supported in programming statements");
    }
    fail(first, describe(first) +
                    " cannot begin a programming statement here: an assignment (name = value) or an IF, DO, SELECT, "
                    "ARRAY, RETAIN, LENGTH, FORMAT, LABEL, ATTRIB, DROP, KEEP, LEAVE, CONTINUE, RETURN, DELETE, STOP, "
                    "ABORT or PUT statement is expected");
  }

  // The statements that begin with their keyword; false for any other word.
  bool keyword_statement(const std::string& key) {
    using Handler = void (Compiler::*)();
    static const std::pair<const char*, Handler> kStatements[] = {
        {"IF", &Compiler::if_statement},         {"DO", &Compiler::do_statement},
        {"ARRAY", &Compiler::array_statement},   {"SELECT", &Compiler::select_statement},
        {"RETAIN", &Compiler::retain_statement}, {"LENGTH", &Compiler::length_statement},
        {"FORMAT", &Compiler::format_statement}, {"LABEL", &Compiler::label_statement},
        {"ATTRIB", &Compiler::attrib_statement}, {"DROP", &Compiler::drop_keep_statement},
        {"KEEP", &Compiler::drop_keep_statement}, {"LEAVE", &Compiler::leave_statement},
        {"CONTINUE", &Compiler::continue_statement}, {"RETURN", &Compiler::end_run_statement},
        {"STOP", &Compiler::end_run_statement},  {"DELETE", &Compiler::delete_statement},
        {"ABORT", &Compiler::abort_statement},   {"PUT", &Compiler::put_statement},
    };
    for (const auto& [word, handler] : kStatements)
      if (key == word) {
        (this->*handler)();
        return true;
      }
    const Token& first = token();
    if (key == "ELSE") fail(first, "ELSE has no IF statement before it");
    if (key == "END") fail(first, "END has no DO or SELECT statement to close");
    if (key == "WHEN" || key == "OTHERWISE") fail(first, first.value + " stands only in a SELECT group");
    if (key == "SUBSTR")
      fail(first,
           "SUBSTR on the left side of an assignment is not supported: build the text with SUBSTR on the right side");
    return false;
  }

  // Keywords of the host's data-step language that a per-observation
  // program has no use for: definitions of functions and subroutines,
  // files, jumps and the like.
  static bool is_refused_keyword(const std::string& key) {
    static const char* const kRefused[] = {
        "CALL",       "CMT",     "DECLARE", "DELETEFUNC", "DELETESUBR", "DELFUNC",  "DELSUBR",  "ENDFUNC",
        "ENDSUB",     "EXTERNC", "FILE",    "FUNC",       "FUNCTION",   "GO",       "GOTO",     "INC",
        "INCLUDE",    "LINK",    "LISTFUNC", "LISTSUBR",  "OUTARGS",    "OUTARG",   "POINTER",  "STATIC",
        "STRUCT",     "SUB",     "SUBROUTINE", "__PGSEGMENT__", "__PROCINSERT__"};
    return std::any_of(std::begin(kRefused), std::end(kRefused), [&](const char* w) { return key == w; });
  }

  // The statement after THEN, ELSE, WHEN or OTHERWISE, which may be empty.
  void embedded_statement() {
    if (at_statement_end())
      finish_statement();
    else
      statement();
  }

  void if_statement() {
    const Token opener = token();
    Nesting nest(*this, statement_depth_, kMaxStatementNesting, opener);
    advance();
    require_number(expression(), opener, "the condition of IF");
    if (!accept_word("THEN")) fail(token(), "THEN expected after the condition of IF, not " + describe(token()));
    const int32_t skip_then = emit(ProgramOp::kJumpIfFalse, 0, 0, -1);
    embedded_statement();
    if (node_ < sources_.size() && is_word(token(), "ELSE") && !is_symbol(token(1), "=")) {
      const int32_t skip_else = emit(ProgramOp::kJump, 0, 0);
      patch_jump(skip_then);
      advance();
      embedded_statement();
      patch_jump(skip_else);
    } else {
      patch_jump(skip_then);
    }
  }

  bool at_end_statement() const { return is_word(token(), "END") && !is_symbol(token(1), "="); }

  // Statements up to the END that closes the DO at `opener`.
  void block(const Token& opener) {
    for (;;) {
      if (node_ >= sources_.size()) fail(opener, "DO has no END statement");
      if (at_end_statement()) {
        advance();
        finish_statement();
        return;
      }
      statement();
    }
  }

  // The body of a loop, with the loop's frame for LEAVE and CONTINUE.
  Frame loop_body(const Token& opener) {
    frames_.push_back({true, {}, {}});
    block(opener);
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
  }

  void close_frame(const Frame& frame, int32_t continue_at, int32_t end) {
    for (int32_t j : frame.continues) out_.code[static_cast<size_t>(j)].operand = continue_at;
    for (int32_t j : frame.leaves) out_.code[static_cast<size_t>(j)].operand = end;
  }

  // The place of a parenthesized condition whose code goes elsewhere (the
  // condition of UNTIL, tested at the bottom of the loop): the tokens are
  // skipped now and compiled later by compile_condition_at.
  struct ConditionPlace {
    size_t node;
    size_t pos;
    Token at;
  };

  ConditionPlace skip_condition(const char* what) {
    const Token at = token();
    expect_symbol("(", std::string("after ") + what);
    const ConditionPlace place{node_, pos_, at};
    for (int depth = 1; depth > 0;) {
      if (at_statement_end()) fail(at, std::string("the condition of ") + what + " has no closing ')'");
      if (is_symbol(token(), "(")) ++depth;
      if (is_symbol(token(), ")")) --depth;
      advance();
    }
    return place;
  }

  // Compiles the tokens at `place` with `compile`, then goes on where it
  // was; the tokens gone back to go again.
  template <class Compile>
  void compile_at(const ConditionPlace& place, Compile compile) {
    const size_t node = node_, pos = pos_;
    node_ = place.node;
    pos_ = place.pos;
    compile();
    node_ = node;
    pos_ = pos;
    if (place.node != node_) release_tokens(place.node);
  }

  // Compiles the condition at `place`; the result is left on the stack.
  void compile_condition_at(const ConditionPlace& place, const char* what) {
    compile_at(place, [&] {
      require_number(expression(), place.at, std::string("the condition of ") + what);
      expect_symbol(")", std::string("to close the condition of ") + what);
    });
  }

  int32_t while_test(const Token& at) {
    advance();
    expect_symbol("(", "after WHILE");
    require_number(expression(), at, "the condition of WHILE");
    expect_symbol(")", "to close the condition of WHILE");
    return emit(ProgramOp::kJumpIfFalse, 0, 0, -1);
  }

  // UNTIL leaves the loop when its condition holds.
  int32_t until_test(const ConditionPlace& place) {
    compile_condition_at(place, "UNTIL");
    emit(ProgramOp::kNot, 0, 0);
    return emit(ProgramOp::kJumpIfFalse, 0, 0, -1);
  }

  void do_statement() {
    const Token opener = token();
    Nesting nest(*this, statement_depth_, kMaxStatementNesting, opener);
    advance();
    if (at_statement_end()) {
      finish_statement();
      frames_.push_back({false, {}, {}});
      block(opener);
      Frame frame = std::move(frames_.back());
      frames_.pop_back();
      // LEAVE in a plain DO group leaves the loop or SELECT around it.
      if (!frames_.empty()) {
        auto& outer = frames_.back();
        outer.leaves.insert(outer.leaves.end(), frame.leaves.begin(), frame.leaves.end());
        outer.continues.insert(outer.continues.end(), frame.continues.begin(), frame.continues.end());
      } else if (!frame.leaves.empty() || !frame.continues.empty()) {
        fail(opener, "LEAVE and CONTINUE stand only in a DO loop or a SELECT group");
      }
      return;
    }
    if (is_word(token(), "WHILE") || is_word(token(), "UNTIL")) return condition_loop(opener);
    iterative_loop(opener);
  }

  // DO WHILE (condition); ... END;  and  DO UNTIL (condition); ... END;
  void condition_loop(const Token& opener) {
    const bool until = is_word(token(), "UNTIL");
    const int32_t top = here();
    std::vector<int32_t> exits;
    std::optional<ConditionPlace> until_place;
    if (until) {
      advance();
      until_place = skip_condition("UNTIL");
    } else {
      exits.push_back(while_test(token()));
    }
    finish_statement();
    const Frame frame = loop_body(opener);
    const int32_t continue_at = here();
    if (until_place) exits.push_back(until_test(*until_place));
    emit(ProgramOp::kLoopBack, top, site(opener));
    for (int32_t j : exits) patch_jump(j);
    close_frame(frame, continue_at, here());
  }

  // One item of an iterative DO: a value, or start TO stop [BY step].
  struct LoopItem {
    int32_t loop = -1;  // a range's loop
    int32_t test = -1;  // a range's test
    int32_t resume_constant = -1;
    int32_t to_body = -1;
  };

  LoopItem loop_item(const Token& opener, int32_t index_slot) {
    LoopItem item;
    const Token at = token();
    require_number(expression(), at, "a value of an iterative DO");
    if (!accept_word("TO")) {
      emit(ProgramOp::kStore, index_slot, 0, -1);
      return item;
    }
    require_number(expression(), opener, "the stop of an iterative DO");
    if (is_word(token(), "BY")) {
      const Token by = token();
      advance();
      const int32_t from = here();
      require_number(expression(), by, "the BY value of an iterative DO");
      if (is_constant_zero(from)) fail(by, "the BY value of an iterative DO cannot be 0");
    } else {
      push_number(1, 0);
    }
    item.loop = static_cast<int32_t>(out_.loops.size());
    out_.loops.push_back({index_slot});
    const int32_t loop_site = site(opener);
    emit(ProgramOp::kLoopStart, item.loop, loop_site, -3);
    item.test = emit(ProgramOp::kLoopTest, item.loop, loop_site);
    return item;
  }

  // DO name = items [WHILE (condition) | UNTIL (condition)]; ... END;
  // where the items are values and start TO stop [BY step] ranges, by
  // commas. One range runs as a counted loop; a list runs the body once
  // per value and per turn of each range, going on from the item whose
  // place a hidden slot holds.
  void iterative_loop(const Token& opener) {
    const Token index = token();
    if (index.shape != TokenShape::kWord || !is_symbol(token(1), "="))
      fail(index, "DO is followed by ';', WHILE, UNTIL or name = start TO stop, not " + describe(index));
    if (arrays_.count(index.value) != 0) fail(index, "the index of a DO cannot be the array " + index.source);
    advance();
    advance();
    const int32_t slot = variable(variable_to_store(index, kNumber)).slot;
    const int32_t loop_site = site(opener);
    LoopItem first = loop_item(opener, slot);
    const bool list = is_symbol(token(), ",") || first.loop < 0;
    std::vector<LoopItem> items;
    int32_t resume_slot = -1;
    if (list) {
      resume_slot = hidden_slot();
      items.push_back(first);
      for (;;) {
        LoopItem& item = items.back();
        out_.constants.push_back(0);
        item.resume_constant = static_cast<int32_t>(out_.constants.size() - 1);
        emit(ProgramOp::kPushNumber, item.resume_constant, 0, 1);
        emit(ProgramOp::kStore, resume_slot, 0, -1);
        item.to_body = emit(ProgramOp::kJump, 0, 0);
        const int32_t resume = here();
        out_.constants[static_cast<size_t>(item.resume_constant)] = resume;
        if (item.loop >= 0) {
          const int32_t next = emit(ProgramOp::kLoopNext, item.loop, loop_site);
          out_.code[static_cast<size_t>(next)].target = item.test;
          out_.code[static_cast<size_t>(item.test)].target = here();
        }
        if (!accept_symbol(",")) break;
        items.push_back(loop_item(opener, slot));
      }
    }
    std::vector<int32_t> exits;
    if (list) {
      exits.push_back(emit(ProgramOp::kJump, 0, 0));
      for (const LoopItem& item : items) patch_jump(item.to_body);
    }
    std::optional<ConditionPlace> until_place;
    if (is_word(token(), "WHILE")) exits.push_back(while_test(token()));
    else if (is_word(token(), "UNTIL")) {
      advance();
      until_place = skip_condition("UNTIL");
    }
    finish_statement();
    const Frame frame = loop_body(opener);
    const int32_t continue_at = here();
    if (until_place) exits.push_back(until_test(*until_place));
    if (list) {
      emit(ProgramOp::kJumpToSlot, resume_slot, loop_site);
    } else {
      const int32_t next = emit(ProgramOp::kLoopNext, first.loop, loop_site);
      out_.code[static_cast<size_t>(next)].target = first.test;
      out_.code[static_cast<size_t>(first.test)].target = here();
    }
    for (int32_t j : exits) patch_jump(j);
    close_frame(frame, continue_at, here());
  }

  // Whether the code from `from` on is the constant 0 (or -0).
  bool is_constant_zero(int32_t from) const {
    const auto n = out_.code.size() - static_cast<size_t>(from);
    const ProgramInstruction& first = out_.code[static_cast<size_t>(from)];
    if (first.op != ProgramOp::kPushNumber || out_.constants[static_cast<size_t>(first.operand)] != 0) return false;
    return n == 1 || (n == 2 && out_.code.back().op == ProgramOp::kNegate);
  }

  // SELECT [(value)]; WHEN (v, ...) statement; ... [OTHERWISE [statement];] END;
  // With a value, a WHEN runs when one of its values equals it; without,
  // when one of its conditions holds. The first WHEN that runs ends the
  // group; none, without OTHERWISE, is a program error.
  void select_statement() {
    const Token opener = token();
    Nesting nest(*this, statement_depth_, kMaxStatementNesting, opener);
    advance();
    std::optional<ConditionPlace> value_place;
    ExpressionType value_type;
    int32_t value_slot = -1;
    if (is_symbol(token(), "(")) {
      advance();
      value_place = ConditionPlace{node_, pos_, token()};
      const int32_t value_code = here();
      value_type = expression();
      expect_symbol(")", "to close the value of SELECT");
      if (value_type.text) {
        // A text is taken again for each WHEN: its code here goes.
        out_.code.resize(static_cast<size_t>(value_code));
        texts_ -= 1;
      } else {
        value_slot = hidden_slot();
        emit(ProgramOp::kStore, value_slot, 0, -1);
      }
    }
    finish_statement();
    frames_.push_back({false, {}, {}});
    std::vector<int32_t> to_end;
    bool otherwise = false;
    for (;;) {
      if (node_ >= sources_.size()) fail(opener, "SELECT has no END statement");
      if (at_end_statement()) {
        advance();
        finish_statement();
        break;
      }
      const Token at = token();
      if (otherwise || (!is_word(at, "WHEN") && !is_word(at, "OTHERWISE")))
        fail(at, otherwise ? "OTHERWISE is the last statement of a SELECT group, before its END"
                           : "a SELECT group holds WHEN and OTHERWISE statements, not " + describe(at));
      advance();
      if (is_word(at, "OTHERWISE")) {
        otherwise = true;
        embedded_statement();
        continue;
      }
      expect_symbol("(", "after WHEN");
      std::vector<int32_t> matched;
      do {
        const Token value_at = token();
        if (value_place) {
          if (value_slot >= 0)
            emit(ProgramOp::kPushVariable, value_slot, 0, 1);
          else
            compile_select_text(*value_place);
          const ExpressionType when = expression();
          if (when.text != value_type.text) fail(value_at, "a WHEN value and the SELECT value are of different types");
          if (when.text)
            emit(ProgramOp::kCompareText, static_cast<int32_t>(ProgramComparison::kEqual), 0, 1, -2);
          else
            emit(ProgramOp::kCompare, static_cast<int32_t>(ProgramComparison::kEqual), 0, -1);
        } else {
          require_number(expression(), value_at, "a condition of WHEN");
        }
        emit(ProgramOp::kNot, 0, 0);
        matched.push_back(emit(ProgramOp::kJumpIfFalse, 0, 0, -1));
      } while (accept_symbol(","));
      expect_symbol(")", "to close the values of WHEN");
      const int32_t skip = emit(ProgramOp::kJump, 0, 0);
      for (int32_t j : matched) patch_jump(j);
      embedded_statement();
      to_end.push_back(emit(ProgramOp::kJump, 0, 0));
      patch_jump(skip);
    }
    if (!otherwise) emit(ProgramOp::kNoWhenMatched, 0, site(opener));
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    for (int32_t j : to_end) patch_jump(j);
    close_frame(frame, here(), here());
    // CONTINUE in a SELECT group goes to the loop around it.
    if (!frame.continues.empty()) {
      Frame* loop = innermost_frame(true);
      if (loop == nullptr) fail(opener, "CONTINUE stands only in a DO loop");
      loop->continues.insert(loop->continues.end(), frame.continues.begin(), frame.continues.end());
    }
  }

  void compile_select_text(const ConditionPlace& place) {
    compile_at(place, [&] { expression(); });
  }

  Frame* innermost_frame(bool loop) {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (!loop || it->loop) return &*it;
    return nullptr;
  }

  void leave_statement() {
    const Token at = token();
    advance();
    Frame* frame = innermost_frame(false);
    if (frame == nullptr) fail(at, "LEAVE stands only in a DO loop or a SELECT group");
    frame->leaves.push_back(emit(ProgramOp::kJump, 0, 0));
    finish_statement();
  }

  void continue_statement() {
    const Token at = token();
    advance();
    if (frames_.empty()) fail(at, "CONTINUE stands only in a DO loop");
    // Inside a SELECT group the jump is handed to the loop when the group ends.
    frames_.back().continues.push_back(emit(ProgramOp::kJump, 0, 0));
    finish_statement();
  }

  void end_run_statement() {
    advance();
    emit(ProgramOp::kEnd, 0, 0);
    finish_statement();
  }

  void delete_statement() {
    advance();
    emit(ProgramOp::kDelete, 0, 0);
    finish_statement();
  }

  void abort_statement() {
    const Token at = token();
    advance();
    emit(ProgramOp::kAbort, 0, site(at));
    finish_statement();
  }

  // x + expression;  adds to x, which starts at 0 and keeps its value from
  // one run to the next; a missing value adds nothing.
  void sum_statement() {
    const Token target = token();
    advance();
    advance();
    const int32_t index = variable_to_store(target, kNumber);
    ProgramVariable& v = variable(index);
    if (v.data_set_number == 0 && !v.retained) {
      v.retained = true;
      v.initial_number = 0;
    }
    emit(ProgramOp::kPushVariable, v.slot, 0, 1);
    const Token at = token();
    require_number(expression(), at, "a sum statement");
    const FunctionEntry* sum = find_function("SUM");
    emit_call({sum->function, sum->family, 2, 0, 0, -1}, site(target));
    emit(ProgramOp::kStore, variable(index).slot, 0, -1);
    finish_statement();
  }

  void emit_call(const ProgramCall& call, int32_t site_index) {
    out_.calls.push_back(call);
    const bool text = call.family == ProgramFunctionFamily::kText;
    emit(ProgramOp::kCall, static_cast<int32_t>(out_.calls.size() - 1), site_index, (text ? 0 : 1) - call.numbers,
         (text ? 1 : 0) - call.texts);
  }

  void assignment() {
    const Token target = token();
    advance();
    const auto array = arrays_.find(target.value);
    const bool element = array != arrays_.end();
    if (element) {
      if (!opens_subscript(token())) fail(target, "the array " + target.source + " needs a subscript");
      subscript(target);
    } else if (opens_subscript(token())) {
      fail(target, target.source + " is not an array");
    }
    expect_symbol("=", "after " + target.source);
    const ExpressionType value = expression();
    if (element) {
      ProgramArray& a = out_.arrays[static_cast<size_t>(array->second)];
      if (a.character != value.text)
        fail(target, "the array " + a.name + (a.character ? " holds texts: a number cannot be assigned to it"
                                                          : " holds numbers: a text cannot be assigned to it"));
      for (int32_t v : a.element_variables) variable(v).assigned = true;
      if (a.character)
        emit(ProgramOp::kStoreTextElement, array->second, site(target), -1, -1);
      else
        emit(ProgramOp::kStoreElement, array->second, site(target), -2);
    } else {
      const ProgramVariable& v = variable(variable_to_store(target, value));
      if (v.character)
        emit(ProgramOp::kStoreText, v.slot, 0, 0, -1);
      else
        emit(ProgramOp::kStore, v.slot, 0, -1);
    }
    finish_statement();
  }

  // ARRAY name{n} [$ [length]] [elements | _TEMPORARY_] [(initial values)];
  // ARRAY name{*} elements [(initial values)];
  // Elements with initial values keep their values from one run to the
  // next; so do the elements of a _TEMPORARY_ array, which are no
  // variables of their own.
  void array_statement() {
    advance();
    const Token name = token();
    if (name.shape != TokenShape::kWord) fail(name, "ARRAY needs a name, not " + describe(name));
    if (arrays_.count(name.value) != 0) fail(name, "the array " + name.source + " is defined twice");
    if (variables_.count(name.value) != 0 || lookup_(name.source))
      fail(name, name.source + " is a variable: an array needs a name of its own");
    advance();
    const Token open = token();
    if (!opens_subscript(open)) fail(open, "ARRAY " + name.source + " needs its dimension, as in ARRAY x{3}");
    advance();
    int64_t dimension = -1;
    if (!accept_symbol("*")) {
      const Token size = token();
      if (size.shape != TokenShape::kInteger || size.number < 1 || size.number > kMaxArrayElements)
        fail(size, "the dimension of an array is a whole number from 1 to " + std::to_string(kMaxArrayElements));
      dimension = static_cast<int64_t>(size.number);
      advance();
    }
    if (is_symbol(token(), ",")) fail(token(), "arrays of more than one dimension are not supported");
    expect_symbol(closing_of(open), "after the dimension of " + name.source);

    ProgramArray a;
    a.name = name.source;
    a.key = name.value;
    int32_t length = kDefaultArrayTextLength;
    if (accept_symbol("$")) {
      a.character = true;
      if (token().shape == TokenShape::kInteger) {
        if (token().number < 1 || token().number > kMaxTextLength)
          fail(token(), "the length of a text is from 1 to " + std::to_string(kMaxTextLength));
        length = static_cast<int32_t>(token().number);
        advance();
      }
    }
    const bool temporary = accept_word("_TEMPORARY_");
    std::vector<std::pair<std::string, Token>> elements;
    if (!temporary) elements = array_elements(name);
    if (elements.empty() && dimension < 0) fail(open, "ARRAY " + name.source + "{*} needs its elements listed");
    if (elements.empty())
      for (int64_t k = 1; k <= dimension; ++k) elements.push_back({name.source + std::to_string(k), name});
    if (dimension >= 0 && static_cast<int64_t>(elements.size()) != dimension)
      fail(name, "the array " + name.source + " has " + std::to_string(dimension) + " elements but " +
                     std::to_string(elements.size()) + " are listed");
    for (size_t k = 0; k < elements.size(); ++k) {
      int32_t v;
      if (temporary) {
        v = add_variable(name.source + "{" + std::to_string(k + 1) + "}", "", a.character, length, 0, name);
        variable(v).hidden = true;
        variable(v).retained = true;
        variable(v).assigned = true;
      } else {
        v = variable_to_declare(named_token(elements[k].second, elements[k].first), a.character, length);
      }
      a.element_variables.push_back(v);
      a.elements.push_back(variable(v).slot);
    }
    if (is_symbol(token(), "(")) array_initial_values(a);
    out_.arrays.push_back(std::move(a));
    arrays_[name.value] = static_cast<int32_t>(out_.arrays.size() - 1);
    finish_statement();
  }

  // The listed elements of an array, numbered ranges such as x1-x5 written
  // out.
  std::vector<std::pair<std::string, Token>> array_elements(const Token& array) {
    std::vector<std::pair<std::string, Token>> names;
    while (!at_statement_end() && !is_symbol(token(), "(")) {
      const Token first = token();
      if (first.shape != TokenShape::kWord || first.value == "_TEMPORARY_")
        fail(first, "the elements of the array " + array.source + " must be variable names, not " + describe(first));
      advance();
      if (!accept_symbol("-")) {
        names.push_back({first.source, first});
        continue;
      }
      const Token last = token();
      for (const std::string& n : numbered_range(first, last, names.size())) names.push_back({n, first});
      advance();
    }
    return names;
  }

  // The initial values in parentheses, one per element in order; elements
  // past the last value start missing. The elements keep their values
  // from one run to the next.
  void array_initial_values(const ProgramArray& a) {
    const Token open = token();
    advance();
    size_t k = 0;
    while (!accept_symbol(")")) {
      const Token at = token();
      const Constant c = constant("an initial value of the array " + a.name);
      if (k == a.element_variables.size()) fail(at, "the array " + a.name + " has more initial values than elements");
      ProgramVariable& v = variable(a.element_variables[k++]);
      require_type(at, v, c.text);
      set_initial_value(v, c);
      accept_symbol(",");
      if (at_statement_end()) fail(open, "the initial values of " + a.name + " have no closing ')'");
    }
  }

  // An array element: a variable of the given type, made when new.
  int32_t variable_to_declare(const Token& name, bool text, int32_t length) {
    const int32_t index = variable_named(name, text, length);
    if (variable(index).character != text)
      fail(name, variable(index).name + (text ? " is numeric: it cannot be an element of a character array"
                                               : " is a character variable: it cannot be an element of a numeric "
                                                 "array"));
    return index;
  }

  // A constant of a declaration: a number (with its sign), a missing
  // value, a text or a date, time or datetime.
  struct Constant {
    bool text = false;
    double number = 0;
    std::string value;
  };

  Constant constant(const std::string& what) {
    const Token at = token();
    const bool negative = accept_symbol("-");
    if (!negative) accept_symbol("+");
    const Token t = token();
    Constant c;
    if (t.shape == TokenShape::kInteger || t.shape == TokenShape::kReal) {
      c.number = negative ? -t.number : t.number;
    } else if (!negative && t.shape == TokenShape::kQuoted) {
      c.text = true;
      c.value = t.value.empty() ? " " : t.value;
    } else if (!negative && (t.shape == TokenShape::kMissing || is_symbol(t, "."))) {
      c.number = t.shape == TokenShape::kMissing ? missing_of(t) : make_missing_value(kMissingOrdinary);
    } else if (!negative && is_date_constant(t)) {
      c.number = date_constant(t);
    } else {
      fail(at, what + " is a number, a text or a date, not " + describe(t));
    }
    advance();
    return c;
  }

  static double missing_of(const Token& t) {
    return make_missing_value(t.value[1] == '_' ? kMissingUnderscore : missing_letter_kind(t.value[1]));
  }

  void set_initial_value(ProgramVariable& v, const Constant& c) {
    v.retained = v.data_set_number == 0;
    v.assigned = true;
    if (c.text) {
      v.initial_text = c.value;
      if (!v.fixed_length && v.data_set_number == 0)
        v.length = std::max(v.length, static_cast<int32_t>(std::min<size_t>(c.value.size(), kMaxTextLength)));
    } else {
      v.initial_number = c.number;
    }
  }

  // RETAIN names [initial value] ...;  RETAIN names (values) ...;
  // A value sets the first value of every name listed since the last
  // value; values in parentheses go one by one to those names. A name
  // without a value starts missing (blank). Variables of the input data
  // set take each observation's values whatever RETAIN says.
  void retain_statement() {
    const Token opener = token();
    advance();
    if (is_word(token(), "_ALL_")) fail(token(), "RETAIN _ALL_ is not supported: name the variables");
    std::vector<Token> pending;
    while (!at_statement_end()) {
      if (token().shape == TokenShape::kWord) {
        const std::vector<Token> names = name_list();
        if (names.empty()) fail(token(), describe(token()) + " is not expected here");
        pending.insert(pending.end(), names.begin(), names.end());
        continue;
      }
      if (accept_symbol("(")) {
        size_t k = 0;
        while (!accept_symbol(")")) {
          const Token at = token();
          const Constant c = constant("a value of RETAIN");
          if (k == pending.size()) fail(at, "RETAIN has more values than names before them");
          retain_with_value(pending[k++], c);
          accept_symbol(",");
          if (at_statement_end()) fail(opener, "the values of RETAIN have no closing ')'");
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(k));
        for (const Token& name : pending) retain_without_value(name);
      } else {
        const Constant c = constant("a value of RETAIN");
        if (pending.empty()) fail(opener, "a value of RETAIN follows the names it is for");
        for (const Token& name : pending) retain_with_value(name, c);
      }
      pending.clear();
    }
    for (const Token& name : pending) retain_without_value(name);
    finish_statement();
  }

  void retain_with_value(const Token& name, const Constant& c) {
    ProgramVariable& v = variable(variable_named(name, c.text, c.text ? static_cast<int32_t>(c.value.size()) : 8));
    require_type(name, v, c.text);
    set_initial_value(v, c);
  }

  // A name not seen yet gets its type from the statements that follow; it
  // is retained at the end of the compile.
  void retain_without_value(const Token& name) {
    if (known_variable(name) || lookup_(name.source)) {
      ProgramVariable& v = variable(variable_to_read(name));
      v.retained = v.data_set_number == 0;
    } else {
      later_retained_.push_back(name);
    }
  }

  // LENGTH names [$] length ...;  a text's length (1 to 32767), fixed from
  // here on; a number's length (3 to 8) is accepted and has no effect, as
  // every number is held in 8 bytes.
  void length_statement() {
    advance();
    while (!at_statement_end()) {
      const std::vector<Token> names = name_list();
      if (names.empty())
        fail(token(), "LENGTH lists variable names, each group followed by its length, not " + describe(token()));
      const bool text = accept_symbol("$");
      const Token size = token();
      const int64_t least = text ? 1 : 3, most = text ? kMaxTextLength : 8;
      if (size.shape != TokenShape::kInteger || size.number < static_cast<double>(least) ||
          size.number > static_cast<double>(most))
        fail(size, std::string("the length of ") + (text ? "a text" : "a number") + " is a whole number from " +
                       std::to_string(least) + " to " + std::to_string(most));
      advance();
      for (const Token& name : names) set_length(name, text, static_cast<int32_t>(size.number));
    }
    finish_statement();
  }

  void set_length(const Token& name, bool text, int32_t length) {
    ProgramVariable& v = variable(variable_named(name, text, text ? length : 8));
    if (v.data_set_number != 0)
      fail(name, "the length of " + v.name + ", a variable of the input data set, is the data set's");
    require_type(name, v, text);
    if (!text) return;
    v.length = length;
    v.fixed_length = true;
  }

  // A format written as such: BEST12., 8.2, 8., $10. (those the runtime
  // knows).
  std::optional<ValueFormat> format_token() {
    const Token t = token();
    if (t.shape != TokenShape::kFormat && t.shape != TokenShape::kInteger && t.shape != TokenShape::kReal)
      return std::nullopt;
    std::string text = t.shape == TokenShape::kFormat ? t.value : t.source;
    advance();
    // "8." reads as the number 8 followed by a period.
    if (t.shape == TokenShape::kInteger && accept_symbol(".")) text += ".";
    std::string error;
    std::optional<ValueFormat> format = parse_format(text, &error);
    if (!format) fail(t, "the format " + text + " is not one the programming statements know: " + error);
    return format;
  }

  int32_t add_format(const ValueFormat& format) {
    out_.formats.push_back({format_name(format), format});
    return static_cast<int32_t>(out_.formats.size() - 1);
  }

  // The format of a variable: a name not seen yet becomes a variable of
  // the format's type (a text as long as the format is wide).
  void set_format(const Token& name, const std::optional<ValueFormat>& format) {
    const bool text = format && format->kind == FormatKind::kCharacter;
    const bool fresh = !known_variable(name) && !lookup_(name.source);
    ProgramVariable& v = variable(variable_named(name, text, format ? std::max(format->width, 1) : 8));
    if (fresh && text) v.fixed_length = true;
    if (format && v.character != text)
      fail(name, v.name + (v.character ? " is a character variable: it takes a $ format"
                                       : " is a numeric variable: it takes a numeric format"));
    v.format = format ? format_name(*format) : "";
  }

  // FORMAT names format ...;  names without a format lose theirs.
  void format_statement() {
    advance();
    std::vector<Token> pending;
    while (!at_statement_end()) {
      const std::vector<Token> names = name_list();
      pending.insert(pending.end(), names.begin(), names.end());
      if (at_statement_end()) break;
      const Token at = token();
      std::optional<ValueFormat> format = format_token();
      if (!format) fail(at, "FORMAT lists variable names, each group followed by its format, not " + describe(at));
      if (pending.empty()) fail(at, "a format follows the names it is for");
      for (const Token& name : pending) set_format(name, format);
      pending.clear();
    }
    for (const Token& name : pending) set_format(name, std::nullopt);
    finish_statement();
  }

  // A quoted label after "=", at most 256 characters.
  std::string label_text() {
    constexpr size_t kMaxLabelLength = 256;
    const Token t = token();
    if (t.shape != TokenShape::kQuoted) fail(t, "a label is a quoted text, not " + describe(t));
    if (t.value.size() > kMaxLabelLength) fail(t, "a label holds at most 256 characters");
    advance();
    return t.value;
  }

  void set_label(const Token& name, const std::string& label) {
    if (known_variable(name) || lookup_(name.source))
      variable(variable_to_read(name)).label = label;
    else
      later_labels_.push_back({name, label});
  }

  // LABEL name = 'text' ...;
  void label_statement() {
    advance();
    while (!at_statement_end()) {
      const Token name = token();
      if (name.shape != TokenShape::kWord || !is_symbol(token(1), "="))
        fail(name, "LABEL is followed by name = 'label' pairs, not " + describe(name));
      advance();
      advance();
      set_label(name, label_text());
    }
    finish_statement();
  }

  // ATTRIB names attributes ...;  with LENGTH=[$]n, FORMAT=format and
  // LABEL='text', which go to the names before them.
  void attrib_statement() {
    advance();
    while (!at_statement_end()) {
      const std::vector<Token> names = name_list();
      if (names.empty())
        fail(token(), "ATTRIB lists variable names, each group followed by its attributes, not " + describe(token()));
      bool any = false;
      while (token().shape == TokenShape::kWord && is_symbol(token(1), "=")) {
        const Token attribute = token();
        advance();
        advance();
        any = true;
        if (attribute.value == "LENGTH") {
          const bool text = accept_symbol("$");
          const Token size = token();
          if (size.shape != TokenShape::kInteger || size.number < 1 || size.number > kMaxTextLength)
            fail(size, "LENGTH= is a whole number from 1 to " + std::to_string(kMaxTextLength));
          advance();
          if (!text && (size.number < 3 || size.number > 8)) fail(size, "the length of a number is from 3 to 8");
          for (const Token& name : names) set_length(name, text, static_cast<int32_t>(size.number));
        } else if (attribute.value == "FORMAT") {
          const Token at = token();
          const std::optional<ValueFormat> format = format_token();
          if (!format) fail(at, "FORMAT= needs a format, not " + describe(at));
          for (const Token& name : names) set_format(name, format);
        } else if (attribute.value == "LABEL") {
          const std::string label = label_text();
          for (const Token& name : names) set_label(name, label);
        } else {
          fail(attribute, "ATTRIB takes LENGTH=, FORMAT= and LABEL=, not " + attribute.source + "=");
        }
      }
      if (!any) fail(token(), "ATTRIB " + names.front().source + " needs LENGTH=, FORMAT= or LABEL=");
    }
    finish_statement();
  }

  // DROP and KEEP choose the variables of an output data set; the
  // statements have none, and the model takes the variables it names.
  void drop_keep_statement() {
    const Token at = token();
    while (!at_statement_end()) advance();
    notes_.push_back({at.line, at.column,
                      at.value + " has no effect here: the model uses the variables that its statements name"});
    finish_statement();
  }

  // PUT items;  writes a line to the log: quoted texts, values (in a
  // format when one follows) and name= values, a blank between each two.
  void put_statement() {
    advance();
    std::vector<ProgramPutItem> items;
    while (!at_statement_end()) {
      const Token t = token();
      ProgramPutItem item;
      if (t.shape == TokenShape::kQuoted) {
        item.text = t.value;
        advance();
      } else if (t.shape == TokenShape::kWord && arrays_.count(t.value) == 0 && !is_word(t, "_ALL_")) {
        advance();
        if (accept_symbol("=")) item.text = t.source + "=";
        item.variable = variable_to_read(t);
        if (std::optional<ValueFormat> format = format_token()) {
          if ((format->kind == FormatKind::kCharacter) != variable(item.variable).character)
            fail(t, "the format after " + t.source + " does not fit its type");
          item.format = add_format(*format);
        }
      } else {
        fail(t, "PUT writes quoted texts and variables (name or name=), not " + describe(t));
      }
      items.push_back(std::move(item));
    }
    out_.put_lines.push_back(std::move(items));
    emit(ProgramOp::kPut, static_cast<int32_t>(out_.put_lines.size() - 1), 0);
    finish_statement();
  }

  // Retained variables need to know which observation a run is for.
  void add_observation_number() {
    if (observation_number_variable_ <= 0) return;
    if (std::none_of(out_.variables.begin(), out_.variables.end(), [](const ProgramVariable& v) { return v.retained; }))
      return;
    Token at{};
    const int32_t v = add_variable("#obs", "#OBS", false, 8, observation_number_variable_, at);
    out_.observation_slot = variable(v).slot;
  }

  // What waits for the end of the compile: names that RETAIN and LABEL
  // met before anything gave them a type.
  void settle_later_declarations() {
    for (const Token& name : later_retained_) {
      ProgramVariable& v = variable(variable_to_read(name));
      v.retained = v.data_set_number == 0;
    }
    for (const auto& [name, label] : later_labels_) variable(variable_to_read(name)).label = label;
  }

  // ---- expressions

  void require_number(ExpressionType t, const Token& at, const std::string& what) {
    if (t.text) fail(at, what + " needs a number, not a text");
  }

  ExpressionType expression() {
    Nesting nest(*this, expression_depth_, kMaxExpressionNesting, token());
    return or_expression();
  }

  // A chain of numeric operands joined by a logical operator (the word or
  // any of the symbols): the right operand is skipped by `jump` once the
  // left decides, and the result is a truth value 0 or 1.
  ExpressionType logical_chain(const char* word, std::initializer_list<const char*> symbols, ProgramOp jump,
                               ExpressionType (Compiler::*operand)()) {
    auto at_operator = [&] {
      return is_word(token(), word) ||
             std::any_of(symbols.begin(), symbols.end(), [&](const char* s) { return is_symbol(token(), s); });
    };
    ExpressionType left = (this->*operand)();
    while (at_operator()) {
      const Token op = token();
      advance();
      require_number(left, op, word);
      const int32_t jump_at = emit(jump, 0, 0, -1);
      require_number((this->*operand)(), op, word);
      emit(ProgramOp::kTruth, 0, 0);
      patch_jump(jump_at);
      left = kNumber;
    }
    return left;
  }

  ExpressionType or_expression() {
    return logical_chain("OR", {"|", "!"}, ProgramOp::kOrJump, &Compiler::and_expression);
  }

  ExpressionType and_expression() {
    return logical_chain("AND", {"&"}, ProgramOp::kAndJump, &Compiler::not_expression);
  }

  ExpressionType not_expression() {
    if (!is_word(token(), "NOT") && !is_symbol(token(), "^") && !is_symbol(token(), "~")) return comparison();
    const Token op = token();
    Nesting nest(*this, expression_depth_, kMaxExpressionNesting, op);
    advance();
    require_number(not_expression(), op, "NOT");
    emit(ProgramOp::kNot, 0, 0);
    return kNumber;
  }

  ExpressionType comparison() {
    ExpressionType left = concatenation();
    while (std::optional<ProgramComparison> how = comparison_of(token())) {
      const Token op = token();
      advance();
      const ExpressionType right = concatenation();
      if (left.text != right.text) fail(op, "a number cannot be compared with a text");
      if (left.text)
        emit(ProgramOp::kCompareText, static_cast<int32_t>(*how), 0, 1, -2);
      else
        emit(ProgramOp::kCompare, static_cast<int32_t>(*how), 0, -1);
      left = kNumber;
    }
    return left;
  }

  // a || b: the texts one after the other, trailing blanks and all.
  ExpressionType concatenation() {
    ExpressionType left = additive();
    while (is_symbol(token(), "||") || is_symbol(token(), "!!")) {
      const Token op = token();
      advance();
      const ExpressionType right = additive();
      if (!left.text || !right.text) fail(op, "|| joins texts: show a number as a text with PUT or CATS first");
      ProgramCall call{ProgramFunction::kConcatenate, ProgramFunctionFamily::kText, 0, 2, 0, -1};
      call.result_length = text_result_length(call.function, {left.length, right.length}, 0);
      emit_call(call, site(op));
      left = {true, call.result_length};
    }
    return left;
  }

  // A left-to-right chain of numeric operands joined by `first` or
  // `second`, which apply `first_op` or `second_op` to the two values before
  // them.
  ExpressionType arithmetic_chain(const char* first, ProgramOp first_op, const char* second, ProgramOp second_op,
                                  ExpressionType (Compiler::*operand)()) {
    ExpressionType left = (this->*operand)();
    while (is_symbol(token(), first) || is_symbol(token(), second)) {
      const Token op = token();
      advance();
      require_number(left, op, "arithmetic");
      require_number((this->*operand)(), op, "arithmetic");
      emit(op.value == first ? first_op : second_op, 0, site(op), -1);
      left = kNumber;
    }
    return left;
  }

  ExpressionType additive() {
    return arithmetic_chain("+", ProgramOp::kAdd, "-", ProgramOp::kSubtract, &Compiler::multiplicative);
  }

  ExpressionType multiplicative() {
    return arithmetic_chain("*", ProgramOp::kMultiply, "/", ProgramOp::kDivide, &Compiler::prefixed);
  }

  ExpressionType prefixed() {
    if (!is_symbol(token(), "-") && !is_symbol(token(), "+")) return power();
    const Token op = token();
    Nesting nest(*this, expression_depth_, kMaxExpressionNesting, op);
    advance();
    require_number(prefixed(), op, "a sign");
    if (op.value == "-") emit(ProgramOp::kNegate, 0, site(op));
    return kNumber;
  }

  ExpressionType power() {
    const ExpressionType base = primary();
    if (!is_symbol(token(), "**")) return base;
    const Token op = token();
    Nesting nest(*this, expression_depth_, kMaxExpressionNesting, op);
    advance();
    require_number(base, op, "**");
    require_number(prefixed(), op, "**");
    emit(ProgramOp::kPower, 0, site(op), -1);
    return kNumber;
  }

  ExpressionType primary() {
    const Token t = token();
    switch (t.shape) {
      case TokenShape::kInteger:
      case TokenShape::kReal:
        advance();
        push_number(t.number, 0);
        return kNumber;
      case TokenShape::kMissing:
        advance();
        push_number(missing_of(t), 0);
        return kNumber;
      case TokenShape::kDate:
      case TokenShape::kTime:
      case TokenShape::kDateTime:
        advance();
        push_number(date_constant(t), 0);
        return kNumber;
      case TokenShape::kQuoted: {
        advance();
        // An empty text is one blank, as every text is at least one long.
        out_.texts.push_back(t.value.empty() ? std::string(" ") : t.value);
        const auto length = static_cast<int32_t>(out_.texts.back().size());
        if (length > kMaxTextLength) fail(t, "a text is longer than " + std::to_string(kMaxTextLength) + " characters");
        emit(ProgramOp::kPushText, static_cast<int32_t>(out_.texts.size() - 1), 0, 0, 1);
        return {true, length};
      }
      case TokenShape::kWord:
        return named_value();
      case TokenShape::kNameLiteral:
        advance();
        return variable_value(named_token(t, t.value));
      case TokenShape::kPunctuation:
        if (t.value == ".") {
          advance();
          push_number(make_missing_value(kMissingOrdinary), 0);
          return kNumber;
        }
        if (t.value == "(") {
          advance();
          const ExpressionType inner = expression();
          expect_symbol(")", "to close the parenthesis");
          return inner;
        }
        break;
      default:
        break;
    }
    fail(t, "a value is expected here, not " + describe(t));
  }

  // A variable, an array element or a function call.
  ExpressionType named_value() {
    const Token name = token();
    if (is_operator_word(name.value)) fail(name, name.source + " is an operator; a value is expected here");
    advance();
    if (auto array = arrays_.find(name.value); array != arrays_.end()) {
      if (!opens_subscript(token())) fail(name, "the array " + name.source + " needs a subscript");
      subscript(name);
      const ProgramArray& a = out_.arrays[static_cast<size_t>(array->second)];
      if (!a.character) {
        emit(ProgramOp::kPushElement, array->second, site(name));
        return kNumber;
      }
      emit(ProgramOp::kPushTextElement, array->second, site(name), -1, 1);
      int32_t length = 1;
      for (int32_t v : a.element_variables) length = std::max(length, variable(v).length);
      return {true, length};
    }
    if (is_symbol(token(), "(")) return call(name);
    if (opens_subscript(token())) fail(name, name.source + " is not an array");
    return variable_value(name);
  }

  // The value of the variable `name`, left on its stack.
  ExpressionType variable_value(const Token& name) {
    const ProgramVariable& v = variable(variable_to_read(name));
    if (v.character) {
      emit(ProgramOp::kPushTextVariable, v.slot, 0, 0, 1);
      return {true, v.length};
    }
    emit(ProgramOp::kPushVariable, v.slot, 0, 1);
    return kNumber;
  }

  // The subscript after an array's name, left on the number stack.
  void subscript(const Token& array) {
    const Token open = token();
    advance();
    require_number(expression(), open, "the subscript of " + array.source);
    if (is_symbol(token(), ",")) fail(token(), "arrays of more than one dimension are not supported");
    expect_symbol(closing_of(open), "to close the subscript of " + array.source);
  }

  static bool is_date_constant(const Token& t) {
    return t.shape == TokenShape::kDate || t.shape == TokenShape::kTime || t.shape == TokenShape::kDateTime;
  }

  double date_constant(const Token& t) {
    std::optional<double> value = t.shape == TokenShape::kDate   ? date_literal_value(t.value)
                                  : t.shape == TokenShape::kTime ? time_literal_value(t.value)
                                                                 : datetime_literal_value(t.value);
    if (!value)
      fail(t, t.source + " is not a " +
                  (t.shape == TokenShape::kDate ? std::string("date such as '15MAR2021'd")
                   : t.shape == TokenShape::kTime ? std::string("time such as '14:30't")
                                                  : std::string("datetime such as '15MAR2021:14:30:00'dt")));
    return *value;
  }

  // A call being compiled: its record and the lengths of its text
  // arguments.
  struct CallInProgress {
    const FunctionEntry* entry;
    ProgramCall call;
    std::vector<int32_t> text_lengths;
    bool text_value = false;  // PUT: the value shown is a text
    int count = 0;
    std::optional<ValueFormat> format;
  };

  ExpressionType call(const Token& name) {
    const FunctionEntry* f = find_function(name.value);
    if (f == nullptr) fail(name, name.source + " is neither a function of the programming statements nor an array");
    advance();
    CallInProgress c{f, {f->function, f->family, 0, 0, 0, -1}, {}, false, 0, std::nullopt};
    if (!is_symbol(token(), ")")) {
      for (;;) {
        if (is_word(token(), "OF") && token(1).shape == TokenShape::kWord)
          of_list(c);
        else
          argument(c);
        if (!accept_symbol(",")) break;
      }
    }
    expect_symbol(")", std::string("to close the arguments of ") + f->name);
    if (c.count < f->least || c.count > f->most)
      fail(name, argument_count_text(*f) + ", not " + std::to_string(c.count));
    // MISSING is answered by the flag its argument became.
    if (f->function == ProgramFunction::kMissing) return kNumber;
    if (c.format) finish_format_call(c, name);
    if (c.call.family == ProgramFunctionFamily::kText)
      c.call.result_length =
          text_result_length(c.call.function, c.text_lengths, c.format ? c.format->width : 0);
    emit_call(c.call, site(name));
    if (c.call.family == ProgramFunctionFamily::kText) return {true, c.call.result_length};
    return kNumber;
  }

  // PUT and INPUT: the form that fits the value's type and the format's.
  void finish_format_call(CallInProgress& c, const Token& name) {
    const bool text_format = c.format->kind == FormatKind::kCharacter;
    c.call.format = add_format(*c.format);
    if (c.entry->function == ProgramFunction::kPutNumber) {
      if (text_format != c.text_value)
        fail(name,
             std::string("PUT shows ") + (c.text_value ? "a text in a $ format" : "a number in a numeric format"));
      if (c.text_value) c.call.function = ProgramFunction::kPutText;
    } else if (text_format) {
      c.call.function = ProgramFunction::kInputText;
      c.call.family = ProgramFunctionFamily::kText;
    }
  }

  void argument(CallInProgress& c) {
    const Token at = token();
    if (++c.count > kMaxCallArguments) fail(at, std::string(c.entry->name) + " takes too many arguments");
    const ArgumentKind kind = argument_kind(*c.entry, c.count - 1);
    if (kind == ArgumentKind::kFormat) {
      c.format = format_token();
      if (!c.format)
        fail(at, std::string(c.entry->name) + " needs a format here, such as 8.2 or $10., not " + describe(at));
      return;
    }
    pass_argument(c, kind, expression(), at);
  }

  // OF list: the values of the variables named (x1-x5, a{*}, names).
  void of_list(CallInProgress& c) {
    const Token of = token();
    advance();
    std::vector<Token> names = name_list();
    if (names.empty()) fail(of, "OF needs variable names");
    for (const Token& name : names) {
      if (++c.count > kMaxCallArguments) fail(of, std::string(c.entry->name) + " takes too many arguments");
      const ProgramVariable& v = variable(variable_to_read(name));
      if (v.character)
        emit(ProgramOp::kPushTextVariable, v.slot, 0, 0, 1);
      else
        emit(ProgramOp::kPushVariable, v.slot, 0, 1);
      pass_argument(c, argument_kind(*c.entry, c.count - 1), {v.character, v.length}, name);
    }
  }

  // An argument on its stack, checked and turned into what the function
  // takes.
  void pass_argument(CallInProgress& c, ArgumentKind kind, ExpressionType type, const Token& at) {
    const std::string what = std::string("an argument of ") + c.entry->name;
    switch (kind) {
      case ArgumentKind::kNumber:
        require_number(type, at, what);
        ++c.call.numbers;
        return;
      case ArgumentKind::kText:
        if (!type.text) fail(at, what + " needs a text, not a number");
        break;
      case ArgumentKind::kEither:
        c.text_value = type.text;
        if (!type.text) {
          ++c.call.numbers;
          return;
        }
        break;
      case ArgumentKind::kShownText:
        if (!type.text) {
          ProgramCall shown{ProgramFunction::kNumberText, ProgramFunctionFamily::kText, 1, 0, 0, -1};
          shown.result_length = text_result_length(shown.function, {}, 0);
          emit_call(shown, 0);
          type = {true, shown.result_length};
        }
        break;
      case ArgumentKind::kMissingFlag:
        if (type.text) {
          emit(ProgramOp::kMissingText, 0, 0, 1, -1);
        } else {
          const FunctionEntry* missing = find_function("MISSING");
          emit_call({missing->function, missing->family, 1, 0, 0, -1}, 0);
        }
        ++c.call.numbers;
        return;
      case ArgumentKind::kFormat:
        fail(at, what + " is a format here");
    }
    ++c.call.texts;
    c.text_lengths.push_back(type.length);
  }

  const std::vector<ProgramStatementText>& statements_;
  const InputVariableLookup& lookup_;
  const int32_t observation_number_variable_;
  std::vector<NodeSource> sources_;
  mutable std::vector<std::vector<Token>> nodes_;  // the tokens held, per node
  size_t node_ = 0;
  size_t pos_ = 0;
  CompiledProgram out_;
  std::unordered_map<std::string, int32_t> variables_;
  std::unordered_map<std::string, int32_t> arrays_;
  int statement_depth_ = 0;
  int expression_depth_ = 0;
  int numbers_ = 0;
  int texts_ = 0;
  std::vector<Frame> frames_;
  std::vector<Token> later_retained_;
  std::vector<std::pair<Token, std::string>> later_labels_;
  std::vector<ProgramMessage> notes_;
};

bool is_plain_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

std::string written_variable_name(const std::string& name) {
  if (is_plain_name(name) && !is_operator_word(upper(name))) return name;
  std::string literal = "'";
  for (char c : name) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'n";
}

ProgramCompilation compile_program(const std::vector<ProgramStatementText>& statements,
                                   const InputVariableLookup& lookup, int32_t observation_number_variable) {
  return Compiler(statements, lookup, observation_number_variable).run();
}

}  // namespace rt
