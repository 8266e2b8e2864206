/*
 * Turns the grammar source and vocabulary texts into a Grammar made of numbered terminals,
 * nonterminals, actions and plain productions. The vocabulary is numbered first, because parsing
 * looks terminals up in it. The source is then split into tokens, parsed by recursive descent into
 * rules that may still hold nested groups, and lowered so that groups and spelling sets become
 * nonterminals of their own. Lowering collects productions in the order it meets them, and a final
 * sort groups them by left side before reachability is checked. A fault at any stage throws
 * GrammarError, so no partial grammar is returned.
 */
#include "frontend/statements/grammar_generator/grammar_reader.h"

#include <cctype>
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

#include "grammar_descriptor.h"

namespace grammar_generator {
namespace {

// ---- the source's tokens ----

struct SourceToken {
  // A kEnd token closes the list, and the parser uses it as a stop mark in place of bounds checks.
  enum class Kind { kWord, kQuoted, kAction, kPunct, kEmpty, kEnd };
  Kind kind;
  std::string text;               // word, quoted text, action name or punctuation
  std::vector<std::string> args;  // action arguments
  int line;
};

// Declared noreturn because callers such as action_argument end in this call without returning a
// value.
[[noreturn]] void fail_at(int line, const std::string& what) {
  throw GrammarError("grammar source line " + std::to_string(line) + ": " + what);
}

// Makes one pass over the text, choosing the token by its first character. Line numbers are kept
// for the messages of the later stages.
std::vector<SourceToken> tokenize_source(const std::string& s) {
  std::vector<SourceToken> out;
  int line = 1;
  size_t i = 0;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold.
  auto is_word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"') {
      size_t end = s.find('"', i + 1);
      // A quoted terminal runs to the next quote, with no escapes. It may not span lines, which
      // also keeps the line count right, since newlines are counted only in the first branch.
      if (end == std::string::npos || s.substr(i, end - i).find('\n') != std::string::npos)
        fail_at(line, "unterminated quoted terminal");
      out.push_back({SourceToken::Kind::kQuoted, s.substr(i + 1, end - i - 1), {}, line});
      i = end + 1;
    } else if (c == '@') {
      size_t j = i + 1;
      while (j < s.size() && is_word_char(s[j])) ++j;
      SourceToken t{SourceToken::Kind::kAction, s.substr(i + 1, j - i - 1), {}, line};
      if (t.text.empty()) fail_at(line, "an action needs a name after @");
      // The parenthesis must follow the name directly. After a space it would be read as the start
      // of a group.
      if (j < s.size() && s[j] == '(') {
        // The first closing parenthesis ends the arguments, so an argument cannot contain one.
        size_t close = s.find(')', j);
        if (close == std::string::npos) fail_at(line, "unclosed action arguments");
        std::stringstream args(s.substr(j + 1, close - j - 1));
        std::string arg;
        // For @value(3, number) this yields "3" and "number", with blanks and tabs trimmed. Empty
        // parentheses yield no argument, while a blank between commas is an error.
        while (std::getline(args, arg, ',')) {
          size_t a = arg.find_first_not_of(" \t"), b = arg.find_last_not_of(" \t");
          if (a == std::string::npos) fail_at(line, "empty action argument");
          t.args.push_back(arg.substr(a, b - a + 1));
        }
        j = close + 1;
      }
      out.push_back(t);
      i = j;
    } else if (c == '%') {
      size_t j = i + 1;
      while (j < s.size() && is_word_char(s[j])) ++j;
      if (s.substr(i, j - i) != "%empty") fail_at(line, "unknown directive " + s.substr(i, j - i));
      out.push_back({SourceToken::Kind::kEmpty, "%empty", {}, line});
      i = j;
    } else if (is_word_char(c)) {
      // Dots are accepted after the first character, so a.b is one word.
      size_t j = i;
      while (j < s.size() && (is_word_char(s[j]) || s[j] == '.')) ++j;
      out.push_back({SourceToken::Kind::kWord, s.substr(i, j - i), {}, line});
      i = j;
    } else if (std::string(":|;{}[]()*").find(c) != std::string::npos) {
      out.push_back({SourceToken::Kind::kPunct, std::string(1, c), {}, line});
      ++i;
    } else {
      fail_at(line, std::string("unexpected character '") + c + "'");
    }
  }
  // Even an empty source yields this token, so the parser has something to look at from the start.
  out.push_back({SourceToken::Kind::kEnd, "", {}, line});
  return out;
}

