// No statement loses a word: a keyword of an option list, written after a
// name that another option of the list takes, is read as that keyword, just
// as it is where no name stands before it. The cases are the option lists
// of the grammar itself, read from its source, so that an option or a
// statement is covered as soon as the grammar has it.
#include <gmock/gmock.h>

#include <set>
#include <sstream>

#include "grammar_option_lists.h"
#include "statement_parse_fixture.h"
#include "support/text_file.h"

using ::testing::IsSupersetOf;

namespace {

std::string source_file(const std::string& path) { return read_text_file(std::string(TOLMA_SOURCE_DIR) + path); }

std::string join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// The step that holds one statement: a PROC statement that reads lung and
// a MODEL statement come before any other (the PROC statement's own options
// are read without a data set, which only ends the step once it is parsed).
std::string step_with(const std::string& statement) {
  if (statement.starts_with("TOLMA")) return statement;
  return "TOLMA DATA=lung;" + std::string(statement.starts_with("MODEL") ? "" : " MODEL time*status(0) = age;") +
         " " + statement;
}

std::string describe_slot(const OptionSlot& s) {
  std::ostringstream text;
  text << int{s.present} << '/' << int{s.kind} << ':';
  switch (s.present) {
    case kSlotValue:
      if (s.kind == kSlotKindText)
        text << slot_text(s);
      else
        text << s.value.number;
      break;
    case kSlotConstant: text << s.value.number; break;
    case kSlotList:
      for (int32_t v : slot_integers(s)) text << v << ',';
      for (double v : slot_numbers(s)) text << v << ',';
      for (const std::string& v : slot_texts(s)) text << v << ',';
      if (s.kind == kSlotKindPointers) text << s.value.list.count;
      break;
    default: break;  // a data set: its open mode, in the kind
  }
  return text.str();
}

// What a parsed step holds: each statement's flag bytes and a text for each
// of its slots (empty when absent), and the effect-syntax actions handed
// over, in an order of their own.
struct Reading {
  bool syntax_error = false;
  std::vector<std::vector<uint8_t>> flags;
  std::vector<std::vector<std::string>> slots;
  std::multiset<std::string> effect_actions;
};

class KeywordAfterNameTest : public StatementParseTest {
 protected:
  Reading read(const std::string& statement) {
    parse(step_with(statement));
    Reading r;
    r.syntax_error = record()->parse_error_count > 0;
    for (const StatementNode* s = record()->statements; s != nullptr; s = s->next) {
      r.flags.emplace_back(s->flags, s->flags + kStatementFlagBytes);
      r.slots.emplace_back();
      for (const OptionSlot& slot : s->options->slot) r.slots.back().push_back(describe_slot(slot));
    }
    for (const RecordedEffectAction& a : effect_actions_)
      r.effect_actions.insert(std::to_string(a.code) + ',' + std::to_string(a.argument) + ',' + a.token);
    return r;
  }

  // A name=value pair of the list: the first option that takes a name,
  // one that takes a list of names where the list has such an option (a
  // keyword after it could be read as one more name). Empty when no option
  // of the list takes a name.
  std::string name_value_pair(const GrammarOptionList& list) {
    std::string single;
    for (const GrammarOption& option : list.options) {
      const std::string pair = option.keywords.front() + " = age";
      if (!read(join({list.before, pair, "sex", list.after})).syntax_error) return pair;
      if (single.empty() && !read(join({list.before, pair, list.after})).syntax_error) single = pair;
    }
    return single;
  }

  // `option` after the pair does what it does alone, and the pair keeps
  // what it holds alone: the step fails as the option alone does, or it
  // holds the flags of both, each slot as the one that sets it leaves it
  // (a slot that both set is not compared), and the effect-syntax actions
  // of both.
  void expect_read_as_alone(const GrammarOptionList& list, const std::string& pair, const std::string& option) {
    const std::string behind = join({list.before, pair, option, list.after});
    const Reading neither = read(join({list.before, list.after}));
    const Reading pair_alone = read(join({list.before, pair, list.after}));
    const Reading option_alone = read(join({list.before, option, list.after}));
    const Reading got = read(behind);
    ASSERT_EQ(got.syntax_error, option_alone.syntax_error) << behind << "\n" << log_text();
    if (got.syntax_error) return;
    ASSERT_EQ(got.slots.size(), option_alone.slots.size()) << behind;
    for (size_t s = 0; s < got.slots.size(); ++s) {
      for (size_t b = 0; b < got.flags[s].size(); ++b)
        EXPECT_EQ(got.flags[s][b], pair_alone.flags[s][b] | option_alone.flags[s][b])
            << behind << ": statement " << s << ", flag byte " << b;
      for (size_t k = 0; k < got.slots[s].size(); ++k) {
        const bool option_sets = option_alone.slots[s][k] != neither.slots[s][k];
        const bool pair_sets = pair_alone.slots[s][k] != neither.slots[s][k];
        if (option_sets && pair_sets) continue;
        EXPECT_EQ(got.slots[s][k], option_sets ? option_alone.slots[s][k] : pair_alone.slots[s][k])
            << behind << ": statement " << s << ", slot " << k;
      }
    }
    std::multiset<std::string> actions = pair_alone.effect_actions;
    actions.insert(option_alone.effect_actions.begin(), option_alone.effect_actions.end());
    for (const std::string& a : neither.effect_actions) actions.erase(actions.find(a));
    EXPECT_EQ(got.effect_actions, actions) << behind;
  }
};

// "BASELINE OUT=b SURVIVAL=s LOWER;" took LOWER for a second name of
// SURVIVAL= and dropped it; now LOWER is the keyword, which needs its "=".
// Each keyword is written whole (with the shortest text its option takes)
// and alone.
TEST_F(KeywordAfterNameTest, EveryKeywordOfAnOptionListIsReadAsItselfAfterANameValue) {
  const std::vector<GrammarOptionList> lists = grammar_option_lists(
      source_file("/module/frontend/statement_grammar.txt"), source_file("/module/frontend/statement_vocabulary.txt"));
  std::set<std::string> covered;
  for (const GrammarOptionList& list : lists) {
    const std::string pair = name_value_pair(list);
    if (pair.empty()) continue;
    covered.insert(list.before.substr(0, list.before.find(' ')));
    for (const GrammarOption& option : list.options)
      for (const std::string& keyword : option.keywords) {
        const std::string whole = join({keyword, option.rest});
        EXPECT_FALSE(read(join({list.before, whole, list.after})).syntax_error)
            << join({list.before, whole, list.after}) << "\n" << log_text();
        expect_read_as_alone(list, pair, whole);
        if (!option.rest.empty()) expect_read_as_alone(list, pair, keyword);
      }
  }
  // The lists whose options take lists of names are among those read.
  EXPECT_THAT(covered, IsSupersetOf({"OUTPUT", "BASELINE", "EFFECT", "SLICE"}));
}

}  // namespace
