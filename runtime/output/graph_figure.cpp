#include "output/graph_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "host/log.h"
#include "host_object.h"
#include "missing_values.h"
#include "output/cell_display.h"
#include "output/comparison_figures.h"
#include "output/figure_data.h"
#include "output/output_records.h"
#include "output/posterior_figures.h"
#include "output/scatter_smoothers.h"

namespace rt {
namespace {

// The curve graphs: a template, the column it plots and the y axis. The
// band columns are "Lower" and "Upper" (or "LowerHPD" and "UpperHPD")
// before the curve column's name.
struct CurveTemplate {
  const char* template_name;
  const char* column;
  const char* y_label;
  bool probability;
};

constexpr CurveTemplate kCurveTemplates[] = {
    {"Quor.Tolma.Graphics.Survival", "Survival", "Survival Probability", true},
    {"Quor.Tolma.Graphics.CumHaz", "Cumhaz", "Cumulative Hazard", false},
    {"Quor.Tolma.Graphics.MCF", "MCF", "Mean Cumulative Function", false},
    {"Quor.Tolma.Graphics.CIF", "CIF", "Cumulative Incidence", true},
};

// The scatter graphs: one marker per row at the columns that the dynamic
// variables "xVar" and "yVar" name (the residual plots of the test of
// proportional hazards), under the smooth curve that "plotLoess" or
// "plotSpline" asks for, with its band at the level of "alpha" and the
// subtitle "title2" (output/scatter_smoothers.h).
constexpr const char* kScatterTemplates[] = {"Quor.Tolma.Graphics.zphPlot"};
// The curve is drawn through this many even points over the range of x.
constexpr int kSmoothGridPoints = 101;
constexpr double kDefaultAlpha = 0.05;

bool is_scatter_template(const std::string& name) {
  return std::find(std::begin(kScatterTemplates), std::end(kScatterTemplates), name) != std::end(kScatterTemplates);
}

const CurveTemplate* find_curve_template(const std::string& name) {
  for (const CurveTemplate& t : kCurveTemplates)
    if (name == t.template_name) return &t;
  return nullptr;
}

std::optional<size_t> find_time_column(const TableRecord& data) {
  for (size_t j = 0; j < data.columns.size(); ++j)
    if (data.columns[j].column_template == "GenericTime") return j;
  return find_column(data, "Time");
}

// The band columns the graph asks for: confidence limits with "plotCL",
// otherwise highest-posterior-density limits with "plotHPD".
std::optional<std::pair<size_t, size_t>> band_columns(const GraphRecord& graph, const TableRecord& data,
                                                      const std::string& curve) {
  for (const auto& [flag, infix] : {std::pair{"plotCL", ""}, std::pair{"plotHPD", "HPD"}}) {
    if (dynamic_number(graph, flag).value_or(0) != 1) continue;
    const auto lower = find_column(data, std::string("Lower") + infix + curve);
    const auto upper = find_column(data, std::string("Upper") + infix + curve);
    if (lower && upper) return std::pair{*lower, *upper};
  }
  return std::nullopt;
}

// The rows split into curves by the "groupIndex" column, in the order the
// curves first appear; one curve when the graph names no such column.
std::vector<std::vector<size_t>> curve_rows(const GraphRecord& graph, const TableRecord& data) {
  std::optional<size_t> index;
  if (const std::string* name = dynamic(graph, "groupIndex")) index = find_column(data, *name);
  std::vector<std::string> keys;
  std::vector<std::vector<size_t>> curves;
  for (size_t r = 0; r < data.rows.size(); ++r) {
    const std::string key = index ? cell_text(data.rows[r], *index) : "";
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      curves.push_back({r});
    } else {
      curves[static_cast<size_t>(at - keys.begin())].push_back(r);
    }
  }
  return curves;
}

// A curve's legend entry: its "group" column's value, else its index value.
std::string curve_label(const GraphRecord& graph, const TableRecord& data, size_t first_row) {
  for (const char* role : {"group", "groupIndex"}) {
    const std::string* name = dynamic(graph, role);
    if (name == nullptr) continue;
    if (const auto column = find_column(data, *name)) return cell_text(data.rows[first_row], *column);
  }
  return "";
}

// A figure over the columns that the dynamic variables "xVar" and "yVar"
// name, titled by the graph and its axes by the columns; nullopt when the
// data has no such columns.
std::optional<Figure> figure_over_named_columns(const GraphRecord& graph, const TableRecord& data,
                                                std::optional<size_t>* x, std::optional<size_t>* y) {
  const std::string* x_name = dynamic(graph, "xVar");
  const std::string* y_name = dynamic(graph, "yVar");
  *x = x_name != nullptr ? find_column(data, *x_name) : std::nullopt;
  *y = y_name != nullptr ? find_column(data, *y_name) : std::nullopt;
  if (!*x || !*y) return std::nullopt;
  Figure figure;
  figure.title = graph.label;
  figure.x_label = data.columns[**x].header;
  figure.y_label = data.columns[**y].header;
  return figure;
}

// The smooth curve over the markers that the graph asks for; one that the
// points cannot carry is left out with a note.
void add_smooth_curve(const GraphRecord& graph, FigureSeries* markers, Figure* figure) {
  ScatterSmoother kind;
  if (dynamic_number(graph, "plotLoess").value_or(0) == 1)
    kind = ScatterSmoother::kLoess;
  else if (dynamic_number(graph, "plotSpline").value_or(0) == 1)
    kind = ScatterSmoother::kSpline;
  else
    return;
  double alpha = dynamic_number(graph, "alpha").value_or(kDefaultAlpha);
  if (!(alpha > 0 && alpha < 1)) alpha = kDefaultAlpha;
  std::string why;
  std::optional<SmoothCurve> curve = smooth_scatter(kind, markers->x, markers->y, alpha, kSmoothGridPoints, &why);
  if (!curve) {
    log_line(LogClass::kNote, "the smooth curve of the graph %s is not drawn: %s", graph.name.c_str(), why.c_str());
    return;
  }
  markers->label = "Residuals";
  FigureSeries line;
  line.label = kind == ScatterSmoother::kLoess ? "Loess Smooth" : "Spline Smooth";
  line.x = std::move(curve->x);
  line.y = std::move(curve->fit);
  line.lower = std::move(curve->lower);
  line.upper = std::move(curve->upper);
  figure->series.push_back(std::move(line));
  if (const std::string* text = dynamic(graph, "title2"); text != nullptr && !text->empty())
    figure->subtitles.push_back(*text);
}

std::optional<Figure> build_scatter_figure(const GraphRecord& graph, const TableRecord& data) {
  std::optional<size_t> x, y;
  std::optional<Figure> made = figure_over_named_columns(graph, data, &x, &y);
  if (!made) return std::nullopt;
  Figure& figure = *made;
  figure.from_zero = false;
  FigureSeries series;
  series.markers = true;
  for (const TableRows::Row row : data.rows) {
    const double at = cell_number(row, x), value = cell_number(row, y);
    if (std::isnan(at) || std::isnan(value)) continue;
    series.x.push_back(at);
    series.y.push_back(value);
  }
  add_smooth_curve(graph, &series, &figure);
  figure.series.insert(figure.series.begin(), std::move(series));
  return made;
}

// The cumulative-residual and score-process graphs: an observed process
// and simulated paths of it, as step functions. The panel of cumulative
// residuals shows the first kPanelPaths paths kPathsPerCell to a plot,
// each plot with the observed process, kPanelColumns plots to a row.
constexpr const char* kResidualTemplate = "Quor.Tolma.Graphics.CResidual";
constexpr const char* kResidualPanelTemplate = "Quor.Tolma.Graphics.CResidualPanel";
constexpr const char* kScoreTemplate = "Quor.Tolma.Graphics.ScoreProcess";
constexpr size_t kPanelPaths = 8;
constexpr size_t kPathsPerCell = 2;
constexpr int kPanelColumns = 2;

bool is_process_template(const std::string& name) {
  return name == kResidualTemplate || name == kResidualPanelTemplate || name == kScoreTemplate;
}

void add_point(FigureSeries* series, double x, double y) {
  if (std::isnan(x)) return;
  series->x.push_back(x);
  series->y.push_back(y);
}

// The columns of residual plot data: one row per covariate value x
// ("Xvalue"), the observed process in "RResid" and path i in "Sim<i>".
struct ResidualColumns {
  size_t x = 0, observed = 0;
  std::vector<size_t> paths;
};

std::optional<ResidualColumns> residual_columns(const TableRecord& data) {
  const auto x = find_column(data, "Xvalue");
  const auto observed = find_column(data, "RResid");
  if (!x || !observed) return std::nullopt;
  ResidualColumns found{*x, *observed, {}};
  for (size_t i = 1;; ++i) {
    const auto column = find_column(data, "Sim" + std::to_string(i));
    if (!column) break;
    found.paths.push_back(*column);
  }
  return found;
}

// The observed process over the paths from `first` up to `end`.
void residual_series(const TableRecord& data, const ResidualColumns& columns, size_t first, size_t end,
                     Figure* figure) {
  figure->x_label = data.columns[columns.x].header;
  figure->y_label = data.columns[columns.observed].header;
  for (size_t k = first; k < end; ++k) {
    FigureSeries path;
    path.step = path.faint = true;
    for (const auto& row : data.rows) add_point(&path, cell_number(row, columns.x), cell_number(row, columns.paths[k]));
    figure->series.push_back(std::move(path));
  }
  FigureSeries line;
  line.step = true;
  for (const auto& row : data.rows) add_point(&line, cell_number(row, columns.x), cell_number(row, columns.observed));
  figure->series.push_back(std::move(line));
}

// The panel's plots, kPathsPerCell paths each; one plot when the paths
// fill no more.
void residual_panel(const TableRecord& data, const ResidualColumns& columns, Figure* figure) {
  const size_t paths = std::min(columns.paths.size(), kPanelPaths);
  for (size_t first = 0; first == 0 || first < paths; first += kPathsPerCell) {
    Figure& cell = figure->panels.emplace_back();
    cell.from_zero = false;
    residual_series(data, columns, first, std::min(first + kPathsPerCell, paths), &cell);
  }
  figure->panel_columns = kPanelColumns;
  if (figure->panels.size() > 1) return;
  Figure single = std::move(figure->panels.front());
  single.title = figure->title;
  single.subtitles = figure->subtitles;
  *figure = std::move(single);
}

// Score-process plot data: the observed rows (Sim 0) at "Time0", then each
// path's rows (Sim m) at "Time".
bool score_series(const TableRecord& data, Figure* figure) {
  const auto time0 = find_column(data, "Time0");
  const auto time = find_column(data, "Time");
  const auto score = find_column(data, "Score");
  const auto sim = find_column(data, "Sim");
  if (!time0 || !time || !score || !sim) return false;
  figure->x_label = data.columns[*time0].header;
  figure->y_label = data.columns[*score].header;
  FigureSeries line;
  line.step = true;
  std::vector<FigureSeries> paths;
  double current = 0;
  for (const auto& row : data.rows) {
    const double m = cell_number(row, sim);
    if (m == 0) {
      add_point(&line, cell_number(row, time0), cell_number(row, score));
      continue;
    }
    if (paths.empty() || m != current) {
      paths.emplace_back();
      paths.back().step = paths.back().faint = true;
      current = m;
    }
    add_point(&paths.back(), cell_number(row, time), cell_number(row, score));
  }
  for (FigureSeries& path : paths) figure->series.push_back(std::move(path));
  figure->series.push_back(std::move(line));
  return true;
}

// The ROC graphs: a line per value of the "groupIndex" column through the
// columns "xVar" and "yVar" name, with its band between the columns
// "Lower" and "Upper" when "plotCL" is 1; the ROC curves on the unit
// square with the diagonal of a score no better than chance, the AUC over
// time as a step function on the probability scale, its differences as one
// on their own scale.
struct LineTemplate {
  const char* template_name;
  bool step;
  bool probability;
  bool diagonal;
};

constexpr LineTemplate kLineTemplates[] = {
    {"Quor.Tolma.Graphics.ROCCurve", false, true, true},
    {"Quor.Tolma.Graphics.AUCPlot", true, true, false},
    {"Quor.Tolma.Graphics.AUCDiffPlot", true, false, false},
};

const LineTemplate* find_line_template(const std::string& name) {
  for (const LineTemplate& t : kLineTemplates)
    if (name == t.template_name) return &t;
  return nullptr;
}

std::optional<Figure> build_line_figure(const GraphRecord& graph, const TableRecord& data, const LineTemplate& kind) {
  std::optional<size_t> x, y;
  std::optional<Figure> made = figure_over_named_columns(graph, data, &x, &y);
  if (!made) return std::nullopt;
  Figure& figure = *made;
  figure.probability_scale = kind.probability;
  figure.from_zero = kind.probability;
  if (kind.diagonal) {
    figure.x_min = 0;
    figure.x_max = 1;
    figure.diagonal = true;
  }
  const auto band = band_columns(graph, data, "");
  const std::vector<std::vector<size_t>> curves = curve_rows(graph, data);
  for (const std::vector<size_t>& rows : curves) {
    FigureSeries series;
    series.step = kind.step;
    if (curves.size() > 1) series.label = curve_label(graph, data, rows.front());
    for (size_t r : rows) {
      const double at = cell_number(data.rows[r], x);
      if (std::isnan(at)) continue;
      add_point(&series, at, cell_number(data.rows[r], y));
      if (band) {
        series.lower.push_back(cell_number(data.rows[r], band->first));
        series.upper.push_back(cell_number(data.rows[r], band->second));
      }
    }
    figure.series.push_back(std::move(series));
  }
  return made;
}

// The footnote of the supremum test: its p-value shown as the test's
// table shows it.
std::string supremum_test_footnote(const GraphRecord& graph, double resample) {
  const double p_value = dynamic_number(graph, "pvalue").value_or(0);
  ColumnValues values;
  values.add(p_value);
  const std::string shown = display_number(p_value, choose_layout(pvalue_format(), values));
  char simulations[48];
  std::snprintf(simulations, sizeof simulations, " (%.0f simulations)", resample);
  return "Supremum test: Pr > MaxAbsVal " + std::string(shown.front() == '<' ? "" : "= ") + shown + simulations;
}

std::optional<Figure> build_process_figure(const GraphRecord& graph, const TableRecord& data) {
  Figure figure;
  figure.from_zero = false;
  figure.title = graph.label;
  if (const std::string* name = dynamic(graph, "Var")) figure.title += " for " + *name;
  if (const std::string* text = dynamic(graph, "secondTitle"); text != nullptr && !text->empty())
    figure.subtitles.push_back(*text);
  const double resample = dynamic_number(graph, "Resample").value_or(0);
  if (resample > 0) figure.footnote = supremum_test_footnote(graph, resample);
  if (graph.template_name == kScoreTemplate) {
    if (!score_series(data, &figure)) return std::nullopt;
    return figure;
  }
  const std::optional<ResidualColumns> columns = residual_columns(data);
  if (!columns) return std::nullopt;
  if (graph.template_name == kResidualPanelTemplate)
    residual_panel(data, *columns, &figure);
  else
    residual_series(data, *columns, 0, columns->paths.size(), &figure);
  return figure;
}

}  // namespace

