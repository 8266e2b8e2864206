/*
 * Chooses a graph's caption, and the table it follows, by its template name. The zph plot has
 * rules of its own; other graphs use the label or name in their record.
 */
#include "output/graph_captions.h"

#include "host/system_options.h"

namespace rt {
namespace {

// Names match in any case here, and the pointer refers into the graph record, so it must not
// outlive it.
const std::string* dynamic_value(const GraphRecord& graph, const char* name) {
  for (const auto& [key, value] : graph.dynamics)
    if (upper_case(key) == upper_case(name)) return &value;
  return nullptr;
}

// The header of the data's column `name` (its label), else the name.
std::string column_header(const TableRecord* data, const std::string& name) {
  if (data != nullptr)
    for (const OutputColumn& c : data->columns)
      if (upper_case(c.name) == upper_case(name) && !c.header.empty()) return c.header;
  return name;
}

constexpr char kZphPlot[] = "Quor.Tolma.Graphics.zphPlot";

}  // namespace

std::string graph_caption(const GraphRecord& graph, const TableRecord* data) {
  if (graph.template_name == kZphPlot) {
    // With yVar Age and an xVar column headed Time, the caption ends in "of Age against Time".
    // Without either variable the label or name serves.
    const std::string* parameter = dynamic_value(graph, "yVar");
    const std::string* time = dynamic_value(graph, "xVar");
    if (parameter != nullptr && time != nullptr)
      return "Scaled Schoenfeld Residuals of " + *parameter + " against " + column_header(data, *time);
  }
  return graph.label.empty() ? graph.name : graph.label;
}

const char* illustrated_table_template(const GraphRecord& graph) {
  return graph.template_name == kZphPlot ? "Quor.Tolma.zphTest" : nullptr;
}

}  // namespace rt
