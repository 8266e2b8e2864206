// The design description of a parsed MODEL statement: variable records and
// their level-text widths and key offsets, the model effects with their
// members and names, the intercept, and the CLASS variables each effect
// depends on.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/description/build_effect_table.h"
#include "design/description/design_model.h"
#include "effect_syntax_harness.h"
#include "output/message_log.h"
#include "support/module_host.h"

namespace {

using Names = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// One parser, one design and one optional provider serve a whole test. A test may call build
// several times, and after each call it inspects design_ directly.
class DesignDescriptionTest : public ModuleHostTest {
 protected:
  // The four variables are the whole data set. Only a has a format and only b is character, which
  // is what the width expectations below depend on.
  DesignDescriptionTest()
      : parser_(host_, {{"a", kVariableNumeric, 8, 8}, {"b", kVariableCharacter, 5}, {"x"}, {"y"}}) {}

  // Parses CLASS a b and the MODEL effects, then builds the description.
  int32_t build(const std::string& effects, int32_t no_intercept = 0, int32_t width_setting = -1) {
    // Each build runs as a step of its own, so a test can parse several MODEL statements one after
    // the other.
    parser_.start_step();
    parser_.class_statement({"a", "b"});
    model_ = parser_.model(effects);
    // A fresh design keeps counts and pointers of an earlier build out of this one. The flags,
    // width setting and provider must therefore be set after this line.
    design_ = DesignModel{};
    design_.flags = kDesignFullRank | kDesignCreated;
    design_.level_width_setting = width_setting;
    design_.provider = provider_;
    // The builder's status leaves the step's body by reference. It is this value, not the result
    // of run_step, that the tests compare with 0.
    int32_t status = 0;
    run_step([&] {
      status = build_effect_table(&design_, parser_.input(), kSlotContinuousList, kSlotClassList, model_,
                                  kSlotModelEffects, no_intercept, 1);
    });
    return status;
  }

  Names effect_names() {
    Names names;
    for (int32_t i = 0; i < design_.effect_count; ++i) names.emplace_back(design_.effects[i].name);
    return names;
  }

  // A null array gives an empty list whatever the count, so an effect without members can be
  // compared like the others.
  static Ints list(const int32_t* items, int32_t count) {
    return items == nullptr ? Ints{} : Ints(items, items + count);
  }

