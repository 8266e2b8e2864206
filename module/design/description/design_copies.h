// Design copies for BY groups. CLASS levels come from the data, and a BY
// group may hold fewer levels than the whole input, so with BY variables
// the step keeps an untouched copy of each description, taken before any
// levelization; every group levelizes a fresh clone of it on its own
// observations, in the group's pool, and its columns are matched to the
// parameter names of the live description, which was levelized and named
// over the whole input.
#pragma once

#include <cstdint>

struct DesignContext;
struct DesignModel;
struct HostPool;

// One parameter name or label as the step's output uses it.
struct ColumnNameRef {
  int32_t length;
  const char* text;
};

// What the BY-group clone reads and writes of the step.
struct ByGroupDesigns {
  DesignContext* context;
  const DesignModel* live;              // the MODEL description levelized over the whole input and named
  const DesignModel* untouched;         // its copy taken before any levelization
  DesignModel* random;                  // the RANDOM description, or null
  const DesignModel* random_untouched;  // its copy taken before any levelization
  HostPool* group_pool;                 // the BY group's pool
  int32_t by_variable_count;
  int32_t extra_variable_count;         // variables defined by programming statements
  const ColumnNameRef* live_names;      // one per live design column
  const ColumnNameRef* live_labels;
  const ColumnNameRef* active_names;    // set: one per column of the group's design
  const ColumnNameRef* active_labels;
  int32_t completion_code;              // running maximum of the codes raised
};

// The destination := a copy of the source's header, constructed entries,
// CLASS variables and effects (each effect owned by the destination, with
// its own member block and work record), and continuous records holding
// only their variable descriptors; arrays from `pool`. Levelizing the
// destination leaves the source as it was.
void copy_design_description(HostPool* pool, const DesignModel* source, DesignModel* destination);

// Levelizes the context's design. Continuous records of variables that
// programming statements define (variable number 0 or below) have no input
// variable to read: they lose their descriptors for the time of the
// levelization. The saved descriptors take an array from `pool`.
int32_t levelize_design_over_input(DesignContext* context, HostPool* pool);

// Sets up the design of the current BY group: 0 go on with the group; 1
// skip it (its message written and the completion code raised); another
// nonzero value is the levelization's result, which also skips the group.
int32_t clone_design_for_by_group(ByGroupDesigns* step);
