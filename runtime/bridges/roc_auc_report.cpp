/*
 * Turns the finished results of a time-dependent ROC analysis into printed tables and graph
 * records on the OutputSystem. Each table is built whole and moved into the printing call; each
 * graph first gathers its points in a GraphData, whose table draw prints and then ties to the
 * graph. Results are laid out model by model with the times running fastest, and model 0 is the
 * one the others are subtracted from.
 */
#include "bridges/roc_auc_report.h"

#include <cmath>
#include <cstdio>

#include "bridges/roc_report_columns.h"
#include "host_object.h"
#include "output/output_system.h"

namespace rt {
namespace {

// Six significant digits without trailing zeros: 12.0 gives "12" and 0.25 gives "0.25".
std::string time_text(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", t);
  return text;
}

void add_time_column(ReportTable& table) { table.columns.push_back({"Time", "Time", kColumnNumeric}); }

bool nothing_else_asked(const RocSettings& settings) {
  return settings.roc_aucdiff == 0 && settings.roc_iauc == 0 && settings.plot_bits == 0 &&
         settings.outroc_data == nullptr && settings.outauc_data == nullptr;
}

// A graph's data: one row per point, the curve it belongs to named in
// "Curve"; the graph draws "Y" over "X", a line per curve, with its band
// between "Lower" and "Upper" when the data has limits.
struct GraphData {
  ReportTable table;
  bool limits = false;
  // The choice of limits fixes the columns, and with them which add fits: three cells per row
  // without limits, five with them.
  GraphData(const char* name, const char* x_header, const char* y_header, bool with_limits = false)
      : limits(with_limits) {
    table.template_name = std::string(kRocTemplateRoot) + name;
    table.name = name;
    table.plot_data = true;
    table.columns = {
        {"Curve", "Curve", kColumnCharacter}, {"X", x_header, kColumnNumeric}, {"Y", y_header, kColumnNumeric}};
    if (limits) {
      table.columns.push_back({"Lower", "Lower", kColumnNumeric});
      table.columns.push_back({"Upper", "Upper", kColumnNumeric});
    }
  }
  void add(const std::string& curve, double x, double y) {
    // An undefined value leaves no row, so a graph with nothing but NaN values ends up empty and
    // draw passes over it.
    if (std::isnan(y)) return;
    table.rows.push_back({text_cell(curve), number_cell(x), number_cell(y)});
  }
  void add(const std::string& curve, double x, const EstimateWithLimits& y) {
    if (std::isnan(y.estimate)) return;
    table.rows.push_back(
        {text_cell(curve), number_cell(x), number_cell(y.estimate), number_cell(y.lower), number_cell(y.upper)});
  }
};

// Takes the data by value because its table is moved into the output. The name is copied out
// before that move, and the table is printed before the graph is emitted, since the graph record
// holds what the printing returns.
void draw(OutputSystem& output, GraphData data, const char* graph_template, std::string title) {
  if (data.table.rows.empty()) return;
  GraphRecord graph;
  graph.place = output.place();
  graph.name = data.table.name;
  graph.label = std::move(title);
  graph.template_name = std::string(kRocTemplateRoot) + "Graphics." + graph_template;
  graph.dynamics = {{"xVar", "X"}, {"yVar", "Y"}, {"groupIndex", "Curve"}};
  if (data.limits) graph.dynamics.emplace_back("plotCL", "1");
  graph.data_objects.push_back(print_report_table(output, std::move(data.table)));
  output.emit(std::move(graph));
}

// PLOTS=ROC: by default one graph per time with every model; with
// OVERLAY=INDIVIDUAL one per model with every time.
void draw_roc_curves(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                     const AucResults& results, HostPool* pool) {
  const bool per_model = settings.overlay_individual != 0;
  // With 2 models and 3 times the default makes 3 graphs of up to 2 curves, and the individual
  // layout 2 graphs of up to 3.
  const size_t graphs = per_model ? sample.models.size() : results.times.size();
  for (size_t g = 0; g < graphs; ++g) {
    GraphData data("ROCCurve", "1 - Specificity", "Sensitivity");
    visit_roc_curves(settings, sample, results.times, pool,
                     [&](size_t m, size_t j, std::span<const double> se, std::span<const double> sp) {
                       // The curves are visited anew for each graph, and those whose time (or
                       // model) number is not g are passed over.
                       if ((per_model ? m : j) != g) return true;
                       const std::string curve =
                           per_model ? "Time " + time_text(results.times[j]) : model_label(sample, m);
                       // The curve begins in the upper right corner, where everyone counts as
                       // positive: sensitivity 1 and specificity 0.
                       data.add(curve, 1, 1);
                       for (size_t k = 0; k < se.size(); ++k) data.add(curve, 1 - sp[k], se[k]);
                       return true;
                     });
    draw(output, std::move(data), "ROCCurve",
         per_model ? "ROC Curves for " + model_label(sample, g) : "ROC Curves at Time " + time_text(results.times[g]));
  }
}

void draw_area_graphs(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                      const AucResults& results) {
  const size_t models = sample.models.size();
  if ((settings.plot_bits & kPlotAuc) != 0) {
    const size_t events = results.event_times.size();
    const bool band = !results.event_limits.empty();
    GraphData data("AUCPlot", "Time", "AUC", band);
    for (size_t m = 0; m < models; ++m)
      for (size_t k = 0; k < events; ++k) {
        // The limits lie in one flat array, a block of event times per model: with 40 event times,
        // model 2 at k = 5 is entry 85.
        if (band)
          data.add(model_label(sample, m), results.event_times[k], results.event_limits[m * events + k]);
        else
          data.add(model_label(sample, m), results.event_times[k], results.event_at(m, k));
      }
    draw(output, std::move(data), "AUCPlot", "Time-Dependent AUC");
  }
  // A difference needs a second model. A point is dropped when either model's AUC is NaN, since
  // the difference is then NaN too. With 0.80 for model 0 and 0.72 for model 1 the point lies at
  // 0.08, so values above zero favour model 0.
  if ((settings.plot_bits & kPlotAucDiff) != 0 && models > 1) {
    GraphData data("AUCDiffPlot", "Time", "AUC Difference");
    for (size_t m = 1; m < models; ++m)
      for (size_t k = 0; k < results.event_times.size(); ++k)
        data.add(model_label(sample, 0) + " - " + model_label(sample, m), results.event_times[k],
                 results.event_at(0, k) - results.event_at(m, k));
    draw(output, std::move(data), "AUCDiffPlot", "Differences of the Time-Dependent AUC");
  }
}

}  // namespace

void print_auc_tables(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                      const AucResults& results) {
  const size_t models = sample.models.size(), times = results.times.size();
  const double alpha = settings.roc_alpha;
  if (settings.roc_auc != 0 || nothing_else_asked(settings)) {
    ReportTable table;
    table.template_name = std::string(kRocTemplateRoot) + "AUC";
    table.name = "AUC";
    table.label = "Time-Dependent Area under the ROC Curve";
    table.columns.push_back({"Source", "Source", kColumnCharacter});
    add_time_column(table);
    // The same two flags go to the column helper and the cell helper, so that the cells of a row
    // agree with the columns.
    add_estimate_columns(table, "AUC", results.errors, false, alpha);
    for (size_t m = 0; m < models; ++m)
      for (size_t j = 0; j < times; ++j) {
        std::vector<OutputCell> row{text_cell(model_label(sample, m)), number_cell(results.times[j])};
        append_estimate_cells(row, results.at(m, j), results.errors, false);
        table.rows.push_back(std::move(row));
      }
    print_report_table(output, std::move(table));
  }
  if (!results.differences.empty()) {
    ReportTable table;
    table.template_name = std::string(kRocTemplateRoot) + "AUCDiff";
    table.name = "AUCDiff";
    table.label = "Differences of the Time-Dependent AUC";
    table.columns.push_back({"Comparison", "Comparison", kColumnCharacter});
    add_time_column(table);
    add_estimate_columns(table, "Difference", results.errors, results.errors, alpha);
    for (size_t k = 1; k < models; ++k)
      for (size_t j = 0; j < times; ++j) {
        std::vector<OutputCell> row{text_cell(model_label(sample, 0) + " - " + model_label(sample, k)),
                                    number_cell(results.times[j])};
        // Model 0 has no block of its own here, hence k - 1: with 3 times, model 2 at the second
        // time is entry (2 - 1) * 3 + 1 = 4. The last flag, false for the plain AUC table, follows
        // the errors here, because a test needs a standard error.
        append_estimate_cells(row, results.differences[(k - 1) * times + j], results.errors, results.errors);
        table.rows.push_back(std::move(row));
      }
    print_report_table(output, std::move(table));
  }
  if (!results.integrated.empty()) {
    ReportTable table;
    table.template_name = std::string(kRocTemplateRoot) + "IAUC";
    table.name = "IAUC";
    table.label = "Integrated Time-Dependent AUC";
    table.columns = {{"Source", "Source", kColumnCharacter}, {"IAUC", "Integrated AUC", kColumnNumeric}};
    for (size_t m = 0; m < models; ++m)
      table.rows.push_back({text_cell(model_label(sample, m)), number_cell(results.integrated[m])});
    print_report_table(output, std::move(table));
  }
}

void draw_roc_graphs(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                     const AucResults& results, HostPool* pool) {
  if ((settings.plot_bits & kPlotRoc) != 0) draw_roc_curves(output, settings, sample, results, pool);
  // Called whatever the plot bits are, since it tests its own.
  draw_area_graphs(output, settings, sample, results);
}

}  // namespace rt
