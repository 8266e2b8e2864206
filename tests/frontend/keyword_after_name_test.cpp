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

using ::testing::HasSubstr;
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

// Where a statement under test stands in its step: after the text before
// it and before the text after it.
struct Placement {
  const char* before;
  const char* after;
};

// The places tried, in order: the first at which the statement with none of
// its options is parsed and the step goes on is where its options are read.
// The PROC statement stands alone, without a data set (which ends the step
// only once it is parsed); CLASS comes before MODEL, ASSESS and the
// post-fitting statements after it.
constexpr Placement kPlacements[] = {{"TOLMA DATA=lung;", ""},
                                     {"TOLMA DATA=lung; MODEL time*status(0) = age;", ""},
                                     {"TOLMA DATA=lung;", " MODEL time*status(0) = age;"},
                                     {"", ""}};

// How describe_slot begins the text of a slot that holds a data set.
const std::string kDataSetSlot = std::to_string(int{kSlotDataSet}) + '/';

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

// What a parsed step holds: its completion code, each statement's flag
// bytes and a text for each of its slots (empty when absent), and the
// effect-syntax actions handed over, in an order of their own.
struct Reading {
  bool syntax_error = false;
  int32_t code = 0;
  std::vector<std::vector<uint8_t>> flags;
  std::vector<std::vector<std::string>> slots;
  std::multiset<std::string> effect_actions;
};

class KeywordAfterNameTest : public StatementParseTest {
 protected:
  Reading read(const std::string& statement) {
    Reading r;
    r.code = parse(join({placement_.before, statement, placement_.after}));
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

  // Places the list's statement (kPlacements) and answers what the step
  // holds with none of the list's options.
  Reading place(const GrammarOptionList& list) {
    Reading neither;
    for (const Placement& p : kPlacements) {
      placement_ = p;
      neither = read(join({list.before, list.after}));
      if (!neither.syntax_error && neither.code < kCodeStepEndsNow) break;
    }
    return neither;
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

  // A list with a name=value pair of its own, and what the step holds with
  // no option in the list and with the pair alone.
  struct ListWithPair {
    const GrammarOptionList& list;
    std::string pair;
    Reading neither;
    Reading pair_alone;
  };

  ListWithPair with_pair(const GrammarOptionList& list, const std::string& pair, const Reading& neither) {
    return {list, pair, neither, read(join({list.before, pair, list.after}))};
  }

  // `option` after the pair does what it does alone, and the pair keeps
  // what it holds alone: the step fails as it does with the option alone,
  // or it holds the flags of both, each slot as the one that sets it leaves
  // it (a slot that both set is not compared), and the effect-syntax
  // actions of both. Returns the reading of the option alone.
  // Whether the option alone and the pair alone name a data set for one
  // slot, which neither fills without them.
  static bool repeats_data_set(const ListWithPair& l, const Reading& alone) {
    const auto data_set = [](const std::string& slot) { return slot.rfind(kDataSetSlot, 0) == 0; };
    if (alone.slots.size() != l.pair_alone.slots.size() || alone.slots.size() != l.neither.slots.size()) return false;
    for (size_t s = 0; s < alone.slots.size(); ++s)
      for (size_t k = 0; k < alone.slots[s].size(); ++k)
        if (data_set(alone.slots[s][k]) && data_set(l.pair_alone.slots[s][k]) && !data_set(l.neither.slots[s][k]))
          return true;
    return false;
  }

  Reading expect_read_as_alone(const ListWithPair& l, const std::string& option) {
    const std::string behind = join({l.list.before, l.pair, option, l.list.after});
    const Reading alone = read(join({l.list.before, option, l.list.after}));
    const Reading got = read(behind);
    if (repeats_data_set(l, alone)) {
      // A data-set option names one data set: the option after a pair that
      // set its slot is read as itself and refused as given twice.
      EXPECT_THAT(log_text(), HasSubstr("is given more than once")) << behind;
      return alone;
    }
    EXPECT_EQ(got.syntax_error, alone.syntax_error) << behind << "\n" << log_text();
    if (got.syntax_error || alone.syntax_error) return alone;
    EXPECT_EQ(got.code, alone.code) << behind << "\n" << log_text();
    EXPECT_EQ(got.slots.size(), alone.slots.size()) << behind;
    if (got.slots.size() != alone.slots.size()) return alone;
    for (size_t s = 0; s < got.slots.size(); ++s) {
      for (size_t b = 0; b < got.flags[s].size(); ++b)
        EXPECT_EQ(got.flags[s][b], l.pair_alone.flags[s][b] | alone.flags[s][b])
            << behind << ": statement " << s << ", flag byte " << b;
      for (size_t k = 0; k < got.slots[s].size(); ++k) {
        const bool option_sets = alone.slots[s][k] != l.neither.slots[s][k];
        const bool pair_sets = l.pair_alone.slots[s][k] != l.neither.slots[s][k];
        if (option_sets && pair_sets) continue;
        EXPECT_EQ(got.slots[s][k], option_sets ? alone.slots[s][k] : l.pair_alone.slots[s][k])
            << behind << ": statement " << s << ", slot " << k;
      }
    }
    std::multiset<std::string> actions = l.pair_alone.effect_actions;
    actions.insert(alone.effect_actions.begin(), alone.effect_actions.end());
    for (const std::string& a : l.neither.effect_actions)
      if (auto at = actions.find(a); at != actions.end()) actions.erase(at);
    EXPECT_EQ(got.effect_actions, actions) << behind;
    return alone;
  }

 private:
  Placement placement_ = kPlacements[0];
};

// "BASELINE OUT=b SURVIVAL=s LOWER;" took LOWER for a second name of
// SURVIVAL= and dropped it; now LOWER is the keyword, which needs its "=".
// Each keyword is written whole (with the shortest text its option takes),
// which the statement must take, and alone.
TEST_F(KeywordAfterNameTest, EveryKeywordOfAnOptionListIsReadAsItselfAfterANameValue) {
  const std::vector<GrammarOptionList> lists = grammar_option_lists(
      source_file("/module/frontend/statements/statement_grammar.txt"), source_file("/module/frontend/statements/statement_vocabulary.txt"));
  std::set<std::string> covered;
  for (const GrammarOptionList& list : lists) {
    const Reading neither = place(list);
    ASSERT_FALSE(neither.syntax_error) << join({list.before, list.after}) << "\n" << log_text();
    const std::string pair = name_value_pair(list);
    if (pair.empty()) continue;
    covered.insert(list.before.substr(0, list.before.find(' ')));
    const ListWithPair l = with_pair(list, pair, neither);
    for (const GrammarOption& option : list.options)
      for (const std::string& keyword : option.keywords) {
        const std::string whole = join({keyword, option.rest});
        EXPECT_FALSE(expect_read_as_alone(l, whole).syntax_error) << join({list.before, whole, list.after});
        if (!option.rest.empty()) expect_read_as_alone(l, keyword);
      }
  }
  // The lists whose options take lists of names are among those read.
  EXPECT_THAT(covered, IsSupersetOf({"OUTPUT", "BASELINE", "EFFECT", "SLICE"}));
}

}  // namespace