std::optional<Figure> build_figure(const GraphRecord& graph, const TableRecord* data) {
  if (data == nullptr) return std::nullopt;
  if (std::optional<Figure> posterior = build_posterior_figure(graph, *data)) return posterior;
  if (is_scatter_template(graph.template_name)) return build_scatter_figure(graph, *data);
  if (is_process_template(graph.template_name)) return build_process_figure(graph, *data);
  if (const LineTemplate* line = find_line_template(graph.template_name)) return build_line_figure(graph, *data, *line);
  if (is_comparison_template(graph.template_name)) return build_comparison_figure(graph, *data);
  const CurveTemplate* kind = find_curve_template(graph.template_name);
  if (kind == nullptr) return std::nullopt;
  const std::optional<size_t> time = find_time_column(*data);
  const std::optional<size_t> curve = find_column(*data, kind->column);
  if (!time || !curve) return std::nullopt;
  const auto band = band_columns(graph, *data, kind->column);

  Figure figure;
  const std::string* title = dynamic(graph, "title1");
  figure.title = title != nullptr ? *title : graph.label;
  for (const char* name : {"title2", "title3"})
    if (const std::string* text = dynamic(graph, name); text != nullptr && !text->empty())
      figure.subtitles.push_back(*text);
  if (const std::string* text = dynamic(graph, "title4")) figure.footnote = *text;
  figure.x_label = data->columns[*time].header;
  figure.y_label = kind->y_label;
  figure.probability_scale = kind->probability;
  figure.x_min = dynamic_number(graph, "XVIEWMIN");
  figure.x_max = dynamic_number(graph, "XVIEWMAX");
  // The more curves share a graph, the fainter each band.
  if (const auto transparency = dynamic_number(graph, "Transparency"))
    figure.band_opacity = std::clamp(1 - *transparency, 0.05, 0.5);

  const std::vector<std::vector<size_t>> curves = curve_rows(graph, *data);
  if (curves.size() > 1)
    if (const std::string* name = dynamic(graph, "groupName")) figure.legend_title = *name;
  for (const std::vector<size_t>& rows : curves) {
    FigureSeries series;
    series.step = true;
    if (curves.size() > 1) series.label = curve_label(graph, *data, rows.front());
    for (size_t r : rows) {
      const double x = cell_number(data->rows[r], time);
      if (std::isnan(x)) continue;
      series.x.push_back(x);
      series.y.push_back(cell_number(data->rows[r], curve));
      if (band) {
        series.lower.push_back(cell_number(data->rows[r], band->first));
        series.upper.push_back(cell_number(data->rows[r], band->second));
      }
    }
    figure.series.push_back(std::move(series));
  }
  return figure;
}

}  // namespace rt
