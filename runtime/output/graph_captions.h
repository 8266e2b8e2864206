// What the graphs' templates call them: a graph the module names only by
// its kind ("zph Diagnostic Plot", one for each parameter) gets a caption
// that says what it shows, from the dynamic variables it was opened with.
#pragma once

#include <string>

#include "output/output_records.h"

namespace rt {

// The caption of `graph`, whose data is `data` (null when not found): its
// template's, else its label, else its name.
std::string graph_caption(const GraphRecord& graph, const TableRecord* data);

// The template of the table that `graph` illustrates, or null: the graph
// is shown after that table.
const char* illustrated_table_template(const GraphRecord& graph);

}  // namespace rt
