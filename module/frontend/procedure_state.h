// The one record of a step. The step driver zeroes it at step start and the
// host's step context holds its address, so that the parser callbacks and
// the termination handler find it.
//
// This record grows with later work: it holds only the fields that the
// statement parse, its callbacks and the termination handler touch so far;
// the other field groups are added by the work that fills them.
#pragma once

#include <cstdint>

#include "host_object.h"
#include "host_pool.h"

struct GrammarDescriptor;
struct ModelVariableList;
struct PostfitBridge;
struct RocBridge;
struct EngineBridge;
struct OptimizerHandle;

// The programming-statement workspace: an area the host fills and reads;
// the module stores the grammar's descriptor in it.
struct ProgramWorkspace {
  uint8_t host_area[248];
  const GrammarDescriptor* grammar;
};

struct ProcedureState {
  // Header and step bookkeeping.
  int32_t completion_code;
  uint8_t terminated;  // 1 once the termination handler has run

  // Model description.
  ModelVariableList* model_variable_list;

  // Pools of the step.
  HostPool* step_pool;
  HostPool* work_pool;

  // Host-owned areas, output and bridges.
  ProgramWorkspace program_workspace;
  int32_t program_setup_flag;
  int32_t program_error;
  int32_t program_setup_word;
  HostObject* output_root;
  HostObject* output_manager;
  int32_t optimizer_live;  // -1 loaded, 1 used, 0 cleaned up
  OptimizerHandle* optimizer;
  PostfitBridge* postfit_bridge;
  RocBridge* roc_bridge;
  EngineBridge* engine_bridge;
};
