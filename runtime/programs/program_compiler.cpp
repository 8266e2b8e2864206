#include "programs/program_compiler.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <unordered_map>

#include "missing_values.h"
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
// A call's argument count travels in one byte.
constexpr int kMaxCallArguments = 255;

const std::vector<std::string>& program_punctuation() {
  static const std::vector<std::string> symbols = {"**", "^=", "~=", "<=", ">=", "=", "<", ">", "+",
                                                   "-",  "*",  "/",  "(",  ")",  "[", "]", "{", "}",
                                                   ",",  "&",  "|",  "!",  "^",  "~", "$", "."};
  return symbols;
}

struct FunctionEntry {
  const char* name;
  ProgramFunction function;
  int least;
  int most;
};

const FunctionEntry kFunctions[] = {
    {"LOG", ProgramFunction::kLog, 1, 1},     {"LOG10", ProgramFunction::kLog10, 1, 1},
    {"EXP", ProgramFunction::kExp, 1, 1},     {"SQRT", ProgramFunction::kSqrt, 1, 1},
    {"ABS", ProgramFunction::kAbs, 1, 1},     {"INT", ProgramFunction::kInt, 1, 1},
    {"FLOOR", ProgramFunction::kFloor, 1, 1}, {"CEIL", ProgramFunction::kCeil, 1, 1},
    {"ROUND", ProgramFunction::kRound, 1, 2}, {"MOD", ProgramFunction::kMod, 2, 2},
    {"MIN", ProgramFunction::kMin, 2, kMaxCallArguments},
    {"MAX", ProgramFunction::kMax, 2, kMaxCallArguments},
    {"MISSING", ProgramFunction::kMissing, 1, 1},
};

