// The file that STORE writes: the post-fit store of every BY group of a
// step, for a later program to read back (read_fit_store). Its format,
// version 3, is described in the README's section on the post-fitting
// statements: lines of a keyword and its values, numbers with 17
// significant digits so that they read back exactly, one block per BY
// group over the columns of the effects in the final model; a Bayesian
// fit's block holds its kept posterior draws in place of the estimates and
// their covariance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bridge_objects.h"
#include "bridges/stored_fit.h"

namespace rt {

inline constexpr int kFitStoreVersion = 3;

struct StoredGroup {
  std::string by_line;
  std::vector<std::pair<std::string, double>> statistics;
  std::vector<std::string> parameters;     // n, the kept columns' names
  std::vector<double> estimates;           // n
  std::vector<double> covariance;          // packed n(n+1)/2
  std::vector<double> model_based;         // packed n(n+1)/2, or empty
  std::vector<double> crossproducts;       // packed (n+1)(n+2)/2, bordered
  std::vector<double> dependencies;        // n x n
  std::vector<std::string> variables;      // the numeric model variables
  std::vector<double> weighted_means;      // one per variable
  std::vector<double> means;
  // A Bayesian fit (no estimates or covariance): its kept draws, n each.
  bool bayesian = false;
  std::vector<std::vector<double>> draws;
};

struct FitStoreContents {
  std::string label;
  std::vector<StoredGroup> groups;
};

// The text of one group's block. `parameters` names the fit's p design
// columns, `variables` its numeric model variables.
std::string fit_store_group_text(const std::string& by_line, const PostfitFitStatistics& statistics,
                                 const std::vector<std::string>& parameters, const std::vector<std::string>& variables,
                                 const StoredFit& fit);
// The whole file around the groups' blocks.
std::string fit_store_text(const std::string& label, const std::string& groups);

// Reads a store; returns the reason when it cannot: a file of another
// format or version, a count that its values do not match, or one that ends
// before "end store".
std::string read_fit_store(const std::string& path, FitStoreContents* out);

}  // namespace rt
