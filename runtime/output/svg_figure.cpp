#include "output/svg_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/output_renderers.h"

namespace rt {
namespace {

// A single graph: its width and the height of its plotting area.
constexpr double kWidth = 640;
constexpr double kPlotHeight = 360;
// A plot in a cell of a panel keeps every text size of a single graph and
// gives up plotting area instead: its cell is at least this wide, and its
// plotting area this high.
constexpr double kMinCellWidth = 360;
constexpr double kCellPlotHeight = 220;
constexpr double kLeft = 72;            // room for the y tick labels and axis label, at least
constexpr double kYLabelRoom = 26;      // the y axis label, left of the tick labels
constexpr double kTickRoom = 13;        // a y tick mark and the gap before its label
// An average character of a sans-serif face is about this share of its
// size wide: what a label is taken to need.
constexpr double kCharacterWidth = 0.6;
constexpr double kRight = 24;
constexpr double kTopRoom = 12;         // above the first title line
constexpr double kTitleLine = 22;
constexpr double kAxisRoom = 52;        // x tick labels and axis label
constexpr double kLegendLine = 18;
constexpr double kBottomRoom = 8;
// Ticks keep about this many pixels apart, and there are at least
// kFewestTicks and at most kMostTicks of them.
constexpr double kTickSpacing = 78;
constexpr int kFewestTicks = 3;
constexpr int kMostTicks = 7;
constexpr double kEdgeRoom = 0.04;    // of the range: after the last point, or around scattered data
// Text sizes in pixels; the same in a single graph and in a panel's cell.
constexpr int kTitleSize = 15;
constexpr int kSubtitleSize = 13;
constexpr int kAxisLabelSize = 12;
constexpr int kTickLabelSize = 11;
constexpr int kLegendSize = 12;
constexpr int kFootnoteSize = 11;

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

std::string font_size(int size) { return " font-size=\"" + std::to_string(size) + "\""; }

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
std::string marker_group(const FigureSeries& s, size_t k, const char* fill, const Scale& sx, const Scale& sy) {
  std::string out = "<g class=\"markers\" data-series=\"" + std::to_string(k) + "\" fill=\"" + fill +
                    "\" fill-opacity=\"0.8\" stroke=\"none\">\n";
  for (size_t i = 0; i < s.x.size(); ++i)
    if (std::isfinite(s.x[i]) && std::isfinite(s.y[i]))
      out +=
          "<circle class=\"marker\" cx=\"" + number(sx(s.x[i])) + "\" cy=\"" + number(sy(s.y[i])) + "\" r=\"2.5\"/>\n";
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

// About one tick per kTickSpacing pixels of an axis `pixels` long.
int wanted_ticks(double pixels) {
  return std::clamp(static_cast<int>(std::lround(pixels / kTickSpacing)), kFewestTicks, kMostTicks);
}

// An axis's ticks with their labels: the figure's named positions, else
// numbered steps over the range.
std::vector<std::pair<double, std::string>> ticks_of(const Scale& scale,
                                                     const std::vector<std::pair<double, std::string>>& named) {
  if (!named.empty()) return named;
  // Steps a little finer where the range falls badly for the round ones
  // (-6 to 8 in steps of 10 has one tick).
  int wanted = wanted_ticks(std::abs(scale.to - scale.from));
  std::vector<double> steps = axis_ticks(scale.low, scale.high, wanted);
  while (steps.size() < static_cast<size_t>(kFewestTicks) && wanted < kMostTicks)
    steps = axis_ticks(scale.low, scale.high, ++wanted);
  std::vector<std::pair<double, std::string>> ticks;
  for (double t : steps) ticks.emplace_back(t, tick_label(t));
  return ticks;
}

using Ticks = std::vector<std::pair<double, std::string>>;

// The width the widest of the tick labels is taken to need.
double widest_label(const Ticks& ticks, int size) {
  size_t longest = 0;
  for (const auto& [t, label] : ticks) longest = std::max(longest, label.size());
  return static_cast<double>(longest) * size * kCharacterWidth;
}

std::string axes(const Scale& sx, const Scale& sy, const Figure& f, const Ticks& y_ticks) {
  std::string out = "<g class=\"axes\" stroke=\"#333\" fill=\"none\">\n<rect x=\"" + number(sx.from) + "\" y=\"" +
                    number(sy.to) + "\" width=\"" + number(sx.to - sx.from) + "\" height=\"" +
                    number(sy.from - sy.to) + "\"/>\n";
  const Ticks x_ticks = ticks_of(sx, f.x_categories);
  for (const auto& [t, label] : x_ticks)
    out += "<line x1=\"" + number(sx(t)) + "\" y1=\"" + number(sy.from) + "\" x2=\"" + number(sx(t)) + "\" y2=\"" +
           number(sy.from + 5) + "\"/>\n";
  for (const auto& [t, label] : y_ticks)
    out += "<line x1=\"" + number(sx.from - 5) + "\" y1=\"" + number(sy(t)) + "\" x2=\"" + number(sx.from) +
           "\" y2=\"" + number(sy(t)) + "\"/>\n";
  out += "</g>\n<g class=\"tick-labels\"" + font_size(kTickLabelSize) + " fill=\"#333\">\n";
  for (const auto& [t, label] : x_ticks) out += text_element(sx(t), sy.from + 18, "middle", label);
  for (const auto& [t, label] : y_ticks) out += text_element(sx.from - 8, sy(t) + 4, "end", label);
  out += "</g>\n";
  out += text_element((sx.from + sx.to) / 2, sy.from + 40, "middle", f.x_label,
                      " class=\"x-label\"" + font_size(kAxisLabelSize));
  const double middle = (sy.from + sy.to) / 2;
  out += text_element(18, middle, "middle", f.y_label,
                      " class=\"y-label\"" + font_size(kAxisLabelSize) + " transform=\"rotate(-90 18 " +
                          number(middle) + ")\"");
  return out;
}

// The reference line y = x across the plotting area.
std::string diagonal_line(const Scale& sx, const Scale& sy) {
  const double low = std::max(sx.low, sy.low), high = std::min(sx.high, sy.high);
  if (!(high > low)) return "";
  return "<line class=\"diagonal\" x1=\"" + number(sx(low)) + "\" y1=\"" + number(sy(low)) + "\" x2=\"" +
         number(sx(high)) + "\" y2=\"" + number(sy(high)) +
         "\" stroke=\"#7b7d7d\" stroke-width=\"1\" stroke-dasharray=\"5 4\"/>\n";
}

// The height the titles of a graph take.
double title_height(const Figure& f) {
  return kTopRoom + kTitleLine * static_cast<double>((f.title.empty() ? 0 : 1) + f.subtitles.size());
}

// The titles of a graph, centred over `width`.
std::string title_lines(const Figure& f, double width) {
  std::string out;
  double y = kTopRoom;
  if (!f.title.empty()) {
    out += text_element(width / 2, y + 16, "middle", f.title,
                        " class=\"title\"" + font_size(kTitleSize) + " font-weight=\"bold\"");
    y += kTitleLine;
  }
  for (const std::string& subtitle : f.subtitles) {
    out += text_element(width / 2, y + 16, "middle", subtitle, " class=\"subtitle\"" + font_size(kSubtitleSize));
    y += kTitleLine;
  }
  return out;
}

std::string svg_open(double width, double height, const std::string& placement) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + placement + " width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"sans-serif\">\n";
}

// A drawn plot: what its element holds, and its size.
struct DrawnPlot {
  std::string content;
  double width = 0, height = 0;

