// Data-set handles and the read request the module hands to their routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

struct ReadRequest;

// A handle's routine table. The first routine moves one observation: on an
// input data set it reads the next one (operation 11), restarts the reading
// (operation 1) or answers the current observation's number (operation 7);
// on an output data set it appends the observation built from the bound
// fields. The fourth routine ends the writing of an output data set: the
// data set appears, whole, only then.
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

// The end of the data (or a failed read) clears current_record, so a pass
// that reads while it is set never sees the last observation twice.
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

// Read modes of host_set_read_mode. With kReadModeGroupObservation the
// next read delivers observation N of the current BY group, N (from 1) the
// first word after the mode; an N outside the group is refused.
enum ReadMode : int32_t {
  kReadModeRestartGroup = 66,
  kReadModeGroupObservation = 67,
  kReadModeByGroups = 70,
};

// Value types of host_define_variable.
enum BoundValueType : int32_t {
  kBindFormatted = 4,
  kBindRaw = 8,
};

// Attribute codes of host_get_data_set_attribute. The value address receives
// a 64-bit integer unless said otherwise.
enum DataSetAttribute : int32_t {
  kAttributeObservationCount = 2,    // number of observations
  kAttributeObservationTotal = 3,    // the same count
  kAttributeLibraryName = 11,        // a const char*: the library's name, NUL-terminated
  kAttributeObservationNumbers = 17, // 1 when operation 7 answers observation numbers
  kAttributeType = 21,               // output: the address of an 8-character type text to set;
                                     // input: a const char*, its 8-character type, blanks when none
  kAttributeLabel = 22,              // output: the address of a NUL-terminated label to set;
                                     // input: a const char*, its label, NUL-terminated (empty when none)
  kAttributeHasObservations = 23,    // 1 with observations, 0 without, -1 when unknown
  kAttributeMarkBeforeCopy = 128,    // 0: definitions are copied without marking
  kAttributeMemberName = 166,        // a DataSetNameAttribute
  kAttributeFullName = 167,          // a const char*: "LIBRARY.MEMBER", NUL-terminated
  kAttributeVariableCount = 95,      // number of variables
};

inline constexpr int kDataSetTypeLength = 8;

struct DataSetNameAttribute {
  int16_t length;
  const char* text;                  // not terminated
};
static_assert(offsetof(DataSetNameAttribute, text) == 8);

// What host_get_data_set_info writes into the caller's buffer.
struct DataSetInformation {
  int64_t variable_count;
  int64_t observation_count;
  int32_t by_variable_count;
  int32_t is_output;                 // 1 for an output data set
};
static_assert(sizeof(DataSetInformation) == 24);

// Answers of host_data_set_request_47: does a secondary data set carry the
// BY variables of the input?
enum ByVariableCheck : int32_t {
  kByVariablesPresent = 0,           // every BY variable, with the input's type
  kByVariablesMismatch = 1,          // some but not all, or a type differs
  kByVariablesAbsent = 2,            // none: the data set serves every BY group whole
};

// Answers of host_data_set_request_6: position a secondary data set at the
// input's current BY group.
enum ByGroupPosition : int32_t {
  kByGroupPositioned = 0,            // its reads now deliver that group only
  kByGroupNotFound = 1,              // it has no observations for the group
  kByGroupUnsorted = 2,              // it is not sorted by the BY variables
};

// A binding of variables of an input data set to places in the caller's
// memory (host_begin_variable_list / host_define_variable /
// host_end_variable_list). Every read of the data set copies each variable
// bound to an address; host_write_observation(list, row) copies every
// variable, those bound by offset into `row`.
struct VariableList {
  uint32_t flags;                    // kListDirectCopy: direct_copy may be called
  uint32_t reserved4;
  DataSetHandle* data_set;
  void* record;                      // the row of a direct copy
  void* current_observation;
  HostStatus (*direct_copy)(VariableList* list);
};
inline constexpr uint32_t kListDirectCopy = 0x1;
static_assert(offsetof(VariableList, data_set) == 8);
static_assert(offsetof(VariableList, direct_copy) == 32);

// The writer record of an output data set made by host_create_output_data_set
// (and of an output data object). Without a fast writer (flags bit 0 clear)
// observations are appended with host_write_observation_2 (output, 0), which
// takes each variable from its bound field, or, for a variable bound by
// offset, from the row in `buffer`.
struct OutputWriter;
struct OutputDataSet {
  void* output_record;               // link to the output record (its first word is the target)
  OutputWriter* fast_writer;         // first word: its routine
  void* target;
  void* buffer;                      // row of the variables bound by offset
  uint32_t flags;                    // kOutputFastWriter
};
inline constexpr uint32_t kOutputFastWriter = 0x1;
static_assert(offsetof(OutputDataSet, target) == 16);
static_assert(offsetof(OutputDataSet, buffer) == 24);
static_assert(offsetof(OutputDataSet, flags) == 32);
