// A graph as the runtime draws it: titles, axis labels and series of points,
// each drawn as a right-continuous step function, as a polyline or as
// separate markers, with an optional band of lower and upper values at the
// same x; faint series (simulated paths) are drawn first, thin and grey, and
// stay out of the legend. The module records
// a graph as a template name, dynamic variables and the names of the data
// objects it reads; build_figure turns that record and its data into a
// Figure for the templates the runtime knows how to draw.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rt {

struct TableRecord;
struct GraphRecord;

struct FigureSeries {
  std::string label;              // the legend entry; empty when the graph has one series
  bool step = false;              // a step function: flat to the next x, then a jump
  bool markers = false;           // a marker at each point, not joined
  std::vector<double> x;
  std::vector<double> y;          // NaN: no value at this x (the line breaks)
  std::vector<double> lower;      // empty, or one value per point (NaN: no band there)
  std::vector<double> upper;
  bool faint = false;             // a simulated path behind the observed one: thin, grey, not in the legend
};

struct Figure {
  std::string title;
  std::vector<std::string> subtitles;
  std::string footnote;
  std::string x_label;
  std::string y_label;
  std::string legend_title;
  std::optional<double> x_min, x_max;  // the requested view; otherwise the data's range (from 0)
  bool probability_scale = false;      // the y axis runs from 0 to 1
  bool from_zero = true;               // the axes start at 0; otherwise they span the data
  // Both axes over one range and a square plotting area, so that a unit is
  // as long on each (a comparison of two values of one measure).
  bool equal_scales = false;
  bool diagonal = false;               // the reference line y = x across the plotting area
  double band_opacity = 0.3;
  // Named positions on an axis (the levels of an effect): when given, the
  // axis shows these ticks and names in place of numbered ones.
  std::vector<std::pair<double, std::string>> x_categories;
  std::vector<std::pair<double, std::string>> y_categories;
  std::vector<FigureSeries> series;
  // A graph of several plots: each drawn as a figure of its own, in rows of
  // `panel_columns`, under the titles and over the footnote (the series
  // above are then unused).
  std::vector<Figure> panels;
  int panel_columns = 1;
};

// The figure of a graph whose template the runtime draws, from its first
// data object; nullopt for another template, or when the data has no time
// or curve column.
std::optional<Figure> build_figure(const GraphRecord& graph, const TableRecord* data);

}  // namespace rt
