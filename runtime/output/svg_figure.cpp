#include "output/svg_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/output_renderers.h"

namespace rt {
namespace {

constexpr double kWidth = 640;
constexpr double kPlotHeight = 360;     // the plotting area
constexpr double kLeft = 72;            // room for the y tick labels and axis label
constexpr double kRight = 24;
constexpr double kTitleLine = 22;
constexpr double kAxisRoom = 52;        // x tick labels and axis label
constexpr double kLegendLine = 18;
constexpr int kWantedTicks = 7;
constexpr double kEdgeRoom = 0.04;    // of the range: after the last point, or around scattered data

// Colours that stay apart for the first curves, then repeat.
constexpr const char* kPalette[] = {"#2a5caa", "#c0392b", "#1e8449", "#8e44ad", "#d68910",
                                    "#117a8b", "#7b7d7d", "#a04000"};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string tick_label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::abs(value) < 1e-12 ? 0.0 : value);
  return text;
}

const char* colour(size_t k) { return kPalette[k % (sizeof kPalette / sizeof kPalette[0])]; }

struct Scale {
  double low, high, from, to;  // data range onto pixel range
  double operator()(double v) const { return from + (v - low) / (high - low) * (to - from); }
};

void widen_if_flat(double* low, double* high) {
  if (*high > *low) return;
  *high = *low + (*low == 0 ? 1 : std::abs(*low));
}

// The range of the finite values, or nothing when there are none.
void extend_range(const std::vector<double>& values, double* low, double* high) {
  for (double v : values)
    if (std::isfinite(v)) {
      *low = std::min(*low, v);
      *high = std::max(*high, v);
    }
}

// An axis that spans its data: a little room on both sides of it.
void pad_range(double* low, double* high) {
  if (*low > *high) *low = *high = 0;
  const double room = kEdgeRoom * (*high - *low);
  *low -= room;
  *high += room;
}

Scale x_scale(const Figure& f, double left, double right) {
  double low = f.from_zero ? 0 : HUGE_VAL, high = f.from_zero ? 0 : -HUGE_VAL;
  for (const FigureSeries& s : f.series) extend_range(s.x, &low, &high);
  if (f.from_zero) {
    low = f.x_min.value_or(low);
    // A little room after the last point, so that a drop there is seen.
    high = f.x_max.value_or(high + kEdgeRoom * (high - low));
  } else {
    pad_range(&low, &high);
    low = f.x_min.value_or(low);
    high = f.x_max.value_or(high);
  }
  widen_if_flat(&low, &high);
  return {low, high, left, right};
}

Scale y_scale(const Figure& f, double top, double bottom) {
  double low = 0, high = f.probability_scale ? 1 : 0;
  if (!f.from_zero) {
    low = HUGE_VAL;
    high = -HUGE_VAL;
    for (const FigureSeries& s : f.series)
      for (const std::vector<double>* values : {&s.y, &s.lower, &s.upper}) extend_range(*values, &low, &high);
    pad_range(&low, &high);
  } else if (!f.probability_scale) {
    for (const FigureSeries& s : f.series)
      for (const std::vector<double>* values : {&s.y, &s.upper})
        for (double v : *values)
          if (std::isfinite(v)) high = std::max(high, v);
  }
  widen_if_flat(&low, &high);
  return {low, high, bottom, top};
}

// The markers of a series: one small circle per point with a value.
std::string marker_group(const FigureSeries& s, size_t k, const Scale& sx, const Scale& sy) {
  std::string out = "<g class=\"markers\" data-series=\"" + std::to_string(k) + "\" fill=\"" + colour(k) +
                    "\" fill-opacity=\"0.8\" stroke=\"none\">\n";
  for (size_t i = 0; i < s.x.size(); ++i)
    if (std::isfinite(s.x[i]) && std::isfinite(s.y[i]))
      out += "<circle class=\"marker\" cx=\"" + number(sx(s.x[i])) + "\" cy=\"" + number(sy(s.y[i])) + "\" r=\"2.5\"/>\n";
  return out + "</g>\n";
}

std::string text_element(double x, double y, const std::string& anchor, const std::string& text,
                         const std::string& extra = "") {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
         escape_html(text) + "</text>\n";
}

// Path commands: a letter and one coordinate ("H12.00"), or a letter and a
// point ("M12.00 30.00").
void add_command(std::string* d, char command, double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%c%.2f", command, value);
  d->append(text);
}

void add_command(std::string* d, char command, double x, double y) {
  char text[80];
  std::snprintf(text, sizeof text, "%c%.2f %.2f", command, x, y);
  d->append(text);
}

// The curve: a run of points with values; a point without one breaks it.
std::string curve_path(const FigureSeries& s, const Scale& sx, const Scale& sy) {
  std::string d;
  bool open = false;
  for (size_t i = 0; i < s.x.size(); ++i) {
    if (std::isnan(s.y[i])) {
      open = false;
      continue;
    }
    if (!open) {
      add_command(&d, 'M', sx(s.x[i]), sy(s.y[i]));
    } else if (s.step) {
      add_command(&d, 'H', sx(s.x[i]));
      add_command(&d, 'V', sy(s.y[i]));
    } else {
      add_command(&d, 'L', sx(s.x[i]), sy(s.y[i]));
    }
    open = true;
  }
  return d;
}

