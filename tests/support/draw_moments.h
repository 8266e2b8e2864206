// The mean and the sample variance of one column of a table of draws (an
// OUTPOST= data set), for tests that compare two samples.
#pragma once

#include <cmath>
#include <string>

#include "support/tolma_program.h"

struct DrawMoments {
  double mean = 0, variance = 0;
};

inline DrawMoments draw_moments(const Table& t, const std::string& column) {
  DrawMoments m;
  const double n = static_cast<double>(t.rows.size());
  for (size_t i = 0; i < t.rows.size(); ++i) m.mean += t.number(i, column) / n;
  for (size_t i = 0; i < t.rows.size(); ++i) m.variance += std::pow(t.number(i, column) - m.mean, 2) / (n - 1);
  return m;
}
