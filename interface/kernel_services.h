// KernelServices: the host's second record, cached at load. Each routine
// takes the record itself first, except the system query. Words appear in the
// order the module reads them; later words are the thread and lock services
// of the host kernel.
#pragma once

#include <cstdint>

#include "host_pool.h"
#include "host_status.h"

struct KernelServices;
struct HostEvent;
struct KernelInstance;
struct HostExtension;
struct HostLogger;

// An event object: set (with a status word), test (nonzero when set; stores
// the status), release (third word), reset. create_event's request begins
// with an initial-state byte: nonzero creates the event set.
struct HostEvent {
  void (*set)(HostEvent* event, HostStatus status);
  int32_t (*test)(HostEvent* event, HostStatus* status);
  void (*release)(HostEvent* event);
  void (*reset)(HostEvent* event);
};

// A kernel instance: its fifteenth word waits on `count` events: with flag 0
// until any is set (its index is stored), otherwise until all are set (the
// index of the last is stored). The timeout is in milliseconds, -1 for no
// limit. A failed or timed-out wait stores `count` as the index.
using InstanceWaitFn = HostStatus (*)(KernelInstance* instance, int64_t count, HostEvent** events,
                                      int32_t* index, int8_t flag, int32_t timeout);
struct KernelInstance {
  void* words[14];
  InstanceWaitFn wait;
};
static_assert(sizeof(KernelInstance) == 15 * 8);

// The kernel logger: routines in its fifth, sixth and eighth words.
using LoggerFormatFn = int32_t (*)(HostLogger* logger, int64_t a, int64_t b, int64_t c, int64_t d,
                                   int64_t e, void* rest);
using LoggerPrintfFn = int32_t (*)(HostLogger* logger, int64_t level, const char* format,
                                   int64_t word, void* rest);
using LoggerStatusFn = int32_t (*)(HostLogger* logger, int64_t level, int64_t status, void* rest);
struct HostLogger {
  void* words[4];
  LoggerFormatFn format;
  LoggerPrintfFn printf;
  void* word6;
  LoggerStatusFn report_status;
};

// Locale service: case conversion of UTF-16 units above 127.
struct HostLocaleService {
  uint16_t (*convert_case)(HostLocaleService* service, uint16_t unit, int32_t to_upper);
};

// Transcoder: converts an 8-bit text of n bytes into UTF-16 (output size in
// bytes, at least 2n); stores the bytes written; 0 or a failure status.
struct HostTranscoder {
  HostStatus (*transcode)(HostTranscoder* transcoder, const char* text, int64_t n, char16_t* output,
                          int64_t output_bytes, int64_t* written, int64_t zero);
};

// Thread start request of the kernel: the routine, its argument, an event the
// host sets when the thread ends, and flags.
struct ThreadStartRequest {
  void (*routine)(void* argument);
  void* argument;
  HostEvent* done;
  int64_t flags;
};
// A thread started by the host. The end request tells the host the caller is
// done with the thread; the routine still runs to its own end, which the
// done event announces. Release waits for that end and frees the object.
struct HostThread {
  void (*request_end)(HostThread* thread, int64_t, int64_t);
  void (*release)(HostThread* thread);
};
struct HostLock {
  void (*acquire)(HostLock* lock);
  void (*release)(HostLock* lock);
  void (*destroy)(HostLock* lock);
};

struct KernelServices {
  HostEvent* (*create_event)(KernelServices* ks, void* request, int64_t, int64_t);
  HostPool* (*create_named_local_pool)(KernelServices* ks, int64_t* options, int64_t, const char* name);
  HostPool* (*create_named_pool)(KernelServices* ks, int64_t* options, int64_t, const char* name);
  HostExtension* (*load_extension)(KernelServices* ks, const char16_t* name, int64_t length, int64_t);
  KernelInstance* (*current_instance)(KernelServices* ks);
  // Presence test of a host option or debug switch: 1 when the name has a
  // value, else 0.
  int32_t (*debug_switch)(KernelServices* ks, const char16_t* name, int64_t length);
  HostStatus (*name_value_get)(KernelServices* ks, const char16_t* name, int64_t length, int32_t type,
                               void* value, int64_t* size);
  HostLogger* logger;
  HostLocaleService* locale_service;
  HostStatus (*system_query)(int32_t code, void* buffer, int64_t flags, KernelServices* ks);
  HostTranscoder* transcoder;
  KernelInstance* default_instance;
  HostLock* (*create_lock)(KernelServices* ks);
  HostThread* (*start_thread)(KernelServices* ks, ThreadStartRequest* request, int64_t, int64_t);
  // Stores a value under a name: (services, name, length, 1, type, value,
  // size in bytes, 0, 0); the types and statuses are those of name_value_get.
  // The random-number library keeps its message counts this way.
  HostStatus (*name_value_set)(KernelServices* ks, const char16_t* name, int64_t length, int32_t one,
                               int32_t type, const void* value, int64_t size, int64_t zero,
                               int64_t zero_again);
};

// Name-value types: the value buffer holds a double, an 8-byte integer or
// UTF-16 text; the size word gives its room in bytes and receives the bytes
// written.
inline constexpr int32_t kNameValueDouble = 2;
inline constexpr int32_t kNameValueInteger = 3;
inline constexpr int32_t kNameValueText = 4;

// System query codes.
enum SystemQuery : int32_t {
  kQueryInformationBlock = 8,
  kQueryClockPair = 16,
  kQueryCount = 33,
};

// A host extension loaded by name. Every extension's third word releases it;
// the rest of its words are the extension's own (see thread_pool.h for the
// worker pool and its puddles).
struct HostExtension {
  void* word0;
  void* word1;
  void (*release)(HostExtension* extension);
};
