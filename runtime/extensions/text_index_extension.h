// The text-to-index map extension ("kqeaa", interface/text_index_map.h):
// each map a hash table from the texts, cut to the key length and without
// trailing blanks, to the index addresses filed under them. Like the
// levelization's other extensions (kqeavl, kqefmt) its calls answer with
// their results only: the module falls back to formatting values when a
// map cannot be had, so the failure injection does not count them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/live_objects.h"
#include "text_index_map.h"

struct HostExtension;

namespace rt {

class TextIndexMaps {
 public:
  TextIndexMaps() = default;
  ~TextIndexMaps();
  TextIndexMaps(const TextIndexMaps&) = delete;
  TextIndexMaps& operator=(const TextIndexMaps&) = delete;

  HostExtension* load();

  size_t live_extensions() const { return extensions_.size(); }
  size_t live_maps() const { return maps_.size(); }
  // Maps made since the host started, for tests that ask whether the
  // levelization used them.
  int64_t maps_made() const { return maps_made_; }

 private:
  struct ExtensionRecord {
    TextIndexExtension ops;
  };
  struct MapRecord {
    TextIndexMap ops;
    int64_t key_length = 0;
    std::unordered_map<std::string, const int32_t*> entries;
    std::string key_of(const char* text, int64_t length) const;
  };

  TextIndexMap* create_map(const TextIndexMapParameters* parameters);

  LiveObjects<TextIndexExtension, ExtensionRecord> extensions_;
  LiveObjects<TextIndexMap, MapRecord> maps_;
  std::atomic<int64_t> maps_made_ = 0;
};

}  // namespace rt
