// A block of held observations is written once it holds its count of
// values or its bytes of character text, so that long character values do
// not pile up; its lines come back whole, on any count of threads.
#include <gtest/gtest.h>

#include <string>

#include "data/held_output_rows.h"

namespace {

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

TEST(HeldOutputRowsTest, ABlockIsFullAtItsValuesOrAtItsText) {
  rt::HeldOutputRows numbers({kVariableNumeric});
  for (size_t k = 1; k < rt::HeldOutputRows::kBlockCells; ++k) {
    numbers.add_number(static_cast<double>(k));
    numbers.end_row();
  }
  EXPECT_FALSE(numbers.full());
  numbers.add_number(0.5);
  numbers.end_row();
  EXPECT_TRUE(numbers.full());
  const std::string lines = joined(numbers.take_lines(4));
  EXPECT_EQ(lines.substr(0, 6), "1\n2\n3\n");
  EXPECT_EQ(lines.substr(lines.size() - 12), "\n262143\n0.5\n");
  EXPECT_FALSE(numbers.full());
  EXPECT_EQ(numbers.rows(), 0);

  rt::HeldOutputRows texts({kVariableNumeric, kVariableCharacter});
  const std::string longest(32767, 'w');
  const size_t rows_to_fill = (rt::HeldOutputRows::kBlockTextBytes + longest.size() - 1) / longest.size();
  for (size_t k = 1; k <= rows_to_fill; ++k) {
    EXPECT_FALSE(texts.full()) << k;
    texts.add_number(static_cast<double>(k));
    texts.add_text(longest);
    texts.end_row();
  }
  EXPECT_TRUE(texts.full());
  const std::string text_lines = joined(texts.take_lines(1));
  ASSERT_EQ(rows_to_fill, 129u);
  EXPECT_EQ(text_lines.substr(0, 4), "1,ww");
  // "k," the value and the end of the line; k has 1, 2 or 3 digits.
  EXPECT_EQ(text_lines.size(), 9 * 1 + 90 * 2 + 30 * 3 + rows_to_fill * (longest.size() + 2));
  EXPECT_EQ(text_lines.substr(text_lines.size() - 6), "wwwww\n");
}

}  // namespace
