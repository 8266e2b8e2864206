// Reference values of the numeric tests: a point and the value computed
// there independently, and the check of a result against it.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

struct Point {
  double x, expected;
};

// |actual - expected| within `tolerance` times |expected|, naming the
// function and the point on failure.
inline void expect_relative(double actual, double expected, double tolerance, const char* what, double at) {
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << " at " << at << ": " << actual << " vs " << expected;
}