// The band of a step function: one rectangle per interval between
// consecutive points, from the lower to the upper value in force there; of a
// polyline: one quadrilateral per interval.
std::string band_path(const FigureSeries& s, const Scale& sx, const Scale& sy) {
  std::string d;
  for (size_t i = 0; i + 1 < s.x.size(); ++i) {
    const double x0 = sx(s.x[i]), x1 = sx(s.x[i + 1]);
    if (std::isnan(s.lower[i]) || std::isnan(s.upper[i]) || x1 <= x0) continue;
    if (s.step) {
      add_command(&d, 'M', x0, sy(s.upper[i]));
      add_command(&d, 'H', x1);
      add_command(&d, 'V', sy(s.lower[i]));
      add_command(&d, 'H', x0);
      d += 'Z';
    } else if (!std::isnan(s.lower[i + 1]) && !std::isnan(s.upper[i + 1])) {
      add_command(&d, 'M', x0, sy(s.upper[i]));
      add_command(&d, 'L', x1, sy(s.upper[i + 1]));
      add_command(&d, 'L', x1, sy(s.lower[i + 1]));
      add_command(&d, 'L', x0, sy(s.lower[i]));
      d += 'Z';
    }
  }
  return d;
}

// An axis's ticks with their labels: the figure's named positions, else
// numbered steps over the range.
std::vector<std::pair<double, std::string>> ticks_of(const Scale& scale,
                                                     const std::vector<std::pair<double, std::string>>& named) {
  if (!named.empty()) return named;
  std::vector<std::pair<double, std::string>> ticks;
  for (double t : axis_ticks(scale.low, scale.high, kWantedTicks)) ticks.emplace_back(t, tick_label(t));
  return ticks;
}

std::string axes(const Scale& sx, const Scale& sy, const Figure& f) {
  std::string out = "<g class=\"axes\" stroke=\"#333\" fill=\"none\">\n<rect x=\"" + number(sx.from) + "\" y=\"" +
                    number(sy.to) + "\" width=\"" + number(sx.to - sx.from) + "\" height=\"" +
                    number(sy.from - sy.to) + "\"/>\n";
  const auto x_ticks = ticks_of(sx, f.x_categories);
  const auto y_ticks = ticks_of(sy, f.y_categories);
  for (const auto& [t, label] : x_ticks)
    out += "<line x1=\"" + number(sx(t)) + "\" y1=\"" + number(sy.from) + "\" x2=\"" + number(sx(t)) + "\" y2=\"" +
           number(sy.from + 5) + "\"/>\n";
  for (const auto& [t, label] : y_ticks)
    out += "<line x1=\"" + number(sx.from - 5) + "\" y1=\"" + number(sy(t)) + "\" x2=\"" + number(sx.from) +
           "\" y2=\"" + number(sy(t)) + "\"/>\n";
  out += "</g>\n<g class=\"tick-labels\" font-size=\"11\" fill=\"#333\">\n";
  for (const auto& [t, label] : x_ticks) out += text_element(sx(t), sy.from + 18, "middle", label);
  for (const auto& [t, label] : y_ticks) out += text_element(sx.from - 8, sy(t) + 4, "end", label);
  out += "</g>\n";
  out += text_element((sx.from + sx.to) / 2, sy.from + 40, "middle", f.x_label, " class=\"x-label\" font-size=\"12\"");
  const double middle = (sy.from + sy.to) / 2;
  out += text_element(18, middle, "middle", f.y_label,
                      " class=\"y-label\" font-size=\"12\" transform=\"rotate(-90 18 " + number(middle) + ")\"");
  return out;
}

// A graph of several plots: each plot's own element, scaled into its cell
// of a grid of `panel_columns` columns under the graph's title.
std::string render_panels(const Figure& f, const std::string& id) {
  const size_t columns = static_cast<size_t>(std::max(1, f.panel_columns));
  const size_t rows = (f.panels.size() + columns - 1) / columns;
  const double cell_width = kWidth / static_cast<double>(columns);
  const double scale = cell_width / kWidth;
  const double cell_height = (kPlotHeight + kAxisRoom + 12 + 2 * kTitleLine + 8) * scale;
  const double top = 12 + kTitleLine;
  const double height = top + cell_height * static_cast<double>(rows);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
                    number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
                    "\" font-family=\"sans-serif\">\n";
  out += "<title>" + escape_html(f.title) + "</title>\n";
  out += text_element(kWidth / 2, 12 + 16, "middle", f.title, " class=\"title\" font-size=\"15\" font-weight=\"bold\"");
  for (size_t k = 0; k < f.panels.size(); ++k) {
    const double x = cell_width * static_cast<double>(k % columns), y = top + cell_height * static_cast<double>(k / columns);
    std::string cell = render_svg(f.panels[k], id + "-" + std::to_string(k));
    // The cell's own element keeps its view box and takes the cell's place
    // and size.
    const size_t width_at = cell.find(" width=\"");
    const size_t view_at = cell.find(" viewBox=");
    if (width_at == std::string::npos || view_at == std::string::npos) continue;
    cell.replace(width_at, view_at - width_at,
                 " class=\"panel\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(cell_width) +
                     "\" height=\"" + number(cell_height) + "\"");
    out += cell;
  }
  return out + "</svg>\n";
}

}  // namespace

