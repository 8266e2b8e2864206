// What the data summaries share: opening an instance of a table with
// dynamic variables of any kind (numbers and text objects), finishing it,
// the text that describes a STRATA stratum, and the STRATA key of a stratum.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frontend/ground/procedure_state.h"
#include "host_object.h"

struct StratumNode;
struct TextObject;

// A dynamic variable: its name and its value's argument entry.
struct SummaryDynamic {
  const char* name;
  MethodArgument value;
};

// Opens an instance of `table` on the output manager under the template
// and keeps it in `current_table`.
void open_summary_instance(ProcedureState* state, HostObject* table, const char* template_name,
                           std::initializer_list<SummaryDynamic> dynamics);
// Ends the rows of the current instance and closes it.
void finish_summary_instance(ProcedureState* state, HostObject* table);

// The text of a stratum: each STRATA variable's name and key, "name=key"
// ("name<key" and "name>=key" for the first and last interval of cut
// points), joined by `separator` blanks, into `buffer` of `size`
// characters; returns its length. Without STRATA, the text that stands
// for all observations.
int32_t stratum_text(const ProcedureState* state, StratumNode* stratum, int32_t separator, char* buffer,
                     int32_t size);
// The longest stratum text, with two blanks between items.
int32_t longest_stratum_text(const ProcedureState* state);
