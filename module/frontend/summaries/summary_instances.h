// What the data summaries share: opening an instance of a table with
// dynamic variables of any kind (numbers and text objects) and finishing
// it. (The text of a stratum is dataprep/stratum_text.h.)
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frontend/ground/output_setup.h"
#include "host_object.h"

struct TextObject;

// A dynamic variable: its name and its value's argument entry.
struct SummaryDynamic {
  const char* name;
  MethodArgument value;
};

// Opens an instance of `table` on the output manager under the template
// and keeps it in `current_table`. The summaries' instances live in the
// output set-up alone.
void open_summary_instance(OutputSetup* output, HostObject* table, const char* template_name,
                           std::initializer_list<SummaryDynamic> dynamics);
// Ends the rows of the current instance and closes it.
void finish_summary_instance(OutputSetup* output, HostObject* table);
