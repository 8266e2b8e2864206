// The figures of the diagnostic plots of posterior draws: the trace of a
// parameter's draws over the iterations, the autocorrelations of the draws
// up to the lag "MaxLags", their kernel density, and the panels that lay
// several of them out in rows and columns. The graph names the columns of
// its data (the plot sample) by the dynamic variables "_YVAR" and
// "_YLABEL", or "_YVAR1" ... with "_NROWS" and "_NCOLS" for a panel; the
// templates reduce the draws to what they show themselves, as a graph
// template of the host does.
#pragma once

#include <optional>

#include "output/graph_figure.h"

namespace rt {

struct GraphRecord;
struct TableRecord;

// Nullopt for another template, or when the data lacks the columns.
std::optional<Figure> build_posterior_figure(const GraphRecord& graph, const TableRecord& data);

}  // namespace rt
