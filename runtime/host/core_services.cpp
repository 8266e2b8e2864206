/*
 * Connects two module services to the current host's step control: one ends the step with a code
 * and a word, the other registers a termination handler and answers 0.
 */
#include "host/core_services.h"

#include "host/host.h"

namespace rt {
namespace {

void end_step(int32_t code, int64_t word) { current_host().step().end_step(code, word); }

int32_t set_termination_handler(TerminationHandlerFn routine) {
  current_host().step().set_termination_handler(routine);
  return 0;
}

}  // namespace

void install_core_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_end_step>(&end_step);
  t.install<host_service::host_set_termination_handler>(&set_termination_handler);
}

}  // namespace rt
