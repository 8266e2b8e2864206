// The steps every output data set is defined by: its output object is
// created with room for its variables, each variable is defined (bound to
// a field the writer fills, or to a position in the row the writer hands
// over), and the data set is opened.
#pragma once

#include <cstdint>

#include "variable_entry.h"

struct OutputDataSet;

struct NewVariable {
  const char* name;
  int32_t name_length;
  const char* label = nullptr;
  int32_t label_length = 0;
  uint8_t type = kVariableNumeric;
  int32_t length = 8;
};

// Creates the data set's output object with room for `variables`; false
// when the host could not, after its error code (when positive) is
// reported.
bool create_output(void* data_set, double variables, OutputDataSet** output);
// Bound to `field`, or with a null field to `position` in the writer's row.
void define_variable(OutputDataSet* output, const NewVariable& v, void* field, int64_t position = 0);
// The text of a message of catalogue 405, as a label.
void message_label(int32_t number, const char** text, int32_t* length);
void open_output(OutputDataSet* output);