// ---- the source's rules, before groups become nonterminals ----

struct Element;
using Sequence = std::vector<Element>;
using Alternatives = std::vector<Sequence>;

// One item of a rule as written; kind decides which of the other members has meaning.
struct Element {
  enum class Kind { kTerminal, kNonterminal, kAction, kSpellings, kOptional, kGroup, kRepeat };
  Kind kind;
  int symbol = 0;                // terminal
  std::string name;              // nonterminal
  Action action;                 // action
  std::vector<int> spellings;    // spelling set
  // Elements contain alternatives, which contain elements, so the recursion has to go through a
  // pointer. Copies of an element share this object, which is why lowering copies the alternatives
  // before extending them.
  std::shared_ptr<Alternatives> inner;  // groups
  int line = 0;
};

struct Rule {
  std::string name;
  Alternatives alternatives;
  int line;
};

// Action names of the source and how their arguments become operands.
int32_t action_argument(const std::string& arg, int line) {
  static const std::map<std::string, int32_t> names = {
      {"number", kValueNumber}, {"text", kValueText},   {"variable", kValueVariable},
      {"code", kValueCode},     {"input", kDataSetInput}, {"output", kDataSetOutput},
      {"numbered", kRangeNumbered}, {"positional", kRangePositional}, {"numeric", kRangeNumeric},
      {"character", kRangeCharacter}};
  auto named = names.find(arg);
  // Known names are tried before numbers, so a name in the table is replaced by its constant and
  // everything else must be a number.
  if (named != names.end()) return named->second;
  try {
    size_t used = 0;
    // Base 0 accepts C notation: 0x80 is 128 and 010 is 8.
    long value = std::stol(arg, &used, 0);
    // Trailing characters as in 12ab are refused, and the range spans signed and unsigned 16-bit
    // values. The exception is caught just below together with those of stol, so all bad arguments
    // give the same message with the line.
    if (used != arg.size() || value < -32768 || value > 65535) throw std::invalid_argument(arg);
    return static_cast<int32_t>(value);
  } catch (const std::exception&) {
    fail_at(line, "action argument '" + arg + "' is neither a number nor a known name");
  }
}

