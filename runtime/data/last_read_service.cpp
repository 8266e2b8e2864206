#include "data/last_read_service.h"

#include "data/data_set_services.h"
#include "data/data_set_store.h"
#include "host/host.h"
#include "host/log.h"

namespace rt {
namespace {

// A data set the step does not own keeps its memory: the call is advice.
HostStatus read_input_last_time(DataSetHandle* handle) {
  InputDataSet* input = current_host().data_sets().input(handle);
  if (input == nullptr) {
    log_line(LogClass::kError, "host_read_input_last_time: the handle is not an open input data set");
    return kStatusDataSetRequestRefused;
  }
  static_cast<void>(input->begin_last_read());
  return kStatusOk;
}

}  // namespace

void install_last_read_service(Host& host) {
  host.tables().install<host_service::host_read_input_last_time>(&read_input_last_time);
}

}  // namespace rt
