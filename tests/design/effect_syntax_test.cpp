// MODEL and later statements read through the effect-syntax actions: the
// effect chain, each statement's own list, the step's variable lists, and
// the errors of the effect syntax.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect_syntax_harness.h"
#include "output/message_log.h"
#include "support/module_host.h"

namespace {

using Names = std::vector<std::string>;

std::vector<StandInVariable> stand_in_variables() {
  return {{"a"}, {"b"}, {"c"}, {"d", kVariableCharacter, 5}, {"x"}, {"y"}, {"s", kVariableCharacter, 6},
          {"x1"}, {"x2"}, {"x3"}, {"aaaaaaaaaa"}, {"bbbbbbbbbb"}, {"cccccccccc"},
          {"c1", kVariableCharacter, 4}, {"n1"}, {"n2"}, {"c2", kVariableCharacter, 4}};
}

class EffectSyntaxTest : public ModuleHostTest {
 protected:
  EffectSyntaxTest() : parser_(host_, stand_in_variables()) {}

  // A step with CLASS statement variables `classes` and a MODEL statement.
  StatementNode* model_step(const Names& classes, const std::string& effects, int32_t name_limit = 20) {
    parser_.start_step(name_limit);
    parser_.class_statement(classes);
    return parser_.model(effects);
  }

  int messages(int32_t catalogue, int32_t number) {
    return static_cast<int>(host_.messages().find(catalogue, number).size());
  }