// Checks the name and the number of arguments against a table, converts the arguments, and then
// brings the operands to one form per kind. Different spellings of the same action thereby become
// equal, and lowering can give them one number.
Action action_from_source(const SourceToken& t) {
  struct Shape {
    uint16_t kind;
    size_t min_args;
    size_t max_args;
  };
  static const std::map<std::string, Shape> shapes = {{"effect", {kActionEffectSyntax, 1, 2}},
                                                      {"program", {kActionProgramStatement, 0, 0}},
                                                      {"open", {kActionOpenStatement, 1, 1}},
                                                      {"close", {kActionCloseStatement, 0, 0}},
                                                      {"flag", {kActionSetFlag, 1, 2}},
                                                      {"value", {kActionValue, 2, 2}},
                                                      {"into_proc", {kActionIntoFirstRecord, 0, 0}},
                                                      {"list", {kActionList, 2, 2}},
                                                      {"end_list", {kActionEndList, 0, 0}},
                                                      {"append", {kActionAppendConstant, 2, 2}},
                                                      {"append_count", {kActionAppendCount, 2, 2}},
                                                      {"append_position", {kActionAppendPosition, 2, 2}},
                                                      {"effects_into", {kActionEffectListSlot, 1, 1}},
                                                      {"label", {kActionStatementLabel, 1, 1}},
                                                      {"range_to", {kActionRangeTo, 0, 0}},
                                                      {"range_by", {kActionRangeBy, 0, 0}},
                                                      {"range_expand", {kActionRangeExpand, 0, 0}},
                                                      {"dataset", {kActionDataSet, 2, 2}},
                                                      {"dataset_at_end", {kActionDataSetAtEnd, 2, 2}},
                                                      {"bounds", {kActionBounds, 1, 2}},
                                                      {"negate", {kActionNegate, 0, 0}},
                                                      {"code", {kActionListCode, 1, 1}},
                                                      {"constant", {kActionConstant, 2, 2}},
                                                      {"prefix", {kActionVariablePrefix, 0, 0}},
                                                      {"variable_range", {kActionVariableRange, 1, 1}}};
  auto shape = shapes.find(t.text);
  if (shape == shapes.end()) fail_at(t.line, "unknown action @" + t.text);
  if (t.args.size() < shape->second.min_args || t.args.size() > shape->second.max_args)
    fail_at(t.line, "wrong number of arguments for @" + t.text);
  Action a{shape->second.kind, {}};
  for (const std::string& arg : t.args) a.operands.push_back(action_argument(arg, t.line));
  if (a.kind == kActionSetFlag && a.operands.size() == 2) {
    // @flag(byte, bit value) names flag bit byte * 8 + (7 - log2(bit value)).
    int byte = a.operands[0], value = a.operands[1], shift = 0;
    while (shift < 8 && (0x80 >> shift) != value) ++shift;
    // For @flag(1, 0x20) the shift stops at 2 and the bit number is 1 * 8 + 2 = 10, the same as
    // @flag(10). A value of 0 or with two bits, such as 0x30, matches no shift and ends at 8. Byte
    // 14 with value 1 gives 119, the highest bit allowed.
    if (shift == 8 || byte < 0 || byte > 14) fail_at(t.line, "@flag needs a flag byte 0 to 14 and one bit");
    a.operands = {byte * 8 + shift};
  }
  // Needed for the form with one argument, which gives the bit number directly and skips the check
  // above.
  if (a.kind == kActionSetFlag && (a.operands[0] < 0 || a.operands[0] > 119))
    fail_at(t.line, "flag bit outside 0 to 119");
  // Optional operands are filled with 0 so that the action has a fixed operand count: two here,
  // and ten for the data set actions, whose source form gives the first two.
  if (a.kind == kActionEffectSyntax && a.operands.size() == 1) a.operands.push_back(0);
  if (a.kind == kActionDataSet || a.kind == kActionDataSetAtEnd) a.operands.resize(10, 0);
  return a;
}

// Recursive descent over the token list, one token of lookahead. It keeps references to the two
// symbol maps, so they must outlive the parser.
class SourceParser {
 public:
  SourceParser(std::vector<SourceToken> tokens, const std::map<std::string, int>& terminals,
               const std::map<std::string, int>& classes)
      : t_(std::move(tokens)), terminals_(terminals), classes_(classes) {}

