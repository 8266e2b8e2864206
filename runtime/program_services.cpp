#include "program_services.h"

#include "host.h"
#include "log.h"
#include "parse_record.h"
#include "parse_record.h"

namespace rt {
namespace {

// The workspace request: the addresses of the error word, the set-up word
// and the set-up flag, the integer 1 and the output manager.
struct WorkspaceRequest {
  int32_t* error;
  int32_t* setup_word;
  int32_t* setup_flag;
  void* one;
  void* output_manager;
};

bool step_has_programs() {
  // The step's parse record, which the procedure registered in the step
  // context before the parse.
  const ParseRecord* record = current_host().step_context().parse_record;
  if (record == nullptr) return false;
  for (const StatementNode* n = record->statements; n != nullptr; n = n->next)
    if (n->kind == kStatementProgram) return true;
  return false;
}

HostStatus create_workspace(void* request, void*, void*) {
  auto* r = static_cast<WorkspaceRequest*>(request);
  if (r == nullptr || r->error == nullptr) return kStatusOk;
  *r->error = 0;
  if (r->setup_word != nullptr) *r->setup_word = 0;
  if (r->setup_flag != nullptr) *r->setup_flag = 1;
  return kStatusOk;
}

HostStatus bind_input(DataSetHandle*, void*) { return kStatusOk; }

int32_t programs_present(int32_t, void*) { return step_has_programs() ? 1 : 0; }

// The compile of the step's programming statements: rejected, since this
// runtime has no compiler for them yet.
HostStatus compile_programs(int32_t, void* a, void*, int64_t, void*) {
  if (!step_has_programs()) return kStatusOk;
  log_line(LogClass::kError, "Programming statements are not available yet in this runtime.");
  if (a != nullptr) *static_cast<int32_t*>(a) = 1;
  return kStatusOk;
}

HostStatus input_record(int64_t, void*, int64_t, void*) { return kStatusOk; }

}  // namespace

void install_program_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_program_request_19>(&create_workspace);
  t.install<host_service::host_program_request_11>(&bind_input);
  t.install<host_service::host_program_request_17>(&programs_present);
  t.install<host_service::host_program_request_2>(&compile_programs);
  t.install<host_service::host_program_request_50>(&input_record);
}

}  // namespace rt
