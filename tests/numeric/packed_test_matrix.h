// Packed lower triangles for the numeric tests.
#pragma once

#include <cstdint>
#include <vector>

// The packed lower triangle (row by row) of a full symmetric matrix given
// by rows.
inline std::vector<double> pack_lower(const std::vector<std::vector<double>>& full) {
  std::vector<double> packed;
  for (size_t i = 0; i < full.size(); ++i)
    for (size_t j = 0; j <= i; ++j) packed.push_back(full[i][j]);
  return packed;
}

inline double packed_at(const std::vector<double>& a, int64_t i, int64_t j) {
  return i >= j ? a[j + i * (i + 1) / 2] : a[i + j * (j + 1) / 2];
}
