#include "statements/parse_record_services.h"

#include "host/host.h"
#include "parse_record.h"

namespace rt {
namespace {

// The step context that holds the step's parse record; the host keeps the
// record so that messages can name the statement being processed.
const ParseRecord* the_parse_record = nullptr;

HostStatus register_parse_record(void*, void* step) {
  the_parse_record = step != nullptr ? static_cast<StepContext*>(step)->parse_record : nullptr;
  return kStatusOk;
}
HostStatus register_parse_area(void*, int64_t) { return kStatusOk; }
void* no_handle(int64_t) { return nullptr; }

}  // namespace

const ParseRecord* registered_parse_record() { return the_parse_record; }

void install_parse_record_services(Host& host) {
  // A step's parse record lives in its pools: each step registers its own.
  the_parse_record = nullptr;
  host.step().add_step_hooks([] { the_parse_record = nullptr; }, nullptr);
  ServiceTables& t = host.tables();
  t.install<host_service::host_register_parse_record>(&register_parse_record);
  t.install<host_service::host_core_request_118>(&register_parse_area);
  t.install<host_service::host_core_request_116>(&no_handle);
  t.install<host_service::host_core_request_117>(&no_handle);
  t.install<host_service::host_core_request_119>(&no_handle);
}

}  // namespace rt
