/*
 * Keeps fixed-size records in memory for a module, which loads the extension, creates an instance,
 * defines sets on it, appends records and fetches them by index. An instance owns its sets, and a
 * set's block gets its full size when defined, so appending only copies bytes and raises a count.
 * Defining, appending and ending a group find the instance in the registry first; a fetch trusts
 * the set handle and goes straight to the block.
 */
#include "extensions/recorder_extension.h"

#include <algorithm>
#include <cstring>

#include "extensions/extension_faults.h"
#include "extensions/host_extensions.h"
#include "host/fault_injection.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "host/service_status.h"
#include "memory/machine_memory.h"

namespace rt {
namespace {

RecordStores& stores() { return current_host().extensions().record_stores(); }

}  // namespace

// Instances go first and take their sets with them; the extension records hold nothing but
// operation words.
RecordStores::~RecordStores() {
  instances_.take_all();
  extensions_.take_all();
}

// Compares addresses without reading through the handle, so a stale pointer or a set of another
// instance simply gives null.
RecordStores::SetRecord* RecordStores::InstanceRecord::find(const RecordSet* set) const {
  for (const std::unique_ptr<SetRecord>& record : sets)
    if (&record->ops == set) return record.get();
  return nullptr;
}

HostExtension* RecordStores::load() {
  auto record = std::make_unique<ExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](RecorderExtension* extension) {
    if (stores().extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of recorder extension %p, which is not live", static_cast<void*>(extension));
  });
  record->ops.create = memory_guarded_lambda([](RecorderExtension* extension, int64_t) -> RecorderInstance* {
    // The live check comes first, so a dead handle does not ask the failure injection for an
    // outcome.
    if (stores().extensions_.find(extension) == nullptr || extension_call_fails()) return nullptr;
    return stores().create_instance();
  });
  return reinterpret_cast<HostExtension*>(extensions_.add(std::move(record)));
}

RecorderInstance* RecordStores::create_instance() {
  // One table serves all instances: it is filled on the first call and lives until the program
  // ends, so records can point at it.
  static const RecorderOperations kOperations = [] {
    RecorderOperations ops{};
    // Takes the address of the caller's handle and clears it even when the instance was not live,
    // so a repeated destroy through the same variable returns at the first test. The instance's
    // set handles end with it.
    ops.destroy = memory_guarded_lambda([](RecorderInstance** instance) {
      if (instance == nullptr || *instance == nullptr) return;
      if (stores().instances_.take(*instance) == nullptr)
        log_line(LogClass::kError, "destroy of recorder %p, which is not live", static_cast<void*>(*instance));
      *instance = nullptr;
    });
    ops.define = memory_guarded_lambda([](RecorderInstance* instance, const RecordSetShape* shape) -> RecordSet* {
      return stores().define(instance, shape);
    });
    ops.end_group = memory_guarded_lambda([](RecorderInstance* instance, RecordSet* set) -> HostStatus {
      InstanceRecord* owner = stores().instances_.find(instance);
      SetRecord* record = owner != nullptr ? owner->find(set) : nullptr;
      if (record == nullptr) return kStatusUnknownHandle;
      // A fetch indexes the records across groups, so a group's end asks
      // nothing more of the set.
      return extension_call_fails() ? kStatusInjectedFailure : kStatusOk;
    });
    ops.append = memory_guarded_lambda([](RecorderInstance* instance, RecordSet* set, const void* data) -> HostStatus {
      InstanceRecord* owner = stores().instances_.find(instance);
      SetRecord* record = owner != nullptr ? owner->find(set) : nullptr;
      if (record == nullptr || data == nullptr) return kStatusUnknownHandle;
      if (extension_call_fails()) return kStatusInjectedFailure;
      // The set never grows: with a capacity of 3, appends succeed at counts 0, 1 and 2 and the
      // fourth is refused, leaving the stored records as they are.
      if (record->count >= record->capacity) {
        log_line(LogClass::kError, "record set %p is full: it holds its %lld records", static_cast<void*>(set),
                 static_cast<long long>(record->capacity));
        return kStatusStoreFull;
      }
      // Records lie back to back: with 16-byte records and a count of 2, the new one starts at
      // byte 32.
      std::memcpy(record->bytes.data() + record->count * record->record_bytes, data,
                  static_cast<size_t>(record->record_bytes));
      ++record->count;
      return kStatusOk;
    });
    return ops;
  }();
  auto record = std::make_unique<InstanceRecord>();
  record->ops.operations = &kOperations;
  return instances_.add(std::move(record));
}

RecordSet* RecordStores::define(RecorderInstance* instance, const RecordSetShape* shape) {
  InstanceRecord* owner = instances_.find(instance);
  if (owner == nullptr || shape == nullptr) return nullptr;
  if (extension_call_fails()) return nullptr;
  // The set's block is sized once: a shape whose block the machine could
  // not hold is refused before anything is allocated.
  const uint64_t largest = physical_memory_bytes();
  // Dividing avoids overflow in the product: with 8000 bytes of memory and 8-byte records, 1000
  // records pass and 1001 do not. The earlier tests keep the divisor above zero and the count from
  // turning huge in the cast. A count of zero is allowed and gives a set that is full from the
  // start.
  if (shape->record_bytes < 1 || shape->record_count < 0 ||
      static_cast<uint64_t>(shape->record_count) > largest / static_cast<uint64_t>(shape->record_bytes)) {
    log_line(LogClass::kError, "record set refused: %lld records of %lld bytes",
             static_cast<long long>(shape->record_count), static_cast<long long>(shape->record_bytes));
    return nullptr;
  }
  static const RecordSetOperations kSetOperations = [] {
    RecordSetOperations ops{};
    // Entered without the memory guard, as a fetch allocates nothing.
    ops.fetch = &RecordStores::fetch;
    return ops;
  }();
  auto record = std::make_unique<SetRecord>();
  record->ops.operations = &kSetOperations;
  record->record_bytes = shape->record_bytes;
  record->capacity = shape->record_count;
  // Zero-fills the whole block now, so its address stays fixed for the set's life.
  record->bytes.resize(static_cast<size_t>(shape->record_count * shape->record_bytes));
  // The vector holds pointers, so handles given out earlier stay valid when it grows.
  owner->sets.push_back(std::move(record));
  return &owner->sets.back()->ops;
}

HostStatus RecordStores::fetch(RecordSet* set, int64_t index, void* destination) {
  if (set == nullptr || destination == nullptr) return kStatusUnknownHandle;
  const auto* record = reinterpret_cast<const SetRecord*>(set);
  // Bounded by the records appended, not the capacity: with 4 of 10 appended, index 4 is refused.
  if (index < 0 || index >= record->count) return kStatusInvalidArgument;
  std::memcpy(destination, record->bytes.data() + index * record->record_bytes,
              static_cast<size_t>(record->record_bytes));
  return kStatusOk;
}

}  // namespace rt