  std::vector<Rule> rules() {
    std::vector<Rule> out;
    while (peek().kind != SourceToken::Kind::kEnd) {
      const SourceToken& name = next();
      // The case of the first letter tells the two sorts of bare word apart: lower case names a
      // rule, upper case a terminal class.
      if (name.kind != SourceToken::Kind::kWord || !std::islower(static_cast<unsigned char>(name.text[0])))
        fail_at(name.line, "a rule must start with a lower-case name");
      expect(":");
      // alternatives stops in front of the closer without taking it, which leaves the semicolon
      // for the expect that follows.
      Rule r{name.text, alternatives(";"), name.line};
      expect(";");
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  const SourceToken& peek() const { return t_[pos_]; }
  // The position stays on the last token, so reading past the end returns kEnd again and cannot
  // leave the list.
  const SourceToken& next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool at(const char* punct) const {
    return peek().kind == SourceToken::Kind::kPunct && peek().text == punct;
  }
  void expect(const char* punct) {
    if (!at(punct)) fail_at(peek().line, std::string("expected '") + punct + "'");
    next();
  }

  int terminal(const std::string& text, int line) const {
    auto it = terminals_.find(text);
    if (it == terminals_.end()) fail_at(line, "\"" + text + "\" is not in the vocabulary");
    return it->second;
  }

  // Reads one or more sequences separated by bars, up to the given closer. An alternative with
  // nothing in it is valid and gives an empty sequence.
  Alternatives alternatives(const char* closer) {
    Alternatives alts;
    alts.push_back(sequence(closer));
    while (at("|")) {
      next();
      alts.push_back(sequence(closer));
    }
    return alts;
  }

  Sequence sequence(const char* closer) {
    Sequence seq;
    // A closer of another kind does not stop the loop: a ] inside ( ) reaches the punctuation case
    // and is reported there. The end of the source is reported too, so the loop cannot run on.
    while (!at(closer) && !at("|")) {
      const SourceToken& tok = next();
      Element e{};
      e.line = tok.line;
      switch (tok.kind) {
        case SourceToken::Kind::kQuoted:
          e.kind = Element::Kind::kTerminal;
          e.symbol = terminal(tok.text, tok.line);
          break;
        case SourceToken::Kind::kWord:
          if (std::isupper(static_cast<unsigned char>(tok.text[0]))) {
            e.kind = Element::Kind::kTerminal;
            e.symbol = terminal_class(tok.text, tok.line);
          } else {
            e.kind = Element::Kind::kNonterminal;
            e.name = tok.text;
          }
          break;
        case SourceToken::Kind::kAction:
          e.kind = Element::Kind::kAction;
          e.action = action_from_source(tok);
          break;
        case SourceToken::Kind::kEmpty:
          // Continues the while loop and adds no element, so an alternative written %empty equals
          // one left blank.
          continue;
        case SourceToken::Kind::kPunct:
          if (tok.text == "{") {
            e.kind = Element::Kind::kSpellings;
            // Spellings are listed without bars and may mix quoted terminals with class names. The
            // loop ends at the first other token, which must be the closing brace.
            while (peek().kind == SourceToken::Kind::kQuoted || peek().kind == SourceToken::Kind::kWord) {
              const SourceToken& s = next();
              e.spellings.push_back(s.kind == SourceToken::Kind::kQuoted ? terminal(s.text, s.line)
                                                                         : terminal_class(s.text, s.line));
            }
            expect("}");
            if (e.spellings.empty()) fail_at(tok.line, "an empty spelling set");
          } else if (tok.text == "[") {
            e.kind = Element::Kind::kOptional;
            e.inner = std::make_shared<Alternatives>(alternatives("]"));
            expect("]");
          } else if (tok.text == "(") {
            e.inner = std::make_shared<Alternatives>(alternatives(")"));
            expect(")");
            e.kind = Element::Kind::kGroup;
            // A star has meaning only right behind a closing parenthesis. A single item to be
            // repeated needs parentheses, as a star elsewhere is an unexpected character.
            if (at("*")) {
              next();
              e.kind = Element::Kind::kRepeat;
            }
          } else {
            fail_at(tok.line, "unexpected '" + tok.text + "'");
          }
          break;
        case SourceToken::Kind::kEnd:
          fail_at(tok.line, "the source ends inside a rule");
      }
      seq.push_back(std::move(e));
    }
    return seq;
  }

  int terminal_class(const std::string& word, int line) const {
    // Class names are the first symbols of the vocabulary; a keyword of the
    // same text (such as "MISSING") is written quoted.
    auto it = classes_.find(word);
    if (it == classes_.end()) fail_at(line, word + " is not a terminal class");
    return it->second;
  }

  std::vector<SourceToken> t_;
  size_t pos_ = 0;
  const std::map<std::string, int>& terminals_;
  const std::map<std::string, int>& classes_;
};

// ---- lowering: groups become nonterminals, spellings multiply alternatives ----

class Lowering {
 public:
  // Writes nonterminals and actions straight into the grammar, but holds productions back in
  // pending_, because nested groups finish before the alternative that contains them.
  explicit Lowering(Grammar& g) : g_(g) {}

  // All names are numbered before any body is lowered, so a rule may refer to one that comes
  // later. The first rule of the source gets number 0 and is thereby the start symbol.
  void declare(const std::vector<Rule>& rules) {
    for (const Rule& r : rules) {
      if (ids_.count(r.name)) fail_at(r.line, "rule " + r.name + " is defined twice");
      ids_[r.name] = add_nonterminal(r.name);
    }
  }

  void lower(const Rule& r) { add_alternatives(ids_.at(r.name), r.alternatives, r.name); }

  // Moves the collected productions out, so it belongs after the last call of lower and is meant
  // for a single call.
  std::vector<std::pair<int, Production>> take() { return std::move(pending_); }

 private:
  int add_nonterminal(const std::string& name) {
    g_.nonterminals.push_back(name);
    return static_cast<int>(g_.nonterminals.size()) - 1;
  }

  // Groups are numbered within their rule, nested ones included: the first two in a rule named
  // model are model.1 and model.2.
  int group_nonterminal(const std::string& rule_name) {
    return add_nonterminal(rule_name + "." + std::to_string(++group_counts_[rule_name]));
  }

  // One nonterminal per set of spellings, shared by every use of the set:
  // an alternative per spelling, so that the set stays one choice.
  int spelling_nonterminal(const Element& e) {
    // The key is the list in written order, so the same spellings in another order make a second
    // nonterminal.
    auto it = spelling_sets_.find(e.spellings);
    if (it != spelling_sets_.end()) return it->second;
    std::string name = "{";
    for (int symbol : e.spellings) name += (name.size() > 1 ? " " : "") + g_.terminals[symbol - 1];
    int n = add_nonterminal(name + "}");
    spelling_sets_[e.spellings] = n;
    for (int symbol : e.spellings)
      pending_.push_back({n, Production{n, {{Item::Kind::kTerminal, symbol}}, e.line}});
    return n;
  }

  // Equal actions, by kind and operands, share one number. The size is read after the append, so
  // numbers start at 1 and action a sits at index a - 1.
  int action_number(const Action& a) {
    auto it = action_numbers_.find(a);
    if (it != action_numbers_.end()) return it->second;
    g_.actions.push_back(a);
    int number = static_cast<int>(g_.actions.size());
    action_numbers_[a] = number;
    return number;
  }

  void add_alternatives(int lhs, const Alternatives& alts, const std::string& rule_name) {
    for (const Sequence& seq : alts) {
      std::vector<Item> items;
      // An empty alternative has no element to take a line from and records 0.
      int line = seq.empty() ? 0 : seq.front().line;
      for (const Element& e : seq) append_element(e, rule_name, items);
      pending_.push_back({lhs, Production{lhs, std::move(items), line}});
    }
  }

  void append_element(const Element& e, const std::string& rule_name, std::vector<Item>& items) {
    auto append_all = [&](Item item) { items.push_back(item); };
    switch (e.kind) {
      case Element::Kind::kTerminal:
        append_all({Item::Kind::kTerminal, e.symbol});
        break;
      case Element::Kind::kNonterminal: {
        auto it = ids_.find(e.name);
        if (it == ids_.end()) fail_at(e.line, "no rule named " + e.name);
        append_all({Item::Kind::kNonterminal, it->second});
        break;
      }
      case Element::Kind::kAction:
        append_all({Item::Kind::kAction, action_number(e.action)});
        break;
      case Element::Kind::kSpellings:
        append_all({Item::Kind::kNonterminal, spelling_nonterminal(e)});
        break;
      case Element::Kind::kOptional:
      case Element::Kind::kGroup: {
        int n = group_nonterminal(rule_name);
        // A copy is extended, since the shared original must stay as parsed.
        Alternatives alts = *e.inner;
        // Leaving the group out is expressed as one more alternative, placed last and empty.
        if (e.kind == Element::Kind::kOptional) alts.push_back({});
        add_alternatives(n, alts, rule_name);
        append_all({Item::Kind::kNonterminal, n});
        break;
      }
      case Element::Kind::kRepeat: {
        // x* becomes  n : x n | ;
        int n = group_nonterminal(rule_name);
        Alternatives alts = *e.inner;
        Element self{};
        self.kind = Element::Kind::kNonterminal;
        self.name = g_.nonterminals[n];
        // The new nonterminal must be known by name before its alternatives are lowered, because
        // the self reference is resolved through the same lookup as a rule name.
        ids_[self.name] = n;
        // Each alternative ends in the nonterminal itself: ( a | b )* becomes n : a n | b n | ;.
        // The empty alternative is added after this loop; with the self reference it would be n :
        // n and could not end the repetition.
        for (Sequence& s : alts) s.push_back(self);
        alts.push_back({});
        add_alternatives(n, alts, rule_name);
        append_all({Item::Kind::kNonterminal, n});
        break;
      }
    }
  }

  Grammar& g_;
  std::map<std::string, int> ids_;
  std::map<std::string, int> group_counts_;
  std::map<Action, int> action_numbers_;
  std::map<std::vector<int>, int> spelling_sets_;
  // Left side and production, in the order lowering produced them.
  std::vector<std::pair<int, Production>> pending_;
};

// Walks from nonterminal 0 through the productions with a work list. Marking on entry puts a
// nonterminal on the list once, so recursive rules do not loop. A rule that refers only to itself
// still counts as unused.
void check_reachable(const Grammar& g) {
  std::vector<bool> seen(g.nonterminals.size(), false);
  std::vector<int> work{0};
  seen[0] = true;
  while (!work.empty()) {
    int n = work.back();
    work.pop_back();
    for (const Production& p : g.productions)
      if (p.lhs == n)
        for (const Item& it : p.items)
          if (it.kind == Item::Kind::kNonterminal && !seen[it.index]) {
            seen[it.index] = true;
            work.push_back(it.index);
          }
  }
  // Source rules have lower numbers than the groups made from them, so an unused rule is named
  // before its own groups.
  for (size_t n = 0; n < seen.size(); ++n)
    if (!seen[n]) throw GrammarError("rule " + g.nonterminals[n] + " is never used");
}

}  // namespace

Grammar read_grammar(const std::string& source, const std::string& vocabulary) {
  Grammar g;
  std::map<std::string, int> terminals;
  std::map<std::string, int> classes;
  std::istringstream lines(vocabulary);
  std::string symbol;
  while (std::getline(lines, symbol)) {
    // Blank lines take no number. The remaining lines are numbered from 1, so their order in the
    // vocabulary fixes the symbol numbers.
    if (symbol.empty()) continue;
    g.terminals.push_back(symbol);
    int number = static_cast<int>(g.terminals.size());
    // The class "MISSING" and the keyword "MISSING" share a text: quoted
    // terminals name keywords and punctuation, bare words name classes.
    if (number <= kTerminalClassCount)
      classes[symbol] = number;
    else
      terminals[symbol] = number;
  }
  // The size is compared first, so back() is not reached for an empty vocabulary.
  if (g.terminals.size() != kGrammarTerminalCount || g.terminals.back() != "$$$")
    throw GrammarError("the vocabulary must list " + std::to_string(kGrammarTerminalCount) +
                       " symbols ending with \"$$$\"");

  std::vector<Rule> rules = SourceParser(tokenize_source(source), terminals, classes).rules();
  // Nonterminal 0 must exist from here on, as the reachability check starts there without looking.
  if (rules.empty()) throw GrammarError("the grammar source has no rules");
  Lowering lowering(g);
  lowering.declare(rules);
  for (const Rule& r : rules) lowering.lower(r);
  // Productions of one nonterminal stay together, in nonterminal order.
  std::vector<std::pair<int, Production>> pending = lowering.take();
  // The sort has to be stable so that the alternatives of a nonterminal keep their source order. A
  // group numbered 5 may have been collected before rule 0 that contains it, and moves behind it
  // here.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [lhs, p] : pending) g.productions.push_back(std::move(p));
  // Runs after the productions are in place, since the walk reads them from the grammar.
  check_reachable(g);
  return g;
}

}  // namespace grammar_generator