  EffectSyntaxHarness parser_;
  StatementNode* model_ = nullptr;
  DesignModel design_{};
  // build copies this into the design, so a test has to set it before building. It is not owned
  // and must outlive the build.
  VariableProvider* provider_ = nullptr;
};

// Member lists hold indexes, not names: x is continuous variable 0, while a and b are CLASS
// variables 0 and 1. The intercept takes effect 0, which puts a*b at 3, b(a) at 4 and x*a at 5.
TEST_F(DesignDescriptionTest, EffectsMembersAndDependentClassesOfAModel) {
  ASSERT_EQ(build("x a a*b b(a) x*a"), 0);
  EXPECT_EQ(effect_names(), (Names{"Intercept", "x", "a", "a*b", "b(a)", "x*a"}));
  EXPECT_EQ(design_.flags & (kDesignFullRank | kDesignNoIntercept), kDesignFullRank);
  // The data set also has y, but no effect uses it, so it gets no continuous record.
  ASSERT_EQ(design_.continuous_count, 1);
  ASSERT_EQ(design_.class_count, 2);

  const ModelEffect& intercept = design_.effects[0];
  EXPECT_EQ(intercept.continuous_count + intercept.class_count + intercept.constructed_count, 0);
  const ModelEffect& ab = design_.effects[3];
  EXPECT_EQ(ab.crossed_count, 2);
  EXPECT_EQ(ab.nested_count, 0);
  EXPECT_EQ(list(ab.dependents, ab.dependent_count), (Ints{0, 1}));
  const ModelEffect& b_in_a = design_.effects[4];
  EXPECT_EQ(list(b_in_a.crossed, b_in_a.crossed_count), (Ints{1}));
  EXPECT_EQ(list(b_in_a.nested, b_in_a.nested_count), (Ints{0}));
  // Dependents list the crossed members first and the nested ones after them, so b(a) gives b,
  // then a: 1, 0.
  EXPECT_EQ(list(b_in_a.dependents, b_in_a.dependent_count), (Ints{1, 0}));
  const ModelEffect& xa = design_.effects[5];
  EXPECT_EQ(list(xa.continuous, xa.continuous_count), (Ints{0}));
  // The two zeros of x*a index different tables: continuous variable 0 is x, CLASS variable 0 is
  // a.
  EXPECT_EQ(list(xa.crossed, xa.crossed_count), (Ints{0}));
  for (int32_t i = 0; i < design_.effect_count; ++i) EXPECT_EQ(design_.effects[i].owner, &design_);
  EXPECT_NE(design_.effect_work, nullptr);

  // Every CLASS record takes the design's defaults, its order still unset.
  for (int32_t j = 0; j < 2; ++j) {
    const ClassVariable& c = design_.classes[j];
    EXPECT_EQ(c.order, kOrderUnset);
    EXPECT_EQ(c.reference, kReferenceLast);
    EXPECT_EQ(c.param, kParamEffect);
    EXPECT_EQ(c.name_prefix_length, -1);
    EXPECT_EQ(c.label_prefix_length, -1);
    // Variable numbers start at 1 in data set order, whereas the CLASS index starts at 0.
    EXPECT_EQ(c.variable->number, j + 1);
  }
  EXPECT_EQ(design_.defaults.order, kOrderFormatted);
}

TEST_F(DesignDescriptionTest, LevelTextWidthsAndTheConcatenatedKey) {
  // Own widths: a formatted numeric variable its format width, a character
  // variable its length, an unformatted numeric variable 12.
  ASSERT_EQ(build("a b"), 0);
  EXPECT_EQ(design_.classes[0].level_width, 8);
  EXPECT_EQ(design_.classes[1].level_width, 5);
  // The key joins the level texts without gaps: a takes bytes 0 to 7, b starts at 8, and 8 + 5
  // gives the length 13.
  EXPECT_EQ(design_.classes[1].key_offset, 8);
  EXPECT_EQ(design_.level_key_length, 13);
  EXPECT_EQ(design_.widest_level, 8);
  // A width setting of 0 gives each CLASS variable 16 characters, hence 32 for two. A positive
  // setting is itself the width, so with 7 the second variable starts at 7.
  ASSERT_EQ(build("a b", 0, 0), 0);
  EXPECT_EQ(design_.classes[0].level_width, 16);
  EXPECT_EQ(design_.level_key_length, 32);
  ASSERT_EQ(build("a b", 0, 7), 0);
  EXPECT_EQ(design_.classes[1].key_offset, 7);
}

TEST_F(DesignDescriptionTest, WithoutInterceptAndWithoutEffects) {
  ASSERT_EQ(build("x a", 1), 0);
  EXPECT_EQ(effect_names(), (Names{"x", "a"}));
  EXPECT_NE(design_.flags & kDesignNoIntercept, 0);
  // An empty effect list without an intercept is no error: the build succeeds with no effects.
  ASSERT_EQ(build("", 1), 0);
  EXPECT_EQ(design_.effect_count, 0);
}

// The parser supplies a list with one effect, whose node is then swapped for a handmade one. As
// no_intercept is 1, the resulting intercept can come from that node alone.
TEST_F(DesignDescriptionTest, AnEffectNamedInterceptBecomesTheIntercept) {
  parser_.start_step();
  model_ = parser_.model("x");
  // A member-less node named as the user wrote it.
  char name[] = "INTERCEPT  ";
  EffectNode bare{};
  bare.name = name;
  // The length counts the two trailing blanks, so the match has to ignore them as well as the
  // case.
  bare.name_length = static_cast<uint32_t>(std::strlen(name));
  OptionSlot& effects = model_->options->slot[kSlotModelEffects];
  static_cast<EffectNode**>(effects.pointer)[0] = &bare;
  int32_t status = 0;
  run_step([&] {
    status = build_effect_table(&design_, parser_.input(), kSlotContinuousList, kSlotClassList, model_,
                                kSlotModelEffects, 1, 1);
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(effect_names(), (Names{"Intercept"}));
}

// The variables that programming statements define reach the model through
// the front end's provider: the k-th extra name is the k-th extra variable.
VariableEntry provided_entry{};
// The record has static storage because the design still points to it after the call. There is
// just one, so a second call would overwrite the first variable.
void provide_variable(void*, DataSetHandle*, VariableEntry** slot, int32_t* counter) {
  provided_entry.name = "zz";
  provided_entry.name_length = 2;
  provided_entry.type = kVariableNumeric;
  provided_entry.length = 8;
  // The number is taken before the counter advances: counter 0 gives -2, counter 1 would give -3.
  provided_entry.number = -2 - *counter;
  *slot = &provided_entry;
  ++*counter;
}

TEST_F(DesignDescriptionTest, ANameOutsideTheDataSetNeedsAVariableOfTheProgram) {
  // With no provider set, the unknown name fails the build and logs its message exactly once.
  EXPECT_NE(build("x zz"), 0);
  EXPECT_EQ(host_.messages().find(174, 6).size(), 1u);

  VariableProvider provider{1, 0, nullptr, nullptr, &provide_variable};
  provider_ = &provider;
  ASSERT_EQ(build("x zz"), 0);
  ASSERT_EQ(design_.continuous_count, 2);
  // The variable number -2 shows that the provider was called with its counter at 0. In the design
  // the variable is an ordinary continuous one with index 1, after x.
  EXPECT_EQ(design_.continuous[1].variable->number, -2);
  EXPECT_EQ(effect_names(), (Names{"Intercept", "x", "zz"}));
  EXPECT_EQ(design_.effects[2].continuous[0], 1);
}

}  // namespace
