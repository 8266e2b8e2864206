// The coded columns of CLASS levels under every PARAM= coding. Plain codings
// are checked against hand-worked rows; the orthogonal coding matrices
// against values computed once with R (centred base rows orthonormalised by
// QR, columns oriented as Gram-Schmidt leaves them, times sqrt(N)), to 1e-9.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/rows/class_level_coding.h"
#include "design/rows/orthogonal_coding.h"
#include "output/message_log.h"
#include "support/module_host.h"

namespace {

using Row = std::vector<double>;
// The constants below are written to at least ten decimals, so their rounding stays well under
// this.
constexpr double kTolerance = 1e-9;

// The variable points into its own entry and raw vector, so a copied Levels would still point into
// the source. Use it in place, as the tests do; a temporary lives until the end of the full
// expression that passes its variable on.
struct Levels {
  VariableEntry entry{};
  std::vector<LevelRawValue> raw;
  ClassVariable variable{};

  // The reference is a 0-based level index: 2 is the last of three levels. Character variables are
  // given zeros as raw values, which their expected rows do not depend on.
  Levels(int32_t param, uint8_t type, std::vector<double> values, int32_t reference) : raw(values.size()) {
    entry.type = type;
    for (size_t i = 0; i < values.size(); ++i) raw[i].number = values[i];
    variable.variable = &entry;
    variable.level_count = static_cast<int32_t>(values.size());
    variable.raw_values = raw.data();
    variable.param = param;
    variable.reference = reference;
  }
};

// The coded row of level L, written into a buffer with guard cells on both
// sides that must stay untouched.
Row code(const ClassVariable& v, int32_t level, int32_t columns, double scale = 1) {
  // Filling with 99 shows both a write outside the columns and a column left unwritten, since no
  // expected row holds 99. With no columns only the two guards remain.
  std::vector<double> buffer(static_cast<size_t>(columns) + 2, 99.0);
  code_class_level(&v, buffer.data() + 1, level, columns, scale);
  EXPECT_EQ(buffer.front(), 99.0);
  EXPECT_EQ(buffer.back(), 99.0);
  return Row(buffer.begin() + 1, buffer.end() - 1);
}

// The position of a row is its level, and its length is the number of columns asked for.
void expect_rows(const ClassVariable& v, const std::vector<Row>& expected) {
  for (size_t level = 0; level < expected.size(); ++level) {
    Row got = code(v, static_cast<int32_t>(level), static_cast<int32_t>(expected[level].size()));
    ASSERT_EQ(got.size(), expected[level].size());
    for (size_t j = 0; j < got.size(); ++j)
      EXPECT_NEAR(got[j], expected[level][j], kTolerance) << "param " << v.param << " level " << level << " column " << j;
  }
}

class ClassCodingTest : public ModuleHostTest {};

TEST_F(ClassCodingTest, PlainCodingsOfEachLevel) {
  expect_rows(Levels(kParamEffect, kVariableCharacter, {0, 0, 0}, 2).variable, {{1, 0}, {0, 1}, {-1, -1}});
  // Moving the reference to level 0 moves the row of -1s there, and the other levels take the
  // columns in their order.
  expect_rows(Levels(kParamEffect, kVariableCharacter, {0, 0, 0}, 0).variable, {{-1, -1}, {1, 0}, {0, 1}});
  expect_rows(Levels(kParamReference, kVariableCharacter, {0, 0, 0}, 0).variable, {{0, 0}, {1, 0}, {0, 1}});
  expect_rows(Levels(kParamReference, kVariableCharacter, {0, 0, 0}, 1).variable, {{1, 0}, {0, 0}, {0, 1}});
  // Level k has ones in its first k columns, so level 2 of four gives 1, 1, 0.
  expect_rows(Levels(kParamOrdinal, kVariableCharacter, {0, 0, 0, 0}, 0).variable,
              {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
  // A numeric variable gives powers of its raw value, here 2 and 5; a character variable gives
  // powers of the level number counted from 1, so its third level gives 3 and 9.
  expect_rows(Levels(kParamPolynomial, kVariableNumeric, {2, 5}, 1).variable, {{2}, {5}});
  expect_rows(Levels(kParamPolynomial, kVariableCharacter, {0, 0, 0}, 2).variable, {{1, 1}, {2, 4}, {3, 9}});
  expect_rows(Levels(kParamPolynomial, kVariableNumeric, {0, 3}, 1).variable, {{0}, {3}});
  // Level k is positive in its first k columns and negative in the rest. The size depends on the
  // number of levels: 1 for two, 0.75 for three and about 0.632 for four.
  expect_rows(Levels(kParamBath, kVariableCharacter, {0, 0}, 1).variable, {{-1}, {1}});
  expect_rows(Levels(kParamBath, kVariableCharacter, {0, 0, 0}, 2).variable,
              {{-0.75, -0.75}, {0.75, -0.75}, {0.75, 0.75}});
  const double c = std::sqrt(6.0 / 15.0);
  expect_rows(Levels(kParamBath, kVariableCharacter, {0, 0, 0, 0}, 3).variable,
              {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {c, c, c}});
}

TEST_F(ClassCodingTest, TheScaleMultipliesEveryValueAndNoColumnsWritesNothing) {
  Levels effect(kParamEffect, kVariableCharacter, {0, 0, 0}, 2);
  // Level 2 is the reference, with the row -1, -1; times -2.5 it gives 2.5, 2.5.
  EXPECT_EQ(code(effect.variable, 2, 2, -2.5), (Row{2.5, 2.5}));
  EXPECT_EQ(code(effect.variable, 0, 2, 3), (Row{3, 0}));
  Levels bath(kParamBath, kVariableCharacter, {0, 0}, 1);
  EXPECT_EQ(code(bath.variable, 0, 1, 2), (Row{-2}));
  EXPECT_EQ(code(effect.variable, 1, 0), (Row{}));
}

TEST_F(ClassCodingTest, ALevelOutsideTheVariableWritesZerosAndNothingElse) {
  // Level -1 (a value that is not a level) and level N: all columns zero,
  // nothing written before or after the output.
  for (int32_t param : {kParamEffect, kParamReference, kParamOrdinal, kParamPolynomial, kParamBath}) {
    // With the reference at level 2, a level of -1 or 3 taken for the reference would show as -1s
    // under effect coding instead of zeros.
    Levels v(param, kVariableCharacter, {0, 0, 0}, 2);
    EXPECT_EQ(code(v.variable, -1, 2), (Row{0, 0})) << param;
    EXPECT_EQ(code(v.variable, 3, 2), (Row{0, 0})) << param;
  }
}

TEST_F(ClassCodingTest, OrthogonalCodingMatricesOfFourTextLevels) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), s = 0.816496580928, t = 1.632993161855;
  const double a = 1.3416407865, b = 0.4472135955, u = 0.577350269190;
  struct Case {
    int32_t param;
    std::vector<Row> rows;
  };
  // Each column sums to 0 and its squares sum to 4, the number of levels. Ordinal and Bath agree
  // because centring and scaling remove the difference between 0/1 and -c/c columns: 0, 1, 1, 1
  // centred is -0.75, 0.25, 0.25, 0.25, and scaled to a square sum of 4 it is -r3, u, u, u.
  const Case cases[] = {
      {kParamOrthEffect, {{r2, -s, -u}, {0, t, -u}, {0, 0, r3}, {-r2, -s, -u}}},
      {kParamOrthReference, {{r3, 0, 0}, {-u, t, 0}, {-u, -s, r2}, {-u, -s, -r2}}},
      {kParamOrthPolynomial, {{-a, 1, -b}, {-b, -1, a}, {b, -1, -a}, {a, 1, b}}},
      {kParamOrthOrdinal, {{-r3, 0, 0}, {u, -t, 0}, {u, s, -r2}, {u, s, r2}}},
      {kParamOrthBath, {{-r3, 0, 0}, {u, -t, 0}, {u, s, -r2}, {u, s, r2}}},
  };
  for (const Case& c : cases) {
    Levels v(c.param, kVariableCharacter, {0, 0, 0, 0}, 3);
    // The matrix has to be in place before expect_rows codes a level. It is built inside a step
    // because a failed allocation ends the step.
    run_step([&] { v.variable.coding_matrix = build_orthogonal_coding_matrix(design_global_pool(), &v.variable); });
    ASSERT_NE(v.variable.coding_matrix, nullptr);
    expect_rows(v.variable, c.rows);
    // Asked for more columns than the matrix has, the rest stay zero.
    Row wide = code(v.variable, 0, 4);
    EXPECT_EQ(wide[3], 0.0);
  }
}

TEST_F(ClassCodingTest, OrthogonalCodesOfTwoLevelsAndOfNumericValues) {
  struct Case {
    int32_t param;
    std::vector<double> values;
    std::vector<Row> rows;
  };
  // The polynomial case uses the uneven spacing of the values: 1, 2, 5 have the mean 8/3, so the
  // first column is -5/3, -2/3, 7/3 times sqrt(3 / (26/3)), about 0.588, which gives -0.981,
  // -0.392, 1.373.
  const Case cases[] = {
      {kParamOrthEffect, {0, 0}, {{1}, {-1}}},
      {kParamOrthReference, {0, 0}, {{1}, {-1}}},
      {kParamOrthOrdinal, {0, 0}, {{-1}, {1}}},
      {kParamOrthPolynomial, {1, 2, 5}, {{-0.980580675691, 1.019049330730},
                                          {-0.392232270276, -1.358732440974},
                                          {1.372812945967, 0.339683110243}}},
  };
  for (const Case& c : cases) {
    Levels v(c.param, kVariableNumeric, c.values, static_cast<int32_t>(c.values.size()) - 1);
    run_step([&] { v.variable.coding_matrix = build_orthogonal_coding_matrix(design_global_pool(), &v.variable); });
    expect_rows(v.variable, c.rows);
  }
  // One level leaves N - 1 = 0 columns, and the result is null rather than an empty matrix.
  Levels one(kParamOrthPolynomial, kVariableNumeric, {4}, 0);
  EXPECT_EQ(build_orthogonal_coding_matrix(design_global_pool(), &one.variable), nullptr);
}

TEST_F(ClassCodingTest, ACodingMatrixTooLargeToAllocateEndsTheStep) {
  // At N - 1 columns of doubles, 16385 levels need 16385 * 16384 * 8 = 2147614720 bytes, just over
  // the int32_t limit of 2147483647; 16384 levels would need 2147352576, still under it.
  Levels many(kParamOrthEffect, kVariableCharacter, std::vector<double>(16385, 0), 0);
  // The builder does not return here: the step ends inside it, and run_step gives the completion
  // code.
  EXPECT_EQ(run_step([&] { build_orthogonal_coding_matrix(design_global_pool(), &many.variable); }), 1012);
  EXPECT_EQ(host_.messages().find(172, 405).size(), 1u);
}

}  // namespace
