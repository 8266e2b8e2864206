/*
 * Turns the compared least-squares means of one effect into tables of plot data and the graph
 * records that refer to them. Both public functions fill a table row by row and hand it to
 * emit_graph, which prints the table first and attaches the result to the record before emitting
 * it. The means plot is emitted for whatever means it is given, while the diffogram needs at least
 * one pair with usable numbers.
 */
#include "bridges/lsmeans_graphs.h"

#include <cmath>

#include "output/output_records.h"
#include "output/output_system.h"
#include "output/report_tables.h"

namespace rt {
namespace {

void emit_graph(OutputSystem& output, ReportTable data, const char* graph_template, std::string title,
                std::vector<std::pair<std::string, std::string>> dynamics) {
  GraphRecord graph;
  graph.place = output.place();
  // Copied while data still holds its name: the table is moved into print_report_table further
  // down.
  graph.name = data.name;
  graph.label = std::move(title);
  graph.template_name = graph_template;
  graph.dynamics = std::move(dynamics);
  graph.data_objects.push_back(print_report_table(output, std::move(data)));
  output.emit(std::move(graph));
}

ReportTable plot_data(const char* template_name, const char* name, std::vector<ReportColumn> columns) {
  ReportTable table;
  table.template_name = template_name;
  table.name = name;
  table.plot_data = true;
  table.columns = std::move(columns);
  return table;
}

// The limits a difference is drawn over: the simultaneous ones when the
// family was adjusted.
std::pair<double, double> drawn_limits(const CombinationResult& d) {
  // One NaN bound rejects both adjusted limits, so an interval never mixes an adjusted end with an
  // unadjusted one.
  if (!std::isnan(d.adjusted_lower) && !std::isnan(d.adjusted_upper)) return {d.adjusted_lower, d.adjusted_upper};
  return {d.lower, d.upper};
}

}  // namespace

void draw_means_plot(OutputSystem& output, const ComparedMeans& compared, bool join, bool limits) {
  const std::string header = compared.effect + " LS-Mean";
  ReportTable data = plot_data("Quor.Tolma.LSMeanPlot", "LSMeanPlot", {{"Position", "Position", kColumnNumeric},
                                              {"Level", compared.effect, kColumnCharacter},
                                              {"Estimate", header, kColumnNumeric},
                                              {"Lower", "Lower", kColumnNumeric},
                                              {"Upper", "Upper", kColumnNumeric}});
  for (size_t i = 0; i < compared.means.size(); ++i) {
    const CombinationResult& m = compared.means[i];
    // NaN estimates are not filtered out here, so Position i + 1 stays tied to means[i]; levels
    // must be as long as means.
    data.rows.push_back({number_cell(static_cast<double>(i + 1)), text_cell(compared.levels[i]),
                         number_cell(m.estimate), number_cell(m.lower), number_cell(m.upper)});
  }
  emit_graph(output, std::move(data), "Quor.Tolma.Graphics.LSMeanPlot", compared.effect + " Least Squares Means",
             {{"join", join ? "1" : "0"}, {"limits", limits ? "1" : "0"}});
}

bool draw_diffogram(OutputSystem& output, const ComparedMeans& compared) {
  const std::string header = compared.effect + " LS-Mean";
  ReportTable data = plot_data("Quor.Tolma.DiffPlot", "DiffPlot", {{"Kind", "Kind", kColumnCharacter},
                                            {"Level", compared.effect, kColumnCharacter},
                                            {"X", header, kColumnNumeric},
                                            {"Y", header, kColumnNumeric}});
  // X and Y are the same estimate, which puts each mean on the diagonal.
  for (size_t i = 0; i < compared.means.size(); ++i)
    if (!std::isnan(compared.means[i].estimate))
      data.rows.push_back({text_cell("Mean"), text_cell(compared.levels[i]), number_cell(compared.means[i].estimate),
                           number_cell(compared.means[i].estimate)});
  bool drawn = false;
  for (size_t k = 0; k < compared.pairs.size(); ++k) {
    // pairs and differences run in parallel, and a and b index means and levels without a bounds
    // check.
    const auto [a, b] = compared.pairs[k];
    const double x = compared.means[a].estimate, y = compared.means[b].estimate;
    const auto [lower, upper] = drawn_limits(compared.differences[k]);
    if (std::isnan(x) || std::isnan(y) || std::isnan(lower) || std::isnan(upper)) continue;
    // The segment (x + t, y - t), |t| up to a quarter of the width of the
    // interval of a - b (whose middle is x - y), crosses the diagonal where
    // t = (y - x) / 2: it reaches it exactly when the interval holds 0.
    const double quarter = (upper - lower) / 4;
    // The comparisons are strict: an interval that ends exactly at 0 is not significant.
    const char* kind = lower > 0 || upper < 0 ? "Significant" : "Not significant";
    const std::string label = compared.levels[a] + " - " + compared.levels[b];
    // The two rows are the ends of one segment. With x = 5, y = 3 and limits 1 to 3, quarter is
    // 0.5 and the ends are (4.5, 3.5) and (5.5, 2.5), whose X - Y gives back the limits 1 and 3.
    for (const double t : {-quarter, quarter})
      data.rows.push_back({text_cell(kind), text_cell(label), number_cell(x + t), number_cell(y - t)});
    drawn = true;
  }
  // Without a drawn pair the Mean rows already collected are dropped, and no table is printed
  // either.
  if (drawn) emit_graph(output, std::move(data), "Quor.Tolma.Graphics.DiffPlot", "Differences of " + header + "s", {});
  return drawn;
}

}  // namespace rt
