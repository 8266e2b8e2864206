// The host's recorder of fixed-length records ("kqrec"), loaded by name
// through the kernel services: a recorder instance holds record sets in the
// host's memory; the caller defines a set by its record length and the
// number of records it will hold, appends the records (in groups, each
// group closed by an end-group call) and then fetches any record of the set
// by its index, 0-based in append order over all groups, in constant time.
// The Bayesian frailty sampler keeps a BY group's risk-set records and
// tied-group entries here, so that every evaluation of its likelihood
// reads them from memory.
//
// Every routine is called on the host's thread. A set lives until its
// instance is destroyed; the records fetched are copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

struct RecordSet;
struct RecorderInstance;

// What define is handed: the record length in bytes, how many records the
// set will hold in all, and the value 1.
struct RecordSetShape {
  int64_t record_bytes;
  int64_t record_count;
  int32_t one;
};
static_assert(sizeof(RecordSetShape) == 24);

struct RecordSetOperations {
  void* words0to3[4];
  // Copies record `index` of the set into `destination` (record_bytes
  // bytes): 0, or a failure status for an index that is not a record of
  // the set (nothing is copied).
  HostStatus (*fetch)(RecordSet* set, int64_t index, void* destination);
};
static_assert(offsetof(RecordSetOperations, fetch) == 32);

struct RecordSet {
  void* word0;
  const RecordSetOperations* operations;
};
static_assert(offsetof(RecordSet, operations) == 8);

struct RecorderOperations {
  void* word0;
  // Ends the instance and every set defined on it; the pointer is cleared.
  void (*destroy)(RecorderInstance** instance);
  // A new set of the given shape, or null when the shape is not usable (a
  // record length below 1, a count below 0, more bytes than the host holds
  // for a set) or its memory cannot be had.
  RecordSet* (*define)(RecorderInstance* instance, const RecordSetShape* shape);
  void* words3to5[3];
  // Closes the group of records appended since the last end: 0, or a
  // failure status.
  HostStatus (*end_group)(RecorderInstance* instance, RecordSet* set);
  // Appends one record (record_bytes bytes copied from `record`): 0, or a
  // failure status when the set is full or not the instance's.
  HostStatus (*append)(RecorderInstance* instance, RecordSet* set, const void* record);
};
static_assert(offsetof(RecorderOperations, destroy) == 8);
static_assert(offsetof(RecorderOperations, define) == 16);
static_assert(offsetof(RecorderOperations, end_group) == 48);
static_assert(offsetof(RecorderOperations, append) == 56);

struct RecorderInstance {
  void* word0;
  void* word1;
  const RecorderOperations* operations;
};
static_assert(offsetof(RecorderInstance, operations) == 16);

// The extension object: its third word releases it (instances made through
// it live on until destroyed); create makes a recorder instance, or null.
struct RecorderExtension {
  void* word0;
  void* word1;
  void (*release)(RecorderExtension* extension);
  void* words3to9[7];
  RecorderInstance* (*create)(RecorderExtension* extension, int64_t zero);
};
static_assert(offsetof(RecorderExtension, release) == 16);
static_assert(offsetof(RecorderExtension, create) == 80);