std::vector<double> axis_ticks(double low, double high, int wanted) {
  std::vector<double> ticks;
  if (!(high > low) || wanted < 1 || !std::isfinite(high - low)) return ticks;
  const double rough = (high - low) / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= rough) {
      step = factor * power;
      break;
    }
  const double tolerance = step * 1e-9;
  for (double k = std::ceil((low - tolerance) / step); k * step <= high + tolerance; k += 1) ticks.push_back(k * step);
  return ticks;
}

std::string render_svg(const Figure& f, const std::string& id) {
  if (!f.panels.empty()) return render_panels(f, id);
  const std::string clip = "plot-area-" + id;
  const double top = 12 + kTitleLine * static_cast<double>(1 + f.subtitles.size());
  std::vector<size_t> listed;  // the series the legend names
  for (size_t k = 0; k < f.series.size(); ++k)
    if (!f.series[k].faint) listed.push_back(k);
  const bool legend = listed.size() > 1;
  const size_t legend_lines = legend ? listed.size() + (f.legend_title.empty() ? 0 : 1) : 0;
  const double bottom = top + kPlotHeight;
  const double height = bottom + kAxisRoom + kLegendLine * static_cast<double>(legend_lines) +
                        (f.footnote.empty() ? 0 : kLegendLine) + 8;
  const Scale sx = x_scale(f, kLeft, kWidth - kRight);
  const Scale sy = y_scale(f, top, bottom);

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
                    number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
                    "\" font-family=\"sans-serif\">\n";
  out += "<title>" + escape_html(f.title) + "</title>\n";
  out += "<defs><clipPath id=\"" + escape_html(clip) + "\"><rect x=\"" + number(sx.from) + "\" y=\"" + number(sy.to) +
         "\" width=\"" + number(sx.to - sx.from) + "\" height=\"" + number(sy.from - sy.to) +
         "\"/></clipPath></defs>\n";
  out += text_element(kWidth / 2, 12 + 16, "middle", f.title, " class=\"title\" font-size=\"15\" font-weight=\"bold\"");
  for (size_t k = 0; k < f.subtitles.size(); ++k)
    out += text_element(kWidth / 2, 12 + 16 + kTitleLine * static_cast<double>(k + 1), "middle", f.subtitles[k],
                        " class=\"subtitle\" font-size=\"13\"");
  out += axes(sx, sy, f);
  out += "<g clip-path=\"url(#" + escape_html(clip) + ")\">\n";
  for (size_t k = 0; k < f.series.size(); ++k)
    if (!f.series[k].lower.empty())
      out += "<path class=\"band\" data-series=\"" + std::to_string(k) + "\" fill=\"" + colour(k) +
             "\" fill-opacity=\"" + number(f.band_opacity) + "\" stroke=\"none\" d=\"" +
             band_path(f.series[k], sx, sy) + "\"/>\n";
  for (size_t k = 0; k < f.series.size(); ++k)
    if (f.series[k].faint)
      out += "<path class=\"path\" data-series=\"" + std::to_string(k) +
             "\" fill=\"none\" stroke=\"#a6a6a6\" stroke-width=\"0.8\" d=\"" + curve_path(f.series[k], sx, sy) +
             "\"/>\n";
  for (size_t k : listed)
    out += f.series[k].markers
               ? marker_group(f.series[k], k, sx, sy)
               : "<path class=\"curve\" data-series=\"" + std::to_string(k) + "\" fill=\"none\" stroke=\"" + colour(k) +
                     "\" stroke-width=\"1.5\" d=\"" + curve_path(f.series[k], sx, sy) + "\"/>\n";
  out += "</g>\n";
  double y = bottom + kAxisRoom + 4;
  if (legend) {
    out += "<g class=\"legend\" font-size=\"12\" fill=\"#333\">\n";
    if (!f.legend_title.empty()) {
      out += text_element(kLeft, y + 4, "start", f.legend_title, " font-weight=\"bold\"");
      y += kLegendLine;
    }
    for (size_t k : listed) {
      out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y) + "\" x2=\"" + number(kLeft + 24) + "\" y2=\"" +
             number(y) + "\" stroke=\"" + colour(k) + "\" stroke-width=\"2\"/>\n";
      out += text_element(kLeft + 30, y + 4, "start", f.series[k].label);
      y += kLegendLine;
    }
    out += "</g>\n";
  }
  if (!f.footnote.empty()) out += text_element(kLeft, y + 4, "start", f.footnote, " class=\"footnote\" font-size=\"11\"");
  out += "</svg>\n";
  return out;
}

}  // namespace rt
