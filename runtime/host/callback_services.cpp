/*
 * Keeps a mutex-guarded count of wraps per routine address and offers it to the module as two
 * services. Both services reach the registry through the current host and turn its answers into
 * status words, logging each refusal.
 */
#include "host/callback_services.h"

#include "host/host.h"
#include "host/log.h"
#include "host/service_status.h"

namespace rt {

void CallbackRegistry::wrap(void* routine) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new key starts at 0, so a routine wrapped twice needs two releases.
  ++live_[routine];
  ++wraps_;
}

bool CallbackRegistry::release(void* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = live_.find(callback);
  if (it == live_.end()) {
    ++unmatched_releases_;
    return false;
  }
  // Erasing at zero is what exposes a surplus release: after two wraps and two releases, a third
  // finds no entry and counts as unmatched.
  if (--it->second == 0) live_.erase(it);
  ++releases_;
  return true;
}

int64_t CallbackRegistry::wraps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wraps_;
}

int64_t CallbackRegistry::releases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return releases_;
}

int64_t CallbackRegistry::unmatched_releases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unmatched_releases_;
}

int64_t CallbackRegistry::outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t total = 0;
  // The sum equals wraps_ minus releases_, as both move with live_ under the same lock.
  for (const auto& entry : live_) total += entry.second;
  return total;
}

namespace {

HostStatus wrap_callback(void* routine, void** result, void*, void*) {
  // Checked before the registry is touched, so a refused wrap leaves no count behind.
  if (routine == nullptr || result == nullptr) {
    log_line(LogClass::kError, "callback wrap refused: %s", routine == nullptr ? "no routine" : "no result slot");
    return kStatusInvalidArgument;
  }
  current_host().callbacks().wrap(routine);
  *result = routine;
  return kStatusOk;
}

HostStatus release_callback(void* callback) {
  if (current_host().callbacks().release(callback)) return kStatusOk;
  log_line(LogClass::kError, "release of callback %p, which is not wrapped", callback);
  return kStatusCallbackNotWrapped;
}

}  // namespace

void install_callback_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_wrap_callback>(&wrap_callback);
  t.install<host_service::host_release_callback>(&release_callback);
}

}  // namespace rt
