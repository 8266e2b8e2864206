// The graphs of least-squares means, drawn from their plot data:
//
//   Quor.Tolma.Graphics.DiffPlot   the diffogram: one segment per pair of
//       means (a, b), centred at (mean a, mean b) and running at -45 degrees
//       over the confidence interval of a - b, so that it crosses the
//       diagonal exactly when the interval holds 0; the pairs whose interval
//       does not are drawn apart from the others. Data: the columns "Kind"
//       ("Mean" for a level, whose "X" names the axes' ticks by "Level";
//       otherwise the legend entry of a segment), "Level", "X" and "Y", a
//       segment's two ends on consecutive rows.
//   Quor.Tolma.Graphics.LSMeanPlot the means plot: a marker per level at
//       its mean, the levels named along the x axis, joined by a line with
//       the dynamic variable "join" 1, with their limits as bars with
//       "limits" 1. Data: "Position", "Level", "Estimate", "Lower", "Upper".
#pragma once

#include <optional>
#include <string>

#include "output/graph_figure.h"

namespace rt {

struct GraphRecord;
struct TableRecord;

bool is_comparison_template(const std::string& name);
std::optional<Figure> build_comparison_figure(const GraphRecord& graph, const TableRecord& data);

}  // namespace rt
