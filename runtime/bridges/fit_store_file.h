// The file that STORE writes: the post-fit store of every BY group of a
// step, for a later program to read back. It is a text file of lines, each
// a keyword and its values separated by single blanks, numbers written with
// 17 significant digits (so that they read back exactly) and "." for a
// missing value:
//
//   TOLMA FIT STORE 1                  the format and its version
//   label TEXT                         STORE's LABEL= (the rest of the line)
//   group                              one block per BY group, in order
//   by TEXT                            the BY group's line (empty without BY)
//   statistics N                       N (name, value) pairs follow:
//   statistic NAME VALUE               observations_read, observations_used,
//                                      log_likelihood, aic, sbc
//   parameters P                       then P lines
//   parameter NAME                     the design columns' names, in order
//   estimates V1 ... VP
//   covariance W1 ... WQ               packed lower triangle by rows,
//                                      Q = P(P+1)/2: the covariance in force
//   model_based_covariance W1 ... WQ   only when the robust one is in force
//   end group
//   end store
//
// A reader refuses a file of another format or version, or one that ends
// before "end store".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bridge_objects.h"
#include "bridges/stored_fit.h"

namespace rt {

inline constexpr int kFitStoreVersion = 1;

struct StoredGroup {
  std::string by_line;
  std::vector<std::pair<std::string, double>> statistics;
  std::vector<std::string> parameters;
  std::vector<double> estimates;
  std::vector<double> covariance;
  std::vector<double> model_based;
};

struct FitStoreContents {
  std::string label;
  std::vector<StoredGroup> groups;
};

// The text of one group's block.
std::string fit_store_group_text(const std::string& by_line, const PostfitFitStatistics& statistics,
                                 const std::vector<std::string>& parameters, const StoredFit& fit);
// The whole file around the groups' blocks.
std::string fit_store_text(const std::string& label, const std::string& groups);

// Reads a store; returns the reason when it cannot.
std::string read_fit_store(const std::string& path, FitStoreContents* out);

}  // namespace rt
