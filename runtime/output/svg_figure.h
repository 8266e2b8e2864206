// Draws a Figure as a self-contained SVG element: frame, axes with tick
// marks and labels, titles, the bands under the curves, the curves (a step
// function as horizontal runs and vertical jumps, one jump per point after
// the first), a legend under the plot when several curves share it, and the
// footnote. No plotting library: the element is written as text.
#pragma once

#include <string>

#include "output/graph_figure.h"

namespace rt {

// The <svg> element, without an XML declaration, for a file or an HTML page;
// `id` makes the element's own ids unique within a page of several graphs.
std::string render_svg(const Figure& figure, const std::string& id);

// Tick positions for an axis from `low` to `high`: steps of 1, 2 or 5 times
// a power of ten, about `wanted` of them, all inside the range.
std::vector<double> axis_ticks(double low, double high, int wanted);

}  // namespace rt
