// Each value within `tolerance` of the wanted one relative to its size, or
// to a thousandth of the largest wanted value for values near 0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

inline void expect_relatively_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  double largest = 0;
  for (double v : want) largest = std::max(largest, std::fabs(v));
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(std::fabs(want[i]), 1e-3 * largest)) << i;
}
