// The design library's handle on one observation source and one design.
//
// Every pass over the input data (the level pass, the level-combination
// pass, the constructed-effect data pass, the crossproduct pass) reads its
// observations only through the closures held here: restart, make the next
// observation current, and copy the current observation's values to the
// places a signature string announces. The closures are module routines
// wrapped as host callbacks, so that host services can call them too.
#pragma once

#include <cstdint>

#include "design/description/design_model.h"
#include "design/rows/crossproduct_block.h"

struct DataSetHandle;
struct HostPool;
struct VariableList;
struct LevelWorkerSet;
struct DesignContext;
struct RecordLayout;

// The observation source: the input data set, the read lists built on first
// use and the records they are bound to, and the pool of what belongs to the
// context.
struct DesignInput {
  DataSetHandle* handle;
  VariableList* formatted_list;
  VariableList* plain_list;
  uint8_t* formatted_record;
  uint8_t* plain_record;
  HostPool* pool;
  RecordLayout* formatted_layout;  // where each kind of value lies in each record
  RecordLayout* plain_layout;
};

// rewind (context, two words passed through) -> status; next_observation
// (context, two words) -> 1 when an observation is current, 0 at the end;
// set_values (context, signature, one pointer per signature letter) -> 1.
using ContextRewindFn = int32_t (*)(DesignContext* context, void* word1, void* word2);
using ContextNextFn = int32_t (*)(DesignContext* context, void* word1, void* word2);
using ContextSetValuesFn = int32_t (*)(DesignContext* context, const char* signature, ...);
// Fills one include flag per CLASS variable for the current observation; 0
// drops the observation from the level pass.
using ObservationHookFn = int32_t (*)(int32_t* include, int64_t datum, DesignContext* context);
using ConstructedColumnsHookFn = void (*)(DesignContext* context);

// One raw text destination of the 'b' signature letter.
struct RawTextSlot {
  char* buffer;
  int32_t length;
};
static_assert(sizeof(RawTextSlot) == 16);

struct DesignContext {
  DesignInput* input;
  int32_t response_count;
  VariableRef* responses;        // the responses, then the censoring and offset references
  VariableRef* weights;
  VariableRef* freq;
  VariableRef* extra_var;
  VariableRef* offset_var;
  VariableRef* censor_var;
  int32_t weight_count;
  DesignModel* design;
  LevelWorkerSet* worker_set;
  int32_t rows_accumulated;      // rows the last crossproduct pass added
  CrossproductBlock cross;
  int32_t max_levels;
  int32_t* levels;               // current observation's level index per CLASS variable, -1 unknown
  double** supplied_codes;       // coded columns supplied per CLASS variable, or null
  int32_t** response_level_slots;
  double* values;                // current observation's continuous values
  double* coding_work;
  char** formatted_values;       // current observation's formatted CLASS values
  int32_t threaded;
  uint8_t read_formatted;        // set_values reads the formatted record even without 'c'
  uint8_t read_failed;           // a read of the input failed since the last rewind
  void* rewind;                  // wrapped ContextRewindFn
  void* next_observation;        // wrapped ContextNextFn
  void* set_values;              // wrapped ContextSetValuesFn
  void* observation_hook;        // wrapped ObservationHookFn, or null
  void* constructed_hook;        // wrapped ConstructedColumnsHookFn, or null
};

// Calls through the context's closures.
inline int32_t context_rewind(DesignContext* c, void* word1, void* word2) {
  return reinterpret_cast<ContextRewindFn>(c->rewind)(c, word1, word2);
}
inline int32_t context_next_observation(DesignContext* c, void* word1, void* word2) {
  return reinterpret_cast<ContextNextFn>(c->next_observation)(c, word1, word2);
}
inline ContextSetValuesFn context_set_values(DesignContext* c) {
  return reinterpret_cast<ContextSetValuesFn>(c->set_values);
}

// Wraps a module routine as a host callback into `slot` (the step's program
// context); a callback already in the slot is given back first.
void wrap_closure(void* routine, void** slot);
void release_closure(void** slot);

// Warns once per variable (its own message when it names one, else 172/14)
// when its level-text width is below `format_width`: the formatted values
// are then read cut to the level-text width.
void warn_narrow_level_width(ClassVariable& variable, int32_t format_width);

// Every user normalises the WEIGHT count first: 1 when `weights` is set and
// the count is 0, 0 without `weights`.
inline void normalize_weight_count(DesignContext* context) {
  if (context->weights == nullptr)
    context->weight_count = 0;
  else if (context->weight_count == 0)
    context->weight_count = 1;
}
