/*
 * Connects the host's pool services to the PoolRegistry of the current host, which does the
 * allocating and the bookkeeping. The functions here check the caller's pointers and turn refusals
 * into a status, a null or a last error. Installing them also makes the global pool and the first
 * step pool, and registers the hook that replaces the step pool after each step.
 */
#include "memory/pool_services.h"

#include <cstring>

#include "host/host.h"
#include "host/last_error.h"
#include "host/log.h"
#include "memory/machine_memory.h"
#include "memory/pool_registry.h"

namespace rt {
namespace {

// Status of a pool request the host could not carry out: facility 0x12.
constexpr HostStatus kStatusPoolRefused = make_status(true, 0x12, 1);

PoolRegistry& pools() { return current_host().pools(); }

HostPool* create_pool(int64_t, int64_t, int32_t kind) { return pools().create("pool", kind); }

// Null is ignored without a message. Any other pointer is only looked up by address, so one that
// is no live pool is logged and left untouched.
void destroy_pool(HostPool* pool) {
  if (pool == nullptr) return;
  if (!pools().destroy(pool)) log_line(LogClass::kError, "a pool that the host did not make was destroyed");
}

void* pool_realloc(HostPool* pool, void* block, int64_t, int64_t new_size, int32_t flags) {
  // This must come first: reallocate reads the registry's state from behind the pool pointer,
  // which only a pool of the registry has. The unnamed size is ignored, since the registry records
  // the size of each block itself.
  if (!pools().is_pool(pool)) {
    set_last_error(kErrorUnknownPool);
    return nullptr;
  }
  return pools().reallocate(pool, block, new_size, flags);
}

int32_t read_last_error() { return last_error(); }

void report_error_code(int32_t code) {
  log_line(LogClass::kError, "host error %d: %s", code, last_error_text(code));
}

// The memory figure of request 0/378: the first 32-bit word of the caller's
// memory-parameter record. Its callers size their work areas from it (the
// level pass batches 256 times it in bytes, 16 MiB here); the rest of the
// record is zero.
constexpr int32_t kMemoryFigure = 65536;

HostStatus fill_memory_parameters(void* record, int64_t, int64_t size) {
  if (record == nullptr || size < static_cast<int64_t>(sizeof kMemoryFigure)) return kStatusPoolRefused;
  // The whole record is cleared before the figure goes in; the other way round would wipe it.
  std::memset(record, 0, static_cast<size_t>(size));
  std::memcpy(record, &kMemoryFigure, sizeof kMemoryFigure);
  return kStatusOk;
}

HostStatus run_memory(double* bytes) {
  if (bytes == nullptr) return kStatusPoolRefused;
  *bytes = static_cast<double>(process_memory_bytes());
  return kStatusOk;
}

// On a refusal by the registry the slot is set to null as well.
HostStatus create_named_pool_service(HostPool** slot, int64_t, int64_t, int32_t kind, void*) {
  if (slot == nullptr) return kStatusPoolRefused;
  *slot = pools().create("named pool", kind);
  return *slot != nullptr ? kStatusOk : kStatusPoolRefused;
}

HostPool* kernel_named_pool(KernelServices*, int64_t*, int64_t, const char* name) {
  return pools().create(name != nullptr ? name : "named pool", 0);
}

}  // namespace

void install_pool_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_create_pool>(&create_pool);
  t.install<host_service::host_destroy_pool>(&destroy_pool);
  t.install<host_service::host_pool_realloc>(&pool_realloc);
  t.install<host_service::host_last_error>(&read_last_error);
  t.install<host_service::host_report_error_code>(&report_error_code);
  t.install<host_service::host_create_named_pool>(&create_named_pool_service);
  t.install<host_service::host_module_request_378>(&fill_memory_parameters);
  t.install<host_service::host_run_memory>(&run_memory);
  host.kernel_services()->create_named_pool = &kernel_named_pool;
  host.kernel_services()->create_named_local_pool = &kernel_named_pool;

  HostVector* vector = host.vector();
  vector->global_pool = host.pools().create("global pool", 0);
  vector->step_pool = host.pools().create("step pool", 0);
  host.step().add_step_hooks(nullptr, [&host] {
    PoolRegistry& registry = host.pools();
    // destroy_step_pools takes only pools marked as made during a step. A step pool made between
    // steps has no such mark, so it is destroyed here by its pointer.
    registry.destroy(host.vector()->step_pool);
    registry.destroy_step_pools();
    // Made after the sweep, so that the sweep cannot take the new pool.
    host.vector()->step_pool = registry.create("step pool", 0);
  });
}

}  // namespace rt
