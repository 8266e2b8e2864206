// The graphs of LSMEANS PLOTS= (output/comparison_figures.h draws them from
// the plot data written here): the means plot of an effect's
// least-squares means with their limits, and the diffogram of their
// differences, each difference drawn over its limits (the simultaneous
// ones under ADJUST=).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "bridges/combination_table.h"

namespace rt {

class OutputSystem;

struct ComparedMeans {
  std::string effect;
  std::vector<std::string> levels;                 // per mean, as the tables show it
  std::vector<CombinationResult> means;            // per mean
  std::vector<std::pair<size_t, size_t>> pairs;    // the differences: indices into the means
  std::vector<CombinationResult> differences;      // per pair
};

void draw_means_plot(OutputSystem& output, const ComparedMeans& compared, bool join, bool limits);
// False when no pair could be drawn: its means are not estimable.
bool draw_diffogram(OutputSystem& output, const ComparedMeans& compared);

}  // namespace rt
