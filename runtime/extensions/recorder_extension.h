// The recorder extension ("kqrec", interface/record_store.h): record sets
// held in the host's memory, one contiguous block per set, sized once when
// the set is defined. A fetch copies one record out of the block: it takes
// no lock and finds the set from the handle itself, for the likelihood
// that reads every record at every evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/live_objects.h"
#include "record_store.h"

struct HostExtension;

namespace rt {

class RecordStores {
 public:
  RecordStores() = default;
  ~RecordStores();
  RecordStores(const RecordStores&) = delete;
  RecordStores& operator=(const RecordStores&) = delete;

  HostExtension* load();

  size_t live_extensions() const { return extensions_.size(); }
  size_t live_instances() const { return instances_.size(); }

 private:
  struct ExtensionRecord {
    RecorderExtension ops;
  };
  // The handle the module holds is the record's first member, so that a
  // fetch reaches the block without a lookup.
  struct SetRecord {
    RecordSet ops;
    int64_t record_bytes = 0;
    int64_t capacity = 0;     // records
    int64_t count = 0;        // records appended
    std::vector<unsigned char> bytes;
  };
  static_assert(offsetof(SetRecord, ops) == 0);
  struct InstanceRecord {
    RecorderInstance ops;
    std::vector<std::unique_ptr<SetRecord>> sets;
    SetRecord* find(const RecordSet* set) const;
  };

  RecorderInstance* create_instance();
  RecordSet* define(RecorderInstance* instance, const RecordSetShape* shape);
  static HostStatus fetch(RecordSet* set, int64_t index, void* destination);

  LiveObjects<RecorderExtension, ExtensionRecord> extensions_;
  LiveObjects<RecorderInstance, InstanceRecord> instances_;
};

}  // namespace rt
