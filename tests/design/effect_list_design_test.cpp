// A model from the MODEL statement's effect list to its design rows: the
// effect syntax expands the list, the description builder makes the
// effects, and the levelization gives the columns. The rows are checked
// against model.matrix(~ (a + b + c)^2) of R with the last level of every
// factor as reference (see model_matrix_test.cpp), on design_levels.csv.
#include <gtest/gtest.h>

#include "design/description/build_effect_table.h"
#include "design/design_memory.h"
#include "design/levels/levelize_design.h"
#include "design_fixture.h"
#include "effect_syntax_harness.h"

namespace {

using EffectListDesignTest = DesignFixture;

TEST_F(EffectListDesignTest, ABarExpressionOfDegreeTwoGivesTheRowsOfItsCrossings) {
  EffectSyntaxHarness syntax(host_, {{"id"}, {"a", kVariableCharacter, 1}, {"b"}, {"c", kVariableCharacter, 1}, {"x"}});
  syntax.start_step();
  syntax.class_statement({"a", "b", "c"});
  StatementNode* model = syntax.model("a|b|c @2");
  ASSERT_EQ(syntax.parse_code(), 0);
  in_step([&] {
    open("design_levels");
    auto* design = allocate_array<DesignModel>(design_global_pool(), 1);
    design->flags = kDesignCreated | kDesignFullRank;
    design->level_width_setting = -1;
    ASSERT_EQ(build_effect_table(design, data_, kSlotContinuousList, kSlotClassList, model, kSlotModelEffects, 1, 1), 0);
    // The CLASS statement's options, then the front end's flags.
    for (int32_t i = 0; i < design->class_count; ++i) design->classes[i].param = kParamReference;
    design->flags &= static_cast<uint8_t>(~kDesignNoIntercept);
    design->flags |= kDesignCallerNames | kDesignNotRescaled;
    attach(design);
    ASSERT_EQ(levelize(), kLevelizeDone);

    std::vector<std::string> effects;
    for (int32_t r = 0; r < design->effect_count; ++r) effects.emplace_back(design->effects[r].name);
    EXPECT_EQ(effects, (std::vector<std::string>{"a", "b", "a*b", "c", "a*c", "b*c"}));
    expect_matrix(rows(), bar_degree_two_reference_rows(), 1e-12);
  });
}

}  // namespace
