// The estimates and covariance of one BY group of an OUTEST= data set
// written with COVOUT, read back by parameter name, and the linear
// combinations L beta and a' V b that tests recompute from them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/tolma_program.h"

struct OutestFit {
  std::vector<std::string> names;
  std::vector<double> beta;
  std::vector<std::vector<double>> cov;

  size_t index(const std::string& name) const {
    for (size_t j = 0; j < names.size(); ++j)
      if (names[j] == name) return j;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }
  // L beta and L V L' of rows given as (name, coefficient) terms.
  std::vector<double> estimates(const std::vector<std::vector<std::pair<std::string, double>>>& rows) const {
    std::vector<double> out;
    for (const auto& row : rows) {
      double e = 0;
      for (const auto& [name, c] : row) e += c * beta[index(name)];
      out.push_back(e);
    }
    return out;
  }
  double covariance(const std::vector<std::pair<std::string, double>>& a,
                    const std::vector<std::pair<std::string, double>>& b) const {
    double v = 0;
    for (const auto& [n1, c1] : a)
      for (const auto& [n2, c2] : b) v += c1 * c2 * cov[index(n1)][index(n2)];
    return v;
  }
};

// The rows of group `first` .. of OUTEST= (a PARMS row then its COV rows).
inline OutestFit read_fit(const Table& t, size_t first) {
  OutestFit fit;
  const size_t lnlike = static_cast<size_t>(t.column("_LNLIKE_"));
  const size_t start = static_cast<size_t>(t.column("_NAME_")) + 1;
  for (size_t j = start; j < lnlike; ++j) {
    fit.names.push_back(t.columns[j]);
    fit.beta.push_back(t.number(first, t.columns[j]));
  }
  for (size_t k = 0; k < fit.names.size(); ++k) {
    EXPECT_EQ(t.text(first + 1 + k, "_NAME_"), fit.names[k]);
    std::vector<double> row;
    for (const std::string& name : fit.names) row.push_back(t.number(first + 1 + k, name));
    fit.cov.push_back(row);
  }
  return fit;
}

