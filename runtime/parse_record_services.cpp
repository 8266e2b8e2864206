/*
 * Fills five host service slots with functions that ignore their arguments and keep no state, so
 * repeated calls in whatever order give the same results. The three handle requests share one
 * function.
 */
#include "parse_record_services.h"

#include "host.h"

namespace rt {
namespace {

HostStatus register_parse_record(void*, void*) { return kStatusOk; }
HostStatus register_parse_area(void*, int64_t) { return kStatusOk; }
void* no_handle(int64_t) { return nullptr; }

}  // namespace

void install_parse_record_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_register_parse_record>(&register_parse_record);
  t.install<host_service::host_core_request_118>(&register_parse_area);
  t.install<host_service::host_core_request_116>(&no_handle);
  t.install<host_service::host_core_request_117>(&no_handle);
  t.install<host_service::host_core_request_119>(&no_handle);
}

}  // namespace rt
