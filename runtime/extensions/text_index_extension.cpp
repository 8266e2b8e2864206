/*
 * Files index addresses under texts and finds them again. load() makes an extension, whose
 * create_map entry makes the maps; a map's add and find both pass their text through key_of(), so
 * they agree on which texts are the same. Only the address is stored, so the integer behind it
 * must stay valid for as long as callers use what find returns.
 */
#include "extensions/text_index_extension.h"

#include <algorithm>

#include "extensions/host_extensions.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "host/service_status.h"

namespace rt {
namespace {

constexpr int64_t kLongestKey = 32767;

TextIndexMaps& maps() { return current_host().extensions().text_index_maps(); }

}  // namespace

TextIndexMaps::~TextIndexMaps() {
  maps_.take_all();
  extensions_.take_all();
}

std::string TextIndexMaps::MapRecord::key_of(const char* text, int64_t length) const {
  // The cut comes before the trimming, so blanks that the cut leaves at the end go too. With a key
  // length of 4, "abc def" becomes "abc " and then "abc", the same key as "abc". A length of 0 or
  // less gives the empty key.
  size_t n = static_cast<size_t>(std::clamp<int64_t>(length, 0, key_length));
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

HostExtension* TextIndexMaps::load() {
  auto record = std::make_unique<ExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](TextIndexExtension* extension) {
    if (maps().extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of text-index extension %p, which is not live",
               static_cast<void*>(extension));
  });
  record->ops.create_map = memory_guarded_lambda(
      [](TextIndexExtension* extension, const TextIndexMapParameters* parameters) -> TextIndexMap* {
    if (maps().extensions_.find(extension) == nullptr) return nullptr;
    return maps().create_map(parameters);
  });
  return reinterpret_cast<HostExtension*>(extensions_.add(std::move(record)));
}

TextIndexMap* TextIndexMaps::create_map(const TextIndexMapParameters* parameters) {
  // key_of() uses the key length as the upper bound of its clamp, which must not lie below the
  // lower bound of 0.
  if (parameters == nullptr || parameters->key_length < 1 || parameters->key_length > kLongestKey) {
    log_line(LogClass::kError, "text-index map refused: its key length is not 1 to %lld",
             static_cast<long long>(kLongestKey));
    return nullptr;
  }
  auto record = std::make_unique<MapRecord>();
  record->key_length = parameters->key_length;
  record->ops.add = memory_guarded_lambda(
      [](TextIndexMap* map, const int32_t* index, const char* text, int64_t length) -> HostStatus {
        MapRecord* r = maps().maps_.find(map);
        if (r == nullptr) return kStatusUnknownHandle;
        if (index == nullptr || (text == nullptr && length > 0)) return kStatusInvalidArgument;
        // emplace leaves an existing entry as it is, so the first address filed under a key stays
        // and a later one is refused.
        return r->entries.emplace(r->key_of(text, length), index).second ? kStatusOk : kStatusTextMappedAlready;
      });
  record->ops.find = memory_guarded_lambda(
      [](TextIndexMap* map, const char* text, int64_t length, const int32_t** index) -> HostStatus {
    const MapRecord* r = maps().maps_.find(map);
    if (r == nullptr) return kStatusUnknownHandle;
    if (index == nullptr || (text == nullptr && length > 0)) return kStatusInvalidArgument;
    const auto it = r->entries.find(r->key_of(text, length));
    // The caller's *index is left untouched when the text is not found.
    if (it == r->entries.end()) return kStatusTextNotMapped;
    *index = it->second;
    return kStatusOk;
  });
  record->ops.destroy = memory_guarded_lambda([](TextIndexMap* map) {
    if (maps().maps_.take(map) == nullptr)
      log_line(LogClass::kError, "destroy of text-index map %p, which is not live", static_cast<void*>(map));
  });
  // Counted after the checks, so refused maps do not show in maps_made().
  ++maps_made_;
  return maps_.add(std::move(record));
}

}  // namespace rt
