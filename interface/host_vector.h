// The records the host hands the module at load time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_pool.h"

struct KernelServices;
struct ProcedureState;
struct ParseRecord;

// The step context: the driver stores its ProcedureState here at step start
// and the parse-record set-up stores the ParseRecord, so that parser
// callbacks and the termination handler can find them.
struct StepContext {
  ProcedureState* procedure_state;
  ParseRecord* parse_record;
};

struct ProcedureLink {
  StepContext* step_context;
};

// Behind HostVector word 3. The program context is a host handle passed to
// the services that concern the step's programming statements and callbacks.
struct ProcedureContext {
  intptr_t selector;
  ProcedureLink* link;
  void* program_context;
};

// Collation record behind the locale record: an activity byte above 0 routes
// name comparison to the host's locale service.
struct CollationRecord {
  int8_t activity;
};
struct LocaleRecord {
  CollationRecord* collation;
};

struct HostWords {
  const uint32_t* capability_word;
};

// Host capability bit that the vector kernels test.
inline constexpr uint32_t kCapabilityWideVectors = 0x20;

struct HostVector {
  void*** tables;                      // tables[table][slot]: service routines
  uint8_t* table_used;                 // one byte per table, set to 1 on use
  ProcedureContext* procedure_context;
  HostPool* step_pool;                 // the host's step pool
  const uint8_t* upper_case_table;     // 256 bytes
  LocaleRecord* locale;
  HostPool* global_pool;               // outlives the step
  void** thread_context_slot;          // current procedure context of a thread, or null
  HostWords* host_words;
  KernelServices* kernel_services;
  uint64_t mode;                       // the module works only when this is 0
};
static_assert(sizeof(HostVector) == 88);
static_assert(offsetof(HostVector, kernel_services) == 72);

// Number of service tables, and of slots a table can have. A table ends at
// its last listed service (host_services.h); one without any may be null.
inline constexpr int kHostTableCount = 512;
inline constexpr int kHostSlotCount = 512;