  // The element; `placement` holds the attributes that place a panel's
  // cell, which keeps its own size: its texts are drawn at their sizes,
  // unscaled.
  std::string element(const std::string& placement) const {
    return svg_open(width, height, placement) + content + "</svg>\n";
  }
};

// One plot `width` wide with a plotting area `plot_height` high (square
// under equal scales, and the plot as narrow as that square needs).
DrawnPlot draw_plot(const Figure& f, const std::string& id, double width, double plot_height) {
  const std::string clip = "plot-area-" + id;
  const double top = title_height(f) + kTitleLine / 2;
  std::vector<size_t> listed;  // the series the legend names, each in the next colour
  std::vector<const char*> colours(f.series.size(), "");
  for (size_t k = 0; k < f.series.size(); ++k)
    if (!f.series[k].faint) {
      colours[k] = colour(listed.size());
      listed.push_back(k);
    }
  const bool legend = listed.size() > 1;
  const size_t legend_lines = legend ? listed.size() + (f.legend_title.empty() ? 0 : 1) : 0;
  const double bottom = top + plot_height;
  const double height = bottom + kAxisRoom + kLegendLine * static_cast<double>(legend_lines) +
                        (f.footnote.empty() ? 0 : kLegendLine) + kBottomRoom;
  Scale sx = x_scale(f, 0, 1);  // its pixels once the y tick labels have their room
  Scale sy = y_scale(f, top, bottom);
  if (f.equal_scales) {
    // One range for both axes, so that a unit is as long on each.
    sx.low = sy.low = std::min(sx.low, sy.low);
    sx.high = sy.high = std::max(sx.high, sy.high);
  }
  const Ticks y_ticks = ticks_of(sy, f.y_categories);
  const double left = std::max(kLeft, kYLabelRoom + widest_label(y_ticks, kTickLabelSize) + kTickRoom);
  if (f.equal_scales) width = left + plot_height + kRight;
  sx.from = left;
  sx.to = width - kRight;

  std::string out = "<title>" + escape_html(f.title) + "</title>\n";
  out += "<defs><clipPath id=\"" + escape_html(clip) + "\"><rect x=\"" + number(sx.from) + "\" y=\"" + number(sy.to) +
         "\" width=\"" + number(sx.to - sx.from) + "\" height=\"" + number(sy.from - sy.to) +
         "\"/></clipPath></defs>\n";
  out += title_lines(f, width);
  out += axes(sx, sy, f, y_ticks);
  out += "<g clip-path=\"url(#" + escape_html(clip) + ")\">\n";
  if (f.diagonal) out += diagonal_line(sx, sy);
  for (size_t k = 0; k < f.series.size(); ++k)
    if (!f.series[k].lower.empty())
      out += "<path class=\"band\" data-series=\"" + std::to_string(k) + "\" fill=\"" + colours[k] +
             "\" fill-opacity=\"" + number(f.band_opacity) + "\" stroke=\"none\" d=\"" +
             band_path(f.series[k], sx, sy) + "\"/>\n";
  for (size_t k = 0; k < f.series.size(); ++k)
    if (f.series[k].faint)
      out += "<path class=\"path\" data-series=\"" + std::to_string(k) +
             "\" fill=\"none\" stroke=\"#a6a6a6\" stroke-width=\"0.8\" d=\"" + curve_path(f.series[k], sx, sy) +
             "\"/>\n";
  for (size_t k : listed)
    out += f.series[k].markers
               ? marker_group(f.series[k], k, colours[k], sx, sy)
               : "<path class=\"curve\" data-series=\"" + std::to_string(k) + "\" fill=\"none\" stroke=\"" +
                     colours[k] + "\" stroke-width=\"1.5\" d=\"" + curve_path(f.series[k], sx, sy) + "\"/>\n";
  out += "</g>\n";
  double y = bottom + kAxisRoom + 4;
  if (legend) {
    out += "<g class=\"legend\"" + font_size(kLegendSize) + " fill=\"#333\">\n";
    if (!f.legend_title.empty()) {
      out += text_element(left, y + 4, "start", f.legend_title, " font-weight=\"bold\"");
      y += kLegendLine;
    }
    for (size_t k : listed) {
      out += "<line x1=\"" + number(left) + "\" y1=\"" + number(y) + "\" x2=\"" + number(left + 24) + "\" y2=\"" +
             number(y) + "\" stroke=\"" + colours[k] + "\" stroke-width=\"2\"/>\n";
      out += text_element(left + 30, y + 4, "start", f.series[k].label);
      y += kLegendLine;
    }
    out += "</g>\n";
  }
  if (!f.footnote.empty())
    out += text_element(left, y + 4, "start", f.footnote, " class=\"footnote\"" + font_size(kFootnoteSize));
  return {std::move(out), width, height};
}

// A graph of several plots in a grid of `panel_columns` columns under the
// graph's titles: each plot in its cell at the text sizes of a single
// graph, in a smaller plotting area; the grid is as wide as its cells.
std::string render_panels(const Figure& f, const std::string& id) {
  const size_t columns = static_cast<size_t>(std::max(1, f.panel_columns));
  const double cell_width = std::max(kWidth / static_cast<double>(columns), kMinCellWidth);
  std::vector<DrawnPlot> cells;
  for (size_t k = 0; k < f.panels.size(); ++k)
    cells.push_back(draw_plot(f.panels[k], id + "-" + std::to_string(k), cell_width, kCellPlotHeight));
  double width = 0;
  for (size_t first = 0; first < cells.size(); first += columns) {
    double row_width = 0;
    for (size_t k = first; k < std::min(first + columns, cells.size()); ++k) row_width += cells[k].width;
    width = std::max(width, row_width);
  }
  double y = title_height(f);
  std::string out = "<title>" + escape_html(f.title) + "</title>\n" + title_lines(f, width);
  for (size_t first = 0; first < cells.size(); first += columns) {
    double x = 0, row_height = 0;
    for (size_t k = first; k < std::min(first + columns, cells.size()); ++k) {
      out += cells[k].element(" class=\"panel\" x=\"" + number(x) + "\" y=\"" + number(y) + "\"");
      x += cells[k].width;
      row_height = std::max(row_height, cells[k].height);
    }
    y += row_height;
  }
  if (!f.footnote.empty()) {
    out += text_element(kLeft, y + 4, "start", f.footnote, " class=\"footnote\"" + font_size(kFootnoteSize));
    y += kLegendLine;
  }
  return svg_open(width, y + kBottomRoom, "") + out + "</svg>\n";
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
  return draw_plot(f, id, kWidth, kPlotHeight).element("");
}

}  // namespace rt
