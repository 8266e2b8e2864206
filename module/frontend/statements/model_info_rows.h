// The rows of the model-information table (ModelInfo), in the order they
// print. They depend only on the step's statements, so the table's
// definition sizes its columns from the same rows that each BY group
// prints.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Widths of the table's text fields.
inline constexpr int32_t kInfoLabelWidth = 32;
inline constexpr int32_t kInfoValueWidth = 256;
inline constexpr int32_t kInfoTextWidth = 256;

struct ModelInfoRow {
  const char* label;             // the Description text (at most kInfoLabelWidth used)
  int32_t label_length;
  const char* value;             // the cValue text
  int32_t value_length;
  const char* text;              // the Label text (a variable's label), or null
  int32_t text_length;
  // The censoring-values row: the first `censoring_count` values of the
  // state's censoring values are this row's numeric values.
  int32_t censoring_first;
  int32_t censoring_count;
};

using ModelInfoRowFn = void (*)(StepSettings* settings, OutputSetup* output, const ModelInfoRow& row, void* context);

// Calls `emit` once per row.
void visit_model_info_rows(StepSettings* settings, DesignRoom* design, PreparedData* data, InferenceResults* inference,
                           OutputSetup* output, ModelInfoRowFn emit, void* context);

// The number of numeric value columns ModelInfo needs (nValue, nValue2 ...).
int32_t model_info_numeric_columns(const StepSettings* settings);
