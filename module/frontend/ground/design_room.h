// The model's design: the effects' context, the design over the input and
// its copy per BY group, the parameters' names and labels and the CLASS
// levels' texts. Filled by the design subsystem (design/) as the effects
// are built and as each BY group's design is made.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct DesignRoom {
  DesignContext model;
  // The MODEL statement's design over the whole input; with BY variables a
  // second record follows it, the untouched copy each BY group starts from.
  DesignModel* model_design;
  // Per design column of the model design: its parameter name and label.
  ColumnNameRef* parameter_names;
  ColumnNameRef* parameter_labels;
  int32_t parameter_name_width;
  int32_t parameter_label_width;
  char* class_value_buffer;    // formatted CLASS values side by side
  uint8_t* class_used;         // one byte per CLASS variable used by an effect
  uint8_t* constructed_used;   // one byte per constructed effect used by an effect
  ClassLevelLabels* class_level_labels;  // per CLASS variable, as its parameterisation shows its levels
  int32_t label_width;
  uint8_t glm_coding;          // 1: less-than-full-rank coding
  ModelVariableList* model_variable_list;
  EffectName* effect_names;
  int32_t effect_name_width;
  // The group's parameter names and labels when the BY group's design has
  // columns of its own (with BY variables; else the step's tables).
  const ColumnNameRef* active_parameter_names;
  const ColumnNameRef* active_parameter_labels;
};
