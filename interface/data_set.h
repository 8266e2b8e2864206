// Data-set handles and the read request the module hands to their routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

struct ReadRequest;

// A handle's routine table: the first routine reads the next observation,
// the fourth ends the writing of an output data set.
struct DataSetRoutines {
  HostStatus (*read_next)(ReadRequest* request);
  void* routine1;
  void* routine2;
  HostStatus (*end_output)(ReadRequest* request);
};

enum DataSetHandleFlags : uint32_t {
  kHandleReadThroughHost = 0x1,  // read with host_read_observation
  kHandleAtEndOrFailed = 0x2,
};

struct DataSetHandle {
  DataSetRoutines* routines;
  void* current_record;          // the observation last delivered; null at end
  HostStatus status;             // status of the last routine call
  int64_t observation_available; // set by host_read_observation
  uint32_t flags;
  int64_t observation_count;
};
static_assert(offsetof(DataSetHandle, current_record) == 8);
static_assert(offsetof(DataSetHandle, status) == 16);
static_assert(offsetof(DataSetHandle, observation_available) == 24);
static_assert(offsetof(DataSetHandle, flags) == 32);
static_assert(offsetof(DataSetHandle, observation_count) == 40);

enum ReadOperation : int32_t {
  kReadRestart = 1,
  kReadQueryAnswer = 7,
  kReadNext = 11,
};
inline constexpr uint32_t kReadCountThis = 0x40;

// Zeroed on the caller's stack before each call.
struct ReadRequest {
  DataSetHandle* handle;
  int64_t zero8;
  void* buffer;        // operation 7: a work buffer of the caller
  void* record;        // the observation a read delivers
  int32_t answer;      // operation 7: the host's answer
  int32_t zero36;
  int32_t zero40;
  uint32_t flags;      // kReadCountThis
  int32_t operation;   // ReadOperation
  uint8_t zero52[28];
};
static_assert(sizeof(ReadRequest) == 80);
static_assert(offsetof(ReadRequest, record) == 24);
static_assert(offsetof(ReadRequest, answer) == 32);
static_assert(offsetof(ReadRequest, flags) == 44);
static_assert(offsetof(ReadRequest, operation) == 48);

// Read modes of host_set_read_mode.
enum ReadMode : int32_t {
  kReadModeRestartGroup = 66,
  kReadModeByGroups = 70,
};

// Value types of host_define_variable.
enum BoundValueType : int32_t {
  kBindFormatted = 4,
  kBindRaw = 8,
};