  EffectSyntaxHarness parser_;
};

TEST_F(EffectSyntaxTest, AValuedNameLongerInBytesThanInCharactersFitsItsBuffer) {
  // Bytes that only continue a character count as no character, so these
  // values pass the name limit and the name is still 136 bytes long.
  const std::string value(16, '\x80');
  std::string effects = "a(";
  std::string name = "a(";
  for (const char* member : {"b", "c", "d", "x", "y", "s", "x1"}) {
    effects += std::string(member) + "='" + value + "' ";
    name += std::string(member) + "=" + value + " ";
  }
  effects.back() = ')';
  name.back() = ')';
  model_step({"a", "b", "c", "d", "x", "y", "s", "x1"}, effects, 32);
  EXPECT_EQ(parser_.parse_code(), 0);
  EXPECT_EQ(parser_.chain_names(), (Names{name}));
}

struct ChainCase {
  const char* effects;
  Names classes;
  Names chain;
};

TEST_F(EffectSyntaxTest, ModelEffectsBecomeTheChainInOrderOfFirstAppearance) {
  const ChainCase cases[] = {
      {"a b a*b", {"a", "b"}, {"a", "b", "a*b"}},
      {"b*a x*a", {"a", "b"}, {"a*b", "x*a"}},  // members are held sorted: continuous first
      {"x|x", {}, {"x", "x*x"}},                // a continuous square
      {"a|a", {"a"}, {"a"}},                    // a CLASS variable crossed with itself is itself
      {"a|b|c", {"a", "b", "c"}, {"a", "b", "a*b", "c", "a*c", "b*c", "a*b*c"}},
      {"a|b|c@2", {"a", "b", "c"}, {"a", "b", "a*b", "c", "a*c", "b*c"}},
      {"a(b=1)|c(b=2)", {"a", "b", "c"}, {"a(b=1)", "c(b=2)"}},  // b cannot take two values
      {"a(b)|b", {"a", "b"}, {"a(b)", "b"}},                      // b cannot be crossed and nested
      {"a(b c) d(a='u v')", {"a", "b", "c", "d"}, {"a(b*c)", "d(a=u v)"}},
      {"aaaaaaaaaa*bbbbbbbbbb*cccccccccc", {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}, {"aaaaaa*bbbbbb*cccccc"}},
      {"x1-x3", {}, {"x1", "x2", "x3"}},
      {"c1-numeric-c2", {}, {"n1", "n2"}},
      {"x1--x3 a--c", {"a"}, {"x1", "x2", "x3", "a", "b", "c"}},
      {"x:", {}, {"x", "x1", "x2", "x3"}},
      {"zz y zz*y", {}, {"zz", "y", "zz*y"}},  // a name outside the data set becomes an extra name
      {"z1-z3", {}, {"z1", "z2", "z3"}},       // expanded as names when the endpoints are no variables
      {"a@2", {"a"}, {"a"}},                   // a degree bound without an operator is only noted
      // Values are never shortened: a name that cannot fit is replaced.
      {"a(b='xxxxxxxxxxxxxxxx' c='yyyyyyyyyyyyyyyy')", {"a", "b", "c"}, {"LONGNAME EFFECT"}},
  };
  for (const ChainCase& c : cases) {
    StatementNode* model = model_step(c.classes, c.effects);
    EXPECT_EQ(parser_.parse_code(), 0) << c.effects;
    EXPECT_EQ(parser_.chain_names(), c.chain) << c.effects;
    EXPECT_EQ(parser_.statement_effects(model, kSlotModelEffects), c.chain) << c.effects;
  }
  EXPECT_EQ(messages(174, 16), 1);
  EXPECT_EQ(messages(174, 10), 1);
}

// "v1|v2|...|vk" of names outside the data set (continuous extra names).
std::string bar_of(int k) {
  std::string bar;
  for (int i = 1; i <= k; ++i) bar += (i > 1 ? "|v" : "v") + std::to_string(i);
  return bar;
}

// A bar of k factors makes up to 2^k - 1 effects, too many to compare
// pairwise: 14 factors expand at once into 16,383 effects, each once in the
// chain and in the statement's list, an effect met before the bar among
// them; past 23,169 effects (16 factors, with or without @0) the expression
// is refused.
TEST_F(EffectSyntaxTest, LargeBarExpressionsExpandByKeyOrAreRefused) {
  StatementNode* model = nullptr;
  EXPECT_EQ(run_step([&] { model = model_step({}, "v3*v1 " + bar_of(14)); }), 0);
  EXPECT_EQ(parser_.parse_code(), 0);
  const Names chain = parser_.chain_names();
  ASSERT_EQ(chain.size(), 16383u);
  EXPECT_EQ(chain[0], "v3*v1");  // extra names sort by their codes, the first met first
  EXPECT_EQ(chain[1], "v1");
  EXPECT_EQ(parser_.statement_effects(model, kSlotModelEffects), chain);
  for (const char* bound : {"", "@0"}) {
    const int before = messages(174, 21);
    EXPECT_EQ(run_step([&] { model_step({}, bar_of(16) + bound); }), 1012) << bound;
    EXPECT_EQ(messages(174, 21), before + 1) << bound;
  }
  EXPECT_EQ(std::get<int32_t>(host_.messages().find(174, 21)[0].arguments[0]), 23169);
}

TEST_F(EffectSyntaxTest, VariableListsKeepFirstUseAndForgetUnusedRangeEndpoints) {
  model_step({"a"}, "c1-numeric-c2 x*a y");
  EXPECT_EQ(parser_.list_variables(kSlotContinuousList), (Names{"n1", "n2", "x", "y"}));
  EXPECT_EQ(parser_.list_variables(kSlotClassList), (Names{"a"}));
  model_step({}, "zz q zz");
  ASSERT_EQ(parser_.state()->extra_name_count, 2);
  EXPECT_STREQ(parser_.state()->extra_names[0], "zz");
  EXPECT_EQ(parser_.state()->chain_head->continuous.codes[0], extra_name_code(0));
}

struct ErrorCase {
  const char* effects;
  int32_t message;
  int32_t code;
};

TEST_F(EffectSyntaxTest, ErrorsOfTheEffectSyntax) {
  const ErrorCase cases[] = {
      {"a(x)", 1, 2000},          // a continuous variable nested
      {"x s", 8, 2000},           // a character variable as a continuous effect
      {"a(b=1 b=2)", 9, 2000},    // one nested variable, two values
      {"a*x:", 93, 2000},         // a prefix list after a star
      {"a|x:", 93, 2000},         // a prefix list after a bar
      {"a(zz)", 31, 2000},        // a nested name that is no variable
  };
  for (const ErrorCase& c : cases) {
    int before = messages(174, c.message);
    model_step({"a", "b"}, c.effects);
    EXPECT_EQ(parser_.parse_code(), c.code) << c.effects;
    EXPECT_EQ(messages(174, c.message), before + 1) << c.effects;
  }
}

TEST_F(EffectSyntaxTest, AFailedCharacterCheckCutsTheContinuousListBack) {
  model_step({}, "x s*y");
  EXPECT_EQ(parser_.parse_code(), 2000);
  EXPECT_EQ(parser_.list_variables(kSlotContinuousList), (Names{}));
  // After a failure every later action does nothing.
  parser_.statement("TEST", "c", kAddNewEffects);
  EXPECT_EQ(parser_.chain_names(), (Names{"x", "s*y"}));
}

TEST_F(EffectSyntaxTest, ARangeMixedWithBarsIsRefused) {
  // x1-x3 | a, as a grammar that counts both operators would hand it over.
  model_step({"a"}, "");
  for (const char* name : {"x1", "x3", "a"}) {
    if (name[1] != '1') parser_.action(kSyntaxOperator, name[0] == 'a' ? kOperatorBar : kOperatorNumberedRange);
    parser_.action(kSyntaxStartTerm);
    parser_.action(kSyntaxMemberVariable, 0, name);
    parser_.action(kSyntaxEndFactor);
  }
  parser_.action(kSyntaxEndExpression);
  EXPECT_EQ(parser_.parse_code(), 2000);
  EXPECT_EQ(messages(174, 4), 1);
  EXPECT_EQ(parser_.chain_names(), (Names{}));
}

TEST_F(EffectSyntaxTest, RepeatsStayOnlyInTheListsOfStatementsThatCompareEffects) {
  StatementNode* model = model_step({"a", "b"}, "a b a");
  StatementNode* contrast = parser_.statement("CONTRAST", "a a b", kAddKnownEffects);
  StatementNode* random = parser_.statement("RANDOM", "b b", kAddKnownEffects);
  EXPECT_EQ(parser_.parse_code(), 0);
  EXPECT_EQ(parser_.chain_names(), (Names{"a", "b"}));
  EXPECT_EQ(parser_.statement_effects(model, kSlotModelEffects), (Names{"a", "b"}));
  EXPECT_EQ(parser_.statement_effects(contrast, 1), (Names{"a", "a", "b"}));
  EXPECT_EQ(parser_.statement_effects(random, 1), (Names{"b"}));
  // An effect outside the model is refused where only model effects may stand.
  parser_.statement("TEST", "a*b", kAddKnownEffects);
  EXPECT_EQ(parser_.parse_code(), 2000);
  EXPECT_EQ(messages(174, 2), 1);
}

TEST_F(EffectSyntaxTest, IndexedModeFindsTheSameEffectsAndDropsRepeatsEverywhere) {
  // Switched on once effects exist: those are found through the index too.
  // The index pools live for the step that parses.
  StatementNode* more = nullptr;
  StatementNode* contrast = nullptr;
  run_step([&] {
    model_step({"a", "b", "c"}, "b a");
    parser_.action(kSyntaxIndexedOn);
    more = parser_.statement("MODEL", "a|b|c a x1-x3 b*a", kAddNewEffects, kSlotModelEffects);
    contrast = parser_.statement("CONTRAST", "a a c", kAddKnownEffects);
  });
  EXPECT_EQ(parser_.parse_code(), 0);
  EXPECT_EQ(parser_.chain_names(), (Names{"b", "a", "a*b", "c", "a*c", "b*c", "a*b*c", "x1", "x2", "x3"}));
  EXPECT_EQ(parser_.statement_effects(more, kSlotModelEffects),
            (Names{"a", "b", "a*b", "c", "a*c", "b*c", "a*b*c", "x1", "x2", "x3"}));
  EXPECT_EQ(parser_.statement_effects(contrast, 1), (Names{"a", "c"}));

}

TEST_F(EffectSyntaxTest, StatementOrderAndEffectNames) {
  // EFFECT and CLASS statements come before the model's effects.
  model_step({"a"}, "a");
  parser_.effect_statement("e");
  EXPECT_EQ(parser_.parse_code(), 2000);
  model_step({"a"}, "a");
  parser_.class_statement({"b"});
  EXPECT_EQ(parser_.parse_code(), 2000);
  EXPECT_EQ(messages(174, 5), 2);

  // EFFECT names are checked when the effect syntax starts.
  parser_.start_step();
  parser_.effect_statement("x");
  parser_.model("a");
  EXPECT_EQ(messages(174, 30), 1);
  parser_.start_step();
  parser_.effect_statement("sp");
  parser_.effect_statement("SP");
  parser_.model("a");
  EXPECT_EQ(messages(174, 22), 1);
  parser_.start_step();
  parser_.effect_statement("sp");
  parser_.class_statement({"a"});
  parser_.model("a");
  EXPECT_EQ(parser_.parse_code(), 0);
  ASSERT_EQ(parser_.state()->effect_name_count, 1);
  EXPECT_STREQ(parser_.state()->effect_names[0], "sp");
}

TEST_F(EffectSyntaxTest, WithoutAnInputDataSetOnlyNumberedRangesExpand) {
  parser_.start_step(20, false);
  parser_.model("x1-x3");
  EXPECT_EQ(parser_.parse_code(), 0);
  EXPECT_EQ(parser_.chain_names(), (Names{"x1", "x2", "x3"}));
  EXPECT_EQ(parser_.state()->extra_name_count, 3);
  parser_.start_step(20, false);
  parser_.model("x:");
  EXPECT_EQ(parser_.parse_code(), 1012);
  EXPECT_EQ(messages(174, 94), 1);
}

}  // namespace
