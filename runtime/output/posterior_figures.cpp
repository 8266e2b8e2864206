/*
 * Matches a graph's template name against a fixed table, resolves the parameters the graph names
 * to columns of the data, and builds one plot for each pairing of parameter and plot kind. Each
 * plot reads its column afresh into two equally long vectors, which a trace shows as they are and
 * the other kinds reduce to needles or a curve. Only the template table outlives a call. An
 * unknown template, a graph that names no parameter or a column that is not found yields no figure
 * at all.
 */
#include "output/posterior_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "missing_values.h"
#include "output/figure_data.h"
#include "output/output_records.h"

namespace rt {
namespace {

enum class Panel { kTrace, kAutocorr, kDensity };

// Each template: the plots of one parameter, in the order they are laid
// out, and whether several parameters share the graph.
struct PosteriorTemplate {
  const char* name;
  std::vector<Panel> per_parameter;
  // Consulted only when a parameter has a single plot: "_NCOLS" then sets the columns of the grid.
  // With two or three plots per parameter their number decides.
  bool slots;
};

const std::vector<PosteriorTemplate>& templates() {
  // Built on the first call and shared from then on, so iterators from separate calls of
  // templates() belong to the same vector.
  static const std::vector<PosteriorTemplate> kTemplates = {
      {"Quor.Tolma.Graphics.Trace", {Panel::kTrace}, false},
      {"Quor.Tolma.Graphics.Autocorr", {Panel::kAutocorr}, false},
      {"Quor.Tolma.Graphics.AutoCorr", {Panel::kAutocorr}, false},
      {"Quor.Tolma.Graphics.Density", {Panel::kDensity}, false},
      {"Quor.Tolma.Graphics.TraceAutocorrDensity", {Panel::kTrace, Panel::kAutocorr, Panel::kDensity}, false},
      {"Quor.Tolma.Graphics.TracePanel", {Panel::kTrace}, true},
      {"Quor.Tolma.Graphics.AutoCorrPanel", {Panel::kAutocorr}, true},
      {"Quor.Tolma.Graphics.DensityPanel", {Panel::kDensity}, true},
      {"Quor.Tolma.Graphics.TraceAutocorr", {Panel::kTrace, Panel::kAutocorr}, true},
      {"Quor.Tolma.Graphics.TraceDensity", {Panel::kTrace, Panel::kDensity}, true},
      {"Quor.Tolma.Graphics.AutocorrDensity", {Panel::kAutocorr, Panel::kDensity}, true},
  };
  return kTemplates;
}

// The lags drawn without "MaxLags".
constexpr int kDefaultLags = 50;
// Points of a density curve.
constexpr int kDensityPoints = 201;
// The curve reaches three bandwidths beyond the extreme draws.
constexpr double kDensityReach = 3;

int dynamic_integer(const GraphRecord& graph, const std::string& name, int fallback) {
  const std::string* text = dynamic(graph, name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text->c_str(), &end, 10);
  // Leading digits are enough: "12abc" gives 12, while "abc" leaves end at the start of the text
  // and gives the fallback.
  return end == text->c_str() ? fallback : static_cast<int>(value);
}

// The column's values with the iteration beside each; missing values are
// left out.
void read_draws(const TableRecord& data, size_t column, std::optional<size_t> iteration, std::vector<double>* x,
                std::vector<double>* y) {
  for (size_t r = 0; r < data.rows.size(); ++r) {
    const TableRows::Row row = data.rows[r];
    // Skipping before either push keeps x and y the same length, with matching entries.
    if (column >= row.size() || row[column].is_text || is_missing(row[column].number)) continue;
    // Without an iteration column the row number from 1 stands in. It counts the skipped rows too:
    // with the second of three values missing, x is 1, 3.
    const double at = iteration && *iteration < row.size() ? row[*iteration].number : static_cast<double>(r + 1);
    x->push_back(at);
    y->push_back(row[column].number);
  }
}

Figure trace(const std::vector<double>& iterations, const std::vector<double>& draws, const std::string& label) {
  Figure f;
  f.from_zero = false;
  f.x_label = "Iteration";
  f.y_label = label;
  f.title = label;
  FigureSeries s;
  s.x = iterations;
  s.y = draws;
  f.series.push_back(std::move(s));
  return f;
}

// r_k = sum_{i<n-k} (x_i - m)(x_{i+k} - m) / sum_i (x_i - m)^2, drawn as a
// needle from 0 at each lag.
Figure autocorrelations(const std::vector<double>& draws, int max_lag, const std::string& label) {
  Figure f;
  f.x_label = "Lag";
  f.y_label = "Autocorrelation";
  f.title = label;
  // An axis from zero would start at 0 and cut off negative autocorrelations.
  f.from_zero = false;
  const size_t n = draws.size();
  double mean = 0;
  for (double v : draws) mean += v;
  // The divisor of at least 1 keeps an empty sample from dividing zero by zero.
  mean /= std::max<size_t>(n, 1);
  double c0 = 0;
  for (double v : draws) c0 += (v - mean) * (v - mean);
  FigureSeries needles;
  // A lag needs at least one pair of draws, so 10 draws with the default of 50 stop at lag 9. No
  // draws leave lag 0 alone.
  const int lags = std::clamp(max_lag, 0, static_cast<int>(n > 0 ? n - 1 : 0));
  for (int k = 0; k <= lags; ++k) {
    double ck = 0;
    // Pairs are taken by position among the kept draws, so a missing value closes up and does not
    // count towards the lag.
    for (size_t i = 0; i + static_cast<size_t>(k) < n; ++i) ck += (draws[i] - mean) * (draws[i + k] - mean);
    // Constant draws have c0 = 0 and get r = 0 at every lag, lag 0 included, instead of a division
    // by zero.
    const double r = c0 > 0 ? ck / c0 : 0;
    // The NaN ends each needle: the curve is drawn as one path that breaks at a NaN, and without
    // it the tip of one needle would join the foot of the next.
    for (double y : {0.0, r, std::nan("")}) {
      needles.x.push_back(k);
      needles.y.push_back(y);
    }
  }
  f.series.push_back(std::move(needles));
  return f;
}

// A Gaussian kernel density with the normal reference bandwidth
// h = 1.06 s n^(-1/5) (s the draws' standard deviation), over the draws'
// range widened by three bandwidths.
Figure density(const std::vector<double>& draws, const std::string& label) {
  Figure f;
  f.title = label;
  f.x_label = label;
  f.y_label = "Density";
  f.from_zero = false;
  const size_t n = draws.size();
  // The extremes are dereferenced below, which needs at least one draw.
  if (n == 0) return f;
  double mean = 0;
  for (double v : draws) mean += v;
  mean /= static_cast<double>(n);
  double ss = 0;
  for (double v : draws) ss += (v - mean) * (v - mean);
  const double sd = n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : 0;
  const auto [low_it, high_it] = std::minmax_element(draws.begin(), draws.end());
  const double spread = *high_it - *low_it;
  // For 32 draws the power is 0.5, so h is 0.53 sd.
  double h = 1.06 * sd * std::pow(static_cast<double>(n), -0.2);
  // A single draw or constant draws give h = 0, by which the kernel would divide. One draw of 5
  // gets h = 0.05 and a curve from 4.85 to 5.15; the floor of 1.0 keeps h positive for draws at 0.
  if (!(h > 0)) h = spread > 0 ? spread / 10 : std::max(std::fabs(mean), 1.0) * 0.01;
  const double low = *low_it - kDensityReach * h, high = *high_it + kDensityReach * h;
  FigureSeries curve;
  // Scales the sum of the kernels so that the area under the whole curve is 1.
  const double norm = 1 / (static_cast<double>(n) * h * std::sqrt(2 * std::numbers::pi));
  for (int g = 0; g < kDensityPoints; ++g) {
    // Dividing by one less than the number of points puts the first at low and the last at high.
    const double at = low + (high - low) * g / (kDensityPoints - 1);
    double sum = 0;
    for (double v : draws) {
      const double z = (at - v) / h;
      sum += std::exp(-0.5 * z * z);
    }
    curve.x.push_back(at);
    curve.y.push_back(sum * norm);
  }
  f.series.push_back(std::move(curve));
  return f;
}

Figure one_plot(Panel panel, const GraphRecord& graph, const TableRecord& data, size_t column,
                const std::string& label) {
  std::vector<double> iterations, draws;
  read_draws(data, column, find_column(data, "Iteration"), &iterations, &draws);
  switch (panel) {
    case Panel::kTrace: return trace(iterations, draws, label);
    case Panel::kAutocorr: return autocorrelations(draws, dynamic_integer(graph, "MaxLags", kDefaultLags), label);
    case Panel::kDensity: return density(draws, label);
  }
  return Figure{};
}

// The parameters a graph names: "_YVAR", or "_YVAR1", "_YVAR2", ...
std::vector<std::pair<std::string, std::string>> named_parameters(const GraphRecord& graph) {
  std::vector<std::pair<std::string, std::string>> out;
  if (const std::string* column = dynamic(graph, "_YVAR")) {
    const std::string* label = dynamic(graph, "_YLABEL");
    out.emplace_back(*column, label != nullptr ? *label : *column);
    return out;
  }
  // The numbering must run on from 1: "_YVAR1" and "_YVAR3" without "_YVAR2" give the first
  // parameter only.
  for (int s = 1;; ++s) {
    const std::string* column = dynamic(graph, "_YVAR" + std::to_string(s));
    if (column == nullptr) break;
    const std::string* label = dynamic(graph, "_YLABEL" + std::to_string(s));
    out.emplace_back(*column, label != nullptr ? *label : *column);
  }
  return out;
}

}  // namespace

std::optional<Figure> build_posterior_figure(const GraphRecord& graph, const TableRecord& data) {
  const auto kind = std::find_if(templates().begin(), templates().end(),
                                 [&](const PosteriorTemplate& t) { return graph.template_name == t.name; });
  if (kind == templates().end()) return std::nullopt;
  const auto parameters = named_parameters(graph);
  if (parameters.empty()) return std::nullopt;
  Figure figure;
  figure.title = graph.label;
  for (const auto& [column_name, label] : parameters) {
    const std::optional<size_t> column = find_column(data, column_name);
    if (!column) return std::nullopt;
    // All plots of one parameter come before those of the next. Two parameters with trace and
    // density give four panels that fill two columns row by row, one parameter to a row.
    for (Panel panel : kind->per_parameter) figure.panels.push_back(one_plot(panel, graph, data, *column, label));
  }
  // A panel of slots has a row per parameter of the plots of each; one
  // parameter's plots stand side by side, the combined one two over one.
  const int per = static_cast<int>(kind->per_parameter.size());
  if (kind->slots && per == 1)
    figure.panel_columns = std::max(1, dynamic_integer(graph, "_NCOLS", 1));
  else
    figure.panel_columns = per == 3 ? 2 : per;
  // A lone plot is returned without the grid, so it is drawn at the full size of a single graph.
  // The graph's label replaces the parameter's as its title.
  if (figure.panels.size() == 1) {
    Figure single = std::move(figure.panels.front());
    single.title = graph.label;
    return single;
  }
  return figure;
}

}  // namespace rt
