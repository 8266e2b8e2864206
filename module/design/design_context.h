// The model-build context of a step, embedded in the ProcedureState as
// `model`: the input data set the design reads, the references of the
// response and data-layout variables, and the design description of the
// current BY group. The effects and design library owns the record and
// adds the observation-pass fields it needs; the front end fills the
// fields named here.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct DesignModel;
struct HostPool;
struct VariableEntry;

// The host-input record of the design: the DATA= data set and the pool the
// design's long-lived records come from.
struct DesignInput {
  DataSetHandle* data_set;
  HostPool* pool;
};

struct DesignContext {
  DesignInput* input;
  // The design of the current BY group; cleared by the driver at each
  // group end (the next group's data preparation sets it again).
  DesignModel* design;
  // Variable references in the order: time (or stop time), start time,
  // censoring variable, OFFSET= variable; unused ones are null.
  VariableEntry* response[4];
  int32_t response_count;
  // The FREQ and WEIGHT variables when those statements were given.
  VariableEntry* freq_reference;
  VariableEntry* weight_reference;
};
