// Contrast rows and containment of constructed effects on
// tests/data/constructed_effects.csv: a single value given for a spline of
// one variable is a value of x, and the row holds the basis at it (checked
// against the Cox-de Boor recursion on the printed knots); the intercept
// is contained in a B-spline basis; a variable in its spline through the
// numeric test of the comparison cache.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/hypotheses/contrast_rows.h"
#include "design/design_messages.h"
#include "design/hypotheses/effect_containment.h"
#include "output/message_log.h"
#include "packed_index.h"
#include "tests/design/constructed_effect_fixture.h"

namespace {

class ConstructedContrastTest : public ConstructedEffectFixture {
 protected:
  // One row of one term of effect `effect` with the given values.
  static std::vector<double> contrast_row(DesignModel* design, int32_t effect, const std::vector<double>& values) {
    const int32_t value_counts[] = {static_cast<int32_t>(values.size())};
    const int32_t row_ends[] = {1};
    ContrastRowSpec spec{design_global_pool(), 1,       design,   1,       &effect, value_counts, 1,
                         values.data(),        row_ends, 0,       nullptr};
    CoefficientRows* rows = build_contrast_rows(&spec);
    std::vector<double> out(rows->rows, rows->rows + design->column_count);
    free_coefficient_rows(design_global_pool(), rows);
    return out;
  }

  static std::vector<double> knots_of(const DesignModel* design) {
    const SplineSpec& spec = *design->entries[0].spline;
    return std::vector<double>(spec.variable_knots[0], spec.variable_knots[0] + spec.variable_knot_counts[0]);
  }
};

TEST_F(ConstructedContrastTest, OneValueOfASplineIsItsBasisAtThatValue) {
  for (const char* options : {"degree=2 knotmethod=equal(1)", "split degree=2 knotmethod=equal(1)"}) {
    SCOPED_TRACE(options);
    run({std::string("effect s = spline(x / ") + options + ");", "model time*status(0) = s;"},
        [&](ProcedureState& state) {
          DesignModel* design = state.design.model_design;
          const std::vector<double> expected = cox_de_boor(knots_of(design), 2, 3.0);
          ASSERT_EQ(static_cast<int32_t>(expected.size()), design->column_count);
          // With SPLIT every column is an effect of its own: the first one
          // named fills the whole group.
          const std::vector<double> row = contrast_row(design, 0, {3.0});
          for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(row[j], expected[j], 1e-12) << j;
        });
  }
  // Two values are coefficients, with a warning.
  run({"effect s = spline(x / degree=2 knotmethod=equal(1));", "model time*status(0) = s;"},
      [&](ProcedureState& state) {
        const std::vector<double> row = contrast_row(state.design.model_design, 0, {3.0, 4.0});
        EXPECT_EQ(row[0], 3.0);
        EXPECT_EQ(row[1], 4.0);
        EXPECT_EQ(row[2], 0.0);
      });
  EXPECT_TRUE(has_message(kCatalogueEffects, kMsgSeveralValuesForVariable));
}

TEST_F(ConstructedContrastTest, ContainmentOfConstructedEffects) {
  run({"effect b = spline(x / degree=2 knotmethod=equal(1));", "effect t = spline(x / basis=tpf degree=1);",
       "model time*status(0) = x b t;"},
      [&](ProcedureState& state) {
        DesignModel* design = state.design.model_design;
        const ModelEffect& x = design->effects[0];
        const ModelEffect& b = design->effects[1];
        const ModelEffect& t = design->effects[2];
        ModelEffect intercept{};
        intercept.owner = design;
        // A B-spline basis sums to 1: it contains the intercept.
        EXPECT_EQ(compare_effect_containment(&b, &intercept), 1);
        EXPECT_EQ(compare_effect_containment(&intercept, &b), -1);
        // Without a cache the numeric test finds no relation.
        EXPECT_EQ(compare_effect_containment(&t, &intercept), 999);
        EXPECT_EQ(compare_effect_containment(&x, &b), 999);
        // With the centred cross-products of the rows as the cached matrix,
        // x lies in the span of its B-spline basis (degree 2 reproduces
        // linear functions) and of its truncated powers (column x itself).
        const Matrix x_rows = rows(state);
        const size_t p = static_cast<size_t>(design->column_count);
        std::vector<double> mean(p), matrix(p * (p + 1) / 2);
        for (const auto& row : x_rows)
          for (size_t j = 0; j < p; ++j) mean[j] += row[j] / static_cast<double>(x_rows.size());
        for (const auto& row : x_rows)
          for (size_t i = 0; i < p; ++i)
            for (size_t j = 0; j <= i; ++j)
              matrix[static_cast<size_t>(packed_triangle_count(static_cast<int64_t>(i))) + j] +=
                  (row[i] - mean[i]) * (row[j] - mean[j]);
        ASSERT_EQ(attach_effect_comparison_cache(design, matrix.data(), static_cast<int32_t>(p), nullptr), 0);
        EXPECT_EQ(compare_effect_containment(&x, &b), -1);
        EXPECT_EQ(compare_effect_containment(&t, &x), 1);
        release_effect_comparison_cache(design);
        EXPECT_EQ(b.comparison_cache, nullptr);
      });
}

}  // namespace
