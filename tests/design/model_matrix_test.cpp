// Design rows of levelized designs against model matrices computed once
// with R's model.matrix on tests/data/design_levels.csv (a: p q r, b: 1 2 3,
// c: u v, x continuous; the combination a=r, b=3 does not occur), the
// columns reordered to this library's order (in a crossing the earlier
// member varies slowest, nested levels form the outer blocks):
//   full rank, REF with the last level as reference:
//     model.matrix(~ x + a + b + a:b + x:a, contrasts.arg = contr.treatment(levels, base = last))
//     model.matrix(~ (a + b + c)^2, ...)                       for a|b|c @2
//   full rank, EFFECT: model.matrix(~ a + a:b + c, contrasts.arg = contr.sum)  for a b(a) c
//   less than full rank: model.matrix(~ x + a + b + a:b + x:a - 1, indicator codings), the
//     all-zero column of the absent combination dropped; model.matrix(~ a + a:b - 1, ...)
// The intercept columns of R are dropped: the Cox model has none.
#include <gtest/gtest.h>

#include "design_fixture.h"
#include "design/levels/levelize_design.h"

namespace {

constexpr double kExact = 1e-12;

using ModelMatrixTest = DesignFixture;

TEST_F(ModelMatrixTest, FullRankReferenceCodingOfMainEffectsInteractionsAndContinuousCrossings) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"x", "a", "b", "a*b", "x*a"};
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    name_columns();
    const Matrix expected = {
        // x ap aq b1 b2 ap:b1 ap:b2 aq:b1 aq:b2 x:ap x:aq
        {0.5, 1, 0, 1, 0, 1, 0, 0, 0, 0.5, 0},   {1.5, 1, 0, 0, 1, 0, 1, 0, 0, 1.5, 0},
        {2, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0},       {-1, 0, 1, 1, 0, 0, 0, 1, 0, -0, -1},
        {3.25, 0, 1, 0, 1, 0, 0, 0, 1, 0, 3.25}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},       {-2.5, 0, 0, 0, 1, 0, 0, 0, 0, -0, -0},
        {1, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0},       {2.5, 0, 1, 0, 1, 0, 0, 0, 1, 0, 2.5},
        {0.75, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},    {-0.5, 1, 0, 0, 0, 0, 0, 0, 0, -0.5, -0},
        {1.25, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1.25}, {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {2.25, 1, 0, 0, 1, 0, 1, 0, 0, 2.25, 0}, {-1.5, 0, 1, 1, 0, 0, 0, 1, 0, -0, -1.5},
    };
    expect_matrix(rows(), expected, kExact);
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "ap", "aq", "b1", "b2", "apb1", "apb2", "aqb1", "aqb2", "apx",
                                                 "aqx"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"", "a p", "a q", "b 1", "b 2", "a p * b 1", "a p * b 2",
                                                  "a q * b 1", "a q * b 2", "a p * x", "a q * x"}));
  });
}

TEST_F(ModelMatrixTest, FullRankEffectCodingWithANestedEffect) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.classes = {{"a", kParamEffect}, {"b", kParamEffect}, {"c", kParamEffect}};
    spec.effects = {"a", "b(a)", "c"};
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    name_columns();
    const Matrix expected = {
        // ap aq | b1 b2 within a=p, a=q, a=r | cu
        {1, 0, 1, 0, 0, 0, 0, 0, 1},     {1, 0, 0, 1, 0, 0, 0, 0, -1},    {1, 0, -1, -1, 0, 0, 0, 0, 1},
        {0, 1, 0, 0, 1, 0, 0, 0, -1},    {0, 1, 0, 0, 0, 1, 0, 0, 1},     {0, 1, 0, 0, -1, -1, 0, 0, -1},
        {-1, -1, 0, 0, 0, 0, 1, 0, 1},   {-1, -1, 0, 0, 0, 0, 0, 1, -1},  {1, 0, 1, 0, 0, 0, 0, 0, -1},
        {0, 1, 0, 0, 0, 1, 0, 0, 1},     {-1, -1, 0, 0, 0, 0, 1, 0, -1},  {1, 0, -1, -1, 0, 0, 0, 0, -1},
        {0, 1, 0, 0, -1, -1, 0, 0, 1},   {-1, -1, 0, 0, 0, 0, 0, 1, 1},   {1, 0, 0, 1, 0, 0, 0, 0, 1},
        {0, 1, 0, 0, 1, 0, 0, 0, 1},
    };
    expect_matrix(rows(), expected, kExact);
    EXPECT_EQ(names(), (std::vector<std::string>{"ap", "aq", "b1ap", "b2ap", "b1aq", "b2aq", "b1ar", "b2ar", "cu"}));
    EXPECT_EQ(labels()[2], "b 1 * a p");
  });
}

TEST_F(ModelMatrixTest, FullRankBarExpressionOfDegreeTwo) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.classes = {{"a"}, {"b"}, {"c"}};
    spec.effects = {"a", "b", "a*b", "c", "a*c", "b*c"};  // a|b|c @2
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    EXPECT_EQ(context_.design->column_count, 13);
    expect_matrix(rows(), bar_degree_two_reference_rows(), kExact);
  });
}

TEST_F(ModelMatrixTest, LessThanFullRankCodingHasOneColumnPerObservedCombination) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"x", "a", "b", "a*b", "x*a"};
    spec.full_rank = false;
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    name_columns();
    const Matrix expected = {
        // x ap aq ar b1 b2 b3 ap:b1 ap:b2 ap:b3 aq:b1 aq:b2 aq:b3 ar:b1 ar:b2 x:ap x:aq x:ar
        {0.5, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 0},
        {1.5, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1.5, 0, 0},
        {2, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0},
        {-1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0, -1, -0},
        {3.25, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3.25, 0},
        {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4},
        {-2.5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, -0, -0, -2.5},
        {1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {2.5, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2.5, 0},
        {0.75, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.75},
        {-0.5, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -0.5, -0, -0},
        {1.25, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1.25, 0},
        {3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3},
        {2.25, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2.25, 0, 0},
        {-1.5, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0, -1.5, -0},
    };
    expect_matrix(rows(), expected, kExact);
    EXPECT_EQ(context_.design->effects[3].combination_count, 8);
    const std::vector<std::string> n = names();
    EXPECT_EQ(std::vector<std::string>(n.begin() + 7, n.begin() + 15),
              (std::vector<std::string>{"apb1", "apb2", "apb3", "aqb1", "aqb2", "aqb3", "arb1", "arb2"}));
  });
}

TEST_F(ModelMatrixTest, LessThanFullRankNestedEffectListsCombinationsWithinEachNestingLevel) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"a", "b(a)"};
    spec.full_rank = false;
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    const Matrix expected = {
        // ap aq ar ap:b1 ap:b2 ap:b3 aq:b1 aq:b2 aq:b3 ar:b1 ar:b2
        {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    };
    expect_matrix(rows(), expected, kExact);
  });
}

}  // namespace
