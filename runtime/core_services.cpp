/*
 * Installs three host services in a host's table: two pass their arguments on to the step of the
 * current host, looked up at each call, and the third writes a note to the log.
 */
#include "core_services.h"

#include <cstdarg>

#include "host.h"
#include "log.h"

namespace rt {
namespace {

void end_step(int32_t code, int64_t word) { current_host().step().end_step(code, word); }

int32_t set_termination_handler(TerminationHandlerFn routine) {
  current_host().step().set_termination_handler(routine);
  return 0;
}

int32_t write_message(int32_t catalogue, int32_t number, ...) {
  // The note carries the two numbers only; the further arguments are not read.
  log_line(LogClass::kNote, "message %d/%d", catalogue, number);
  return 0;
}

}  // namespace

void install_core_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_end_step>(&end_step);
  t.install<host_service::host_set_termination_handler>(&set_termination_handler);
  t.install<host_service::host_write_message>(&write_message);
}

}  // namespace rt
