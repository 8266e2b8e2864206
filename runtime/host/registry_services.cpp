/*
 * Gives the module open, read and close access to the current host's registry. A handle is the
 * address of the key itself, and it is honoured only while the registry's bookkeeping lists it as
 * open, so a caller opens, reads and then closes. One mutex serialises the three services, and
 * failures come back as statuses.
 */
#include "host/registry_services.h"

#include <cstring>
#include <mutex>

#include "host/host.h"
#include "host/registry.h"

namespace rt {
namespace {

// Registry requests the host cannot carry out: facility 0x36 (the
// registry's), codes beside the two statuses callers test.
constexpr HostStatus kStatusBadKeyHandle = make_status(true, 0x36, 0x10);
constexpr HostStatus kStatusValueTooLong = make_status(true, 0x36, 0x11);
constexpr HostStatus kStatusBadArgument = make_status(true, 0x36, 0x12);

// Held through each lookup and copy, since the open-handle bookkeeping is changed by opens and
// closes on other threads.
std::mutex registry_mutex;

std::string bounded(const char* text, int32_t length) {
  if (text == nullptr) return {};
  // A negative length marks a NUL-terminated text; otherwise the text ends at the length or at an
  // earlier NUL.
  if (length < 0) return text;
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

HostStatus open_key(void*, int64_t, const char* path, int32_t length, void** key) {
  if (key == nullptr) return kStatusBadArgument;
  std::lock_guard<std::mutex> lock(registry_mutex);
  Registry& registry = current_host().registry();
  RegistryKey* found = registry.find_key(bounded(path, length));
  *key = found;
  if (found == nullptr) return kStatusRegistryKeyMissing;
  // Each open adds one entry, so a key opened twice needs two closes before its handle stops being
  // valid.
  registry.note_open(found);
  return kStatusOk;
}

// The buffer's room is *size bytes; *size receives the bytes written (a text
// is written without a terminator).
HostStatus read_value(void*, void* key, const char* name, int32_t length, int32_t* type, void* buffer,
                      int32_t* size) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  Registry& registry = current_host().registry();
  auto* open = static_cast<RegistryKey*>(key);
  // Compares the pointer without following it, so a stale or foreign handle is refused before
  // find_value dereferences it.
  if (!registry.is_open(open)) return kStatusBadKeyHandle;
  if (type == nullptr || buffer == nullptr || size == nullptr) return kStatusBadArgument;
  const RegistryValue* value = registry.find_value(open, bounded(name, length));
  if (value == nullptr) return kStatusRegistryValueMissing;
  // Read before *size is overwritten with the result's length.
  const int32_t room = *size;
  *type = value->type;
  if (value->type == kRegistryText) {
    // On this failure *size keeps the caller's room, while *type already tells the value's type.
    if (static_cast<int64_t>(value->text.size()) > room) return kStatusValueTooLong;
    std::memcpy(buffer, value->text.data(), value->text.size());
    *size = static_cast<int32_t>(value->text.size());
  } else if (value->type == kRegistryDouble) {
    if (room < 8) return kStatusValueTooLong;
    // memcpy asks no alignment of the caller's buffer.
    std::memcpy(buffer, &value->number, 8);
    *size = 8;
  } else {
    if (room < 4) return kStatusValueTooLong;
    const int32_t v = static_cast<int32_t>(value->integer);
    std::memcpy(buffer, &v, 4);
    *size = 4;
  }
  return kStatusOk;
}

HostStatus close_key(void*, void* key) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  // Removes one open entry; a handle with none left is refused.
  return current_host().registry().close(static_cast<RegistryKey*>(key)) ? kStatusOk : kStatusBadKeyHandle;
}

}  // namespace

void install_registry_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_registry_open_key>(&open_key);
  t.install<host_service::host_registry_read_value>(&read_value);
  t.install<host_service::host_registry_close_key>(&close_key);
}

}  // namespace rt
