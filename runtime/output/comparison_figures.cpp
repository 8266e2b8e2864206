/*
 * Builds the figures for least-squares means from a graph record and its plot data. A template
 * name is tested with is_comparison_template first; build_comparison_figure then picks the
 * diffogram or the means plot. Each builder finds its columns by name, gives up with nullopt when
 * a required one is absent, and walks the rows once to fill its series. Separate strokes share one
 * series, parted by a NaN y value.
 */
#include "output/comparison_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/figure_data.h"
#include "output/output_records.h"

namespace rt {
namespace {

constexpr char kDiffPlot[] = "Quor.Tolma.Graphics.DiffPlot";
constexpr char kMeanPlot[] = "Quor.Tolma.Graphics.LSMeanPlot";
constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

// Finds the series with this label or adds it, so series stand in the order their labels first
// appear. A later addition can move the vector's elements and invalidate the pointer, which is why
// it is fetched anew for each segment.
FigureSeries* series_named(Figure* figure, const std::string& label) {
  for (FigureSeries& s : figure->series)
    if (s.label == label) return &s;
  FigureSeries& made = figure->series.emplace_back();
  made.label = label;
  return &made;
}

std::optional<Figure> build_diffogram(const GraphRecord& graph, const TableRecord& data) {
  const auto kind = find_column(data, "Kind"), level = find_column(data, "Level");
  const auto x = find_column(data, "X"), y = find_column(data, "Y");
  if (!kind || !level || !x || !y) return std::nullopt;
  Figure figure;
  figure.title = graph.label;
  figure.from_zero = false;
  figure.x_label = data.columns[*x].header;
  figure.y_label = data.columns[*y].header;
  // The two axes show one measure: one range and one scale for both, and
  // the diagonal that a segment crosses when its interval holds 0.
  figure.equal_scales = true;
  figure.diagonal = true;
  for (size_t r = 0; r < data.rows.size(); ++r) {
    const auto& row = data.rows[r];
    const std::string what = cell_text(row, *kind);
    if (what == "Mean") {
      figure.x_categories.emplace_back(cell_number(row, x), cell_text(row, *level));
      figure.y_categories.emplace_back(cell_number(row, y), cell_text(row, *level));
      continue;
    }
    // A segment: this row and the next, then a break.
    if (r + 1 >= data.rows.size()) break;
    FigureSeries* s = series_named(&figure, what);
    for (const auto& end : {row, data.rows[r + 1]}) {
      s->x.push_back(cell_number(end, x));
      s->y.push_back(cell_number(end, y));
    }
    // The break repeats the last x to keep both lists equally long: ends (1, 4) and (3, 2) leave x
    // as 1, 3, 3 and y as 4, 2, NaN.
    s->x.push_back(cell_number(data.rows[r + 1], x));
    s->y.push_back(kBreak);
    // Skips the second end, already used above. Its own Kind is not read, so a segment's two rows
    // must be adjacent.
    ++r;
  }
  return figure;
}

std::optional<Figure> build_means_plot(const GraphRecord& graph, const TableRecord& data) {
  const auto position = find_column(data, "Position"), level = find_column(data, "Level");
  const auto estimate = find_column(data, "Estimate");
  const auto lower = find_column(data, "Lower"), upper = find_column(data, "Upper");
  // The limits may be absent, but at least one row is required, since the first and last
  // categories are read below.
  if (!position || !level || !estimate || data.rows.empty()) return std::nullopt;
  Figure figure;
  figure.title = graph.label;
  figure.from_zero = false;
  figure.x_label = data.columns[*level].header;
  figure.y_label = data.columns[*estimate].header;
  FigureSeries means;
  means.label = data.columns[*estimate].header;
  means.markers = true;
  FigureSeries bars;  // one vertical bar per level, apart from the next
  bars.label = "Limits";
  for (const auto& row : data.rows) {
    const double at = cell_number(row, position);
    figure.x_categories.emplace_back(at, cell_text(row, *level));
    means.x.push_back(at);
    means.y.push_back(cell_number(row, estimate));
    bars.x.insert(bars.x.end(), {at, at, at});
    bars.y.insert(bars.y.end(), {cell_number(row, lower), cell_number(row, upper), kBreak});
  }
  // Leaves half a unit on either side: positions 1 to 3 give the range 0.5 to 3.5. The first and
  // last rows set it, so it relies on ascending positions.
  figure.x_min = figure.x_categories.front().first - 0.5;
  figure.x_max = figure.x_categories.back().first + 0.5;
  if (dynamic_number(graph, "join").value_or(0) == 1) {
    // Copied while the means still hold their points; they are moved into the figure at the end.
    FigureSeries joined = means;
    joined.markers = false;
    joined.label = "Joined";
    figure.series.push_back(std::move(joined));
  }
  if (lower && upper && dynamic_number(graph, "limits").value_or(0) == 1) figure.series.push_back(std::move(bars));
  figure.series.push_back(std::move(means));
  return figure;
}

}  // namespace

bool is_comparison_template(const std::string& name) { return name == kDiffPlot || name == kMeanPlot; }

std::optional<Figure> build_comparison_figure(const GraphRecord& graph, const TableRecord& data) {
  return graph.template_name == kDiffPlot ? build_diffogram(graph, data) : build_means_plot(graph, data);
}

}  // namespace rt