const FunctionEntry* find_function(const std::string& key) {
  for (const FunctionEntry& f : kFunctions)
    if (key == f.name) return &f;
  return nullptr;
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
  Compiler(const std::vector<ProgramStatementText>& statements, const InputVariableLookup& lookup)
      : statements_(statements), lookup_(lookup) {
    // Site 0 stands for no place: operations that never write a note.
    out_.sites.push_back({0, 0});
  }

  ProgramCompilation run() {
    ProgramCompilation result;
    try {
      read_statements();
      while (node_ < nodes_.size()) statement();
      emit(ProgramOp::kEnd, 0, 0);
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

  void read_statements() {
    for (const ProgramStatementText& s : statements_) {
      std::vector<TokenizedStatement> read = tokenize_step(s.text, s.line, program_punctuation());
      for (TokenizedStatement& st : read) {
        if (!st.error.empty()) throw CompileError{{s.line, s.column, "the statement cannot be read: " + st.error}};
        // Columns on the statement's first line count from where it stands.
        for (Token& t : st.tokens)
          if (t.line == s.line) t.column += s.column - 1;
        if (st.tokens.size() > 1) nodes_.push_back(std::move(st.tokens));
      }
    }
  }

  const Token& token(size_t ahead = 0) const {
    const std::vector<Token>& tokens = nodes_[node_];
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
    ++node_;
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
    v.slot = text ? out_.character_variables++ : out_.numeric_slots++;
    v.first_use = {at.line, at.column};
    out_.variables.push_back(std::move(v));
    const auto index = static_cast<int32_t>(out_.variables.size() - 1);
    variables_[key] = index;
    return index;
  }

  // The variable a name stands for, made on first sight: the data set's
  // variable of that name, else a numeric variable of the statements.
  int32_t variable_to_read(const Token& name) {
    if (auto it = variables_.find(name.value); it != variables_.end()) return it->second;
    if (std::optional<InputVariable> input = lookup_(name.source))
      return add_variable(input->name, name.value, input->character, input->length, input->number, name);
    return add_variable(name.source, name.value, false, 8, 0, name);
  }

  // The variable that receives a value of type `value`.
  int32_t variable_to_store(const Token& name, ExpressionType value) {
    int32_t index;
    if (auto it = variables_.find(name.value); it != variables_.end()) {
      index = it->second;
    } else if (std::optional<InputVariable> input = lookup_(name.source)) {
      index = add_variable(input->name, name.value, input->character, input->length, input->number, name);
    } else {
      index = add_variable(name.source, name.value, value.text, value.length, 0, name);
    }
    ProgramVariable& v = variable(index);
    if (v.character != value.text)
      fail(name, v.name + (v.character ? " is a character variable: a number cannot be assigned to it"
                                       : " is a numeric variable: a text cannot be assigned to it"));
    if (v.character && v.data_set_number == 0) v.length = std::max(v.length, value.length);
    v.assigned = true;
    return index;
  }

  void note_unassigned_variables(std::vector<ProgramMessage>& notes) const {
    for (const ProgramVariable& v : out_.variables)
      if (!v.assigned && v.data_set_number == 0)
        notes.push_back({v.first_use.line, v.first_use.column,
                         "variable " + v.name +
                             " is not in the input data set and no statement assigns it a value: it is always "
                             "missing"});
  }

  // ---- statements

  void statement() {
    const Token& first = token();
    if (first.shape == TokenShape::kWord) {
      if (is_symbol(token(1), "=")) return assignment();
      if (first.value == "IF") return if_statement();
      if (first.value == "DO") return do_statement();
      if (first.value == "ARRAY") return array_statement();
      if (first.value == "ELSE") fail(first, "ELSE has no IF statement before it");
      if (first.value == "END") fail(first, "END has no DO statement to close");
      if (arrays_.count(first.value) != 0 && opens_subscript(token(1))) return assignment();
    }
    fail(first, describe(first) +
                    " cannot begin a programming statement here: an assignment (name = value), IF, DO, END or "
                    "ARRAY statement is expected");
  }

  // The statement after THEN or ELSE, which may be empty.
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
    if (node_ < nodes_.size() && is_word(token(), "ELSE") && !is_symbol(token(1), "=")) {
      const int32_t skip_else = emit(ProgramOp::kJump, 0, 0);
      patch_jump(skip_then);
      advance();
      embedded_statement();
      patch_jump(skip_else);
    } else {
      patch_jump(skip_then);
    }
  }

  // Statements up to the END that closes the DO at `opener`.
  void block(const Token& opener) {
    for (;;) {
      if (node_ >= nodes_.size()) fail(opener, "DO has no END statement");
      if (is_word(token(), "END") && !is_symbol(token(1), "=")) {
        advance();
        finish_statement();
        return;
      }
      statement();
    }
  }

  void do_statement() {
    const Token opener = token();
    Nesting nest(*this, statement_depth_, kMaxStatementNesting, opener);
    advance();
    if (at_statement_end()) {
      finish_statement();
      block(opener);
      return;
    }
    if (is_word(token(), "WHILE") || is_word(token(), "UNTIL"))
      fail(token(), "DO WHILE and DO UNTIL are not supported: use DO name = start TO stop");
    const Token index = token();
    if (index.shape != TokenShape::kWord || !is_symbol(token(1), "="))
      fail(index, "DO is followed by ';' or by name = start TO stop, not " + describe(index));
    advance();
    advance();
    require_number(expression(), opener, "the start of an iterative DO");
    if (!accept_word("TO")) fail(token(), "TO expected in the iterative DO, not " + describe(token()));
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
    if (is_symbol(token(), ",")) fail(token(), "a DO with a list of values is not supported");
    if (arrays_.count(index.value) != 0) fail(index, "the index of a DO cannot be the array " + index.source);
    const int32_t slot = variable(variable_to_store(index, kNumber)).slot;
    const auto loop = static_cast<int32_t>(out_.loops.size());
    out_.loops.push_back({slot});
    const int32_t loop_site = site(opener);
    emit(ProgramOp::kLoopStart, loop, loop_site, -3);
    const int32_t test = emit(ProgramOp::kLoopTest, loop, loop_site);
    finish_statement();
    block(opener);
    const int32_t next = emit(ProgramOp::kLoopNext, loop, loop_site);
    out_.code[static_cast<size_t>(next)].target = test;
    out_.code[static_cast<size_t>(test)].target = here();
  }

  // Whether the code from `from` on is the constant 0 (or -0).
  bool is_constant_zero(int32_t from) const {
    const auto n = out_.code.size() - static_cast<size_t>(from);
    const ProgramInstruction& first = out_.code[static_cast<size_t>(from)];
    if (first.op != ProgramOp::kPushNumber || out_.constants[static_cast<size_t>(first.operand)] != 0) return false;
    return n == 1 || (n == 2 && out_.code.back().op == ProgramOp::kNegate);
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
    std::vector<std::pair<std::string, Token>> elements = array_elements(name);
    if (elements.empty() && dimension < 0) fail(open, "ARRAY " + name.source + "{*} needs its elements listed");
    if (elements.empty())
      for (int64_t k = 1; k <= dimension; ++k) elements.push_back({name.source + std::to_string(k), name});
    if (dimension >= 0 && static_cast<int64_t>(elements.size()) != dimension)
      fail(name, "the array " + name.source + " has " + std::to_string(dimension) + " elements but " +
                     std::to_string(elements.size()) + " are listed");
    for (auto& [element_name, at] : elements) {
      Token element = at;
      element.source = element_name;
      element.value = upper(element_name);
      const int32_t v = variable_to_declare(element, a.character, length);
      a.element_variables.push_back(v);
      a.elements.push_back(variable(v).slot);
    }
    out_.arrays.push_back(std::move(a));
    arrays_[name.value] = static_cast<int32_t>(out_.arrays.size() - 1);
    finish_statement();
  }

  // The listed elements of an array, numbered ranges such as x1-x5 written
  // out.
  std::vector<std::pair<std::string, Token>> array_elements(const Token& array) {
    std::vector<std::pair<std::string, Token>> names;
    while (!at_statement_end()) {
      const Token first = token();
      if (is_symbol(first, "(")) fail(first, "initial values of an array are not supported");
      if (first.shape != TokenShape::kWord || first.value == "_TEMPORARY_")
        fail(first, "the elements of the array " + array.source + " must be variable names, not " + describe(first));
      advance();
      if (!accept_symbol("-")) {
        names.push_back({first.source, first});
        continue;
      }
      const Token last = token();
      const auto [prefix, from] = split_number(first.source);
      const auto [last_prefix, to] = split_number(last.source);
      if (last.shape != TokenShape::kWord || from.empty() || to.empty() || upper(prefix) != upper(last_prefix) ||
          from.size() > 9 || to.size() > 9 || std::stol(to) < std::stol(from) ||
          std::stol(to) - std::stol(from) >= kMaxArrayElements - static_cast<int64_t>(names.size()))
        fail(first, "a numbered range of names such as x1-x5 is expected, not " + first.source + "-" + last.source);
      advance();
      for (long k = std::stol(from); k <= std::stol(to); ++k) {
        std::string digits = std::to_string(k);
        if (digits.size() < from.size()) digits.insert(0, from.size() - digits.size(), '0');
        names.push_back({prefix + digits, first});
      }
    }
    return names;
  }

  // An array element: a variable of the given type, made when new.
  int32_t variable_to_declare(const Token& name, bool text, int32_t length) {
    int32_t index;
    if (auto it = variables_.find(name.value); it != variables_.end()) {
      index = it->second;
    } else if (std::optional<InputVariable> input = lookup_(name.source)) {
      index = add_variable(input->name, name.value, input->character, input->length, input->number, name);
    } else {
      index = add_variable(name.source, name.value, text, length, 0, name);
    }
    if (variable(index).character != text)
      fail(name, variable(index).name + (text ? " is numeric: it cannot be an element of a character array"
                                               : " is a character variable: it cannot be an element of a numeric "
                                                 "array"));
    return index;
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
    ExpressionType left = additive();
    while (std::optional<ProgramComparison> how = comparison_of(token())) {
      const Token op = token();
      advance();
      const ExpressionType right = additive();
      if (left.text != right.text) fail(op, "a number cannot be compared with a text");
      if (left.text)
        emit(ProgramOp::kCompareText, static_cast<int32_t>(*how), 0, 1, -2);
      else
        emit(ProgramOp::kCompare, static_cast<int32_t>(*how), 0, -1);
      left = kNumber;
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
        push_number(make_missing_value(t.value[1] == '_' ? kMissingUnderscore : missing_letter_kind(t.value[1])), 0);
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

  ExpressionType call(const Token& name) {
    const FunctionEntry* f = find_function(name.value);
    if (f == nullptr) fail(name, name.source + " is neither a function of the programming statements nor an array");
    advance();
    int count = 0;
    bool text_argument = false;
    if (!is_symbol(token(), ")")) {
      for (;;) {
        if (is_word(token(), "OF") && token(1).shape == TokenShape::kWord)
          fail(token(), "the OF form of an argument list is not supported: list the arguments");
        const Token at = token();
        const ExpressionType argument = expression();
        if (f->function == ProgramFunction::kMissing && argument.text) {
          // MISSING of a text is answered at once.
          emit(ProgramOp::kMissingText, 0, 0, 1, -1);
          text_argument = true;
        } else {
          require_number(argument, at, std::string("an argument of ") + f->name);
        }
        if (++count > kMaxCallArguments) fail(at, std::string(f->name) + " takes too many arguments");
        if (!accept_symbol(",")) break;
      }
    }
    expect_symbol(")", std::string("to close the arguments of ") + f->name);
    if (count < f->least || count > f->most) fail(name, argument_count_text(*f) + ", not " + std::to_string(count));
    if (!text_argument) emit(ProgramOp::kCall, static_cast<int32_t>(f->function), site(name), 1 - count, 0, count);
    return kNumber;
  }

  static std::string argument_count_text(const FunctionEntry& f) {
    const std::string name = f.name;
    if (f.most == kMaxCallArguments) return name + " takes at least " + std::to_string(f.least) + " arguments";
    if (f.least != f.most)
      return name + " takes " + std::to_string(f.least) + " or " + std::to_string(f.most) + " arguments";
    return name + " takes " + std::to_string(f.least) + (f.least == 1 ? " argument" : " arguments");
  }

  const std::vector<ProgramStatementText>& statements_;
  const InputVariableLookup& lookup_;
  std::vector<std::vector<Token>> nodes_;
  size_t node_ = 0;
  size_t pos_ = 0;
  CompiledProgram out_;
  std::unordered_map<std::string, int32_t> variables_;
  std::unordered_map<std::string, int32_t> arrays_;
  int statement_depth_ = 0;
  int expression_depth_ = 0;
  int numbers_ = 0;
  int texts_ = 0;
};

}  // namespace

ProgramCompilation compile_program(const std::vector<ProgramStatementText>& statements,
                                   const InputVariableLookup& lookup) {
  return Compiler(statements, lookup).run();
}

}  // namespace rt
