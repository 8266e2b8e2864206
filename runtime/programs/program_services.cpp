#include "programs/program_services.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "parse_record.h"
#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "program_symbols.h"
#include "host/service_status.h"
#include "variable_entry.h"

namespace rt {
namespace {

// Program errors of one step that are written out one by one; the rest are
// counted in a note at the end of the step.
constexpr int64_t kReportedFailures = 20;

// The workspace request: the addresses of the error word, the set-up word
// and the set-up flag, the integer 1 and the output manager.
struct WorkspaceRequest {
  int32_t* error;
  int32_t* setup_word;
  int32_t* setup_flag;
  void* one;
  void* output_manager;
};

// What the host keeps for the step's programming statements.
struct StepPrograms {
  void* workspace = nullptr;  // the module's workspace, as registered at its creation
  DataSetHandle* input = nullptr;
  std::unique_ptr<ProgramMachine> machine;
  int64_t failures = 0;
  int64_t reported = 0;
};

StepPrograms& step_programs() {
  static StepPrograms programs;
  return programs;
}

bool is_workspace(const void* workspace) {
  return workspace != nullptr && workspace == step_programs().workspace;
}

// The compiled statements of the workspace, or null.
ProgramMachine* machine_of(const void* workspace) {
  return is_workspace(workspace) ? step_programs().machine.get() : nullptr;
}

std::vector<ProgramStatementText> program_statements() {
  std::vector<ProgramStatementText> texts;
  const ParseRecord* record = current_host().step_context().parse_record;
  for (const StatementNode* n = record != nullptr ? record->statements : nullptr; n != nullptr; n = n->next)
    if (n->kind == kStatementProgram && n->source_text != nullptr)
      texts.push_back({std::string(n->source_text, static_cast<size_t>(std::max(n->source_length, 0))), n->line,
                       n->column});
  return texts;
}

// A variable of the input data set, through the host's own data-set
// services.
std::optional<InputVariable> find_input_variable(DataSetHandle* input, const std::string& name) {
  if (input == nullptr) return std::nullopt;
  ServiceTables& tables = current_host().tables();
  int32_t number = 0;
  if (tables.installed<host_service::host_find_variable>()(input, name.data(), static_cast<int32_t>(name.size()),
                                                           &number, 0) != kStatusOk ||
      number < 1)
    return std::nullopt;
  VariableEntry* entry = nullptr;
  if (tables.installed<host_service::host_get_variable>()(input, number, &entry) != kStatusOk || entry == nullptr)
    return std::nullopt;
  const bool character = entry->type == kVariableCharacter;
  return InputVariable{std::string(entry->name, static_cast<size_t>(std::max<int16_t>(entry->name_length, 0))),
                       number, character, character ? entry->length : 8};
}

HostStatus create_workspace(void* request, void* workspace, void*) {
  auto* r = static_cast<WorkspaceRequest*>(request);
  if (r == nullptr || r->error == nullptr || workspace == nullptr) return kStatusInvalidArgument;
  step_programs() = StepPrograms{};
  step_programs().workspace = workspace;
  *r->error = 0;
  if (r->setup_word != nullptr) *r->setup_word = 0;
  if (r->setup_flag != nullptr) *r->setup_flag = 1;
  return kStatusOk;
}

HostStatus bind_input(DataSetHandle* input, void* workspace) {
  if (!is_workspace(workspace)) return kStatusUnknownHandle;
  step_programs().input = input;
  return kStatusOk;
}

int32_t programs_present(int32_t, void*) { return program_statements().empty() ? 0 : 1; }

// The declaration whose texts take the most memory (an array, or a character
// variable of its own), for the message that says the statements' values
// cannot be held; kept apart from the program, which goes with the failure.
struct LargestTexts {
  char name[64] = {};
  const char* kind = "";
  ProgramSite site{};
  int64_t bytes = 0;
  int64_t total = 0;  // of all the texts

  void take(const std::string& declared, const char* what, ProgramSite where, int64_t size) {
    if (size <= bytes) return;
    std::snprintf(name, sizeof name, "%s", declared.c_str());
    kind = what;
    site = where;
    bytes = size;
  }
};

LargestTexts largest_texts(const CompiledProgram& program) {
  LargestTexts largest;
  for (const ProgramVariable& v : program.variables) {
    if (!v.character) continue;
    largest.total += v.length;
    largest.take(v.name, "the variable", v.first_use, v.length);
  }
  for (const ProgramArray& a : program.arrays) {
    if (!a.character || a.element_variables.empty()) continue;
    int64_t bytes = 0;
    for (int32_t v : a.element_variables) bytes += program.variables[static_cast<size_t>(v)].length;
    largest.take(a.name, "the array", program.variables[static_cast<size_t>(a.element_variables[0])].first_use, bytes);
  }
  return largest;
}

// The compiled statements, ready to run: their values are laid out at
// once. When the memory for them cannot be had the step ends, after an
// error that names the declaration that takes the most.
void make_machine(CompiledProgram program) {
  const LargestTexts largest = largest_texts(program);
  try {
    step_programs().machine = std::make_unique<ProgramMachine>(std::move(program));
  } catch (const std::bad_alloc&) {
    if (largest.bytes > 0)
      log_line(LogClass::kError,
               "Line %d, column %d: There is not enough memory for the values of the programming statements: "
               "their texts take %lld bytes, %lld of them %s %s.",
               largest.site.line, largest.site.column, static_cast<long long>(largest.total),
               static_cast<long long>(largest.bytes), largest.kind, largest.name);
    else
      log_line(LogClass::kError, "There is not enough memory for the values of the programming statements.");
    end_step_for_lack_of_host_memory();
  }
}

// Compiles the step's programming statements; a statement that cannot be
// compiled sets the first answer word, and the procedure ends the step.
HostStatus compile_programs(int32_t, void* a, void*, int64_t, void* workspace) {
  auto* failed = static_cast<int32_t*>(a);
  if (!is_workspace(workspace) || failed == nullptr) return kStatusUnknownHandle;
  const std::vector<ProgramStatementText> statements = program_statements();
  if (statements.empty()) return kStatusOk;
  DataSetHandle* input = step_programs().input;
  ProgramCompilation compiled = compile_program(
      statements, [input](const std::string& name) { return find_input_variable(input, name); });
  if (compiled.error) {
    log_line(LogClass::kError, "Line %d, column %d: %s.", compiled.error->line, compiled.error->column,
             compiled.error->text.c_str());
    *failed = 1;
    return kStatusOk;
  }
  for (const ProgramMessage& note : compiled.notes)
    log_line(LogClass::kNote, "Line %d, column %d: %s.", note.line, note.column, note.text.c_str());
  make_machine(std::move(compiled.program));
  return kStatusOk;
}

HostStatus input_record(int64_t, void* input_record, int64_t, void* workspace) {
  if (!is_workspace(workspace) || input_record == nullptr) return kStatusUnknownHandle;
  *static_cast<DataSetHandle**>(input_record) = step_programs().input;
  return kStatusOk;
}

void* symbol_list(void* workspace) {
  ProgramMachine* machine = machine_of(workspace);
  return machine != nullptr ? machine->symbols() : nullptr;
}

void* find_symbol(const char* name, int32_t length, void* workspace) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr || name == nullptr || length <= 0) return nullptr;
  return machine->find_symbol(std::string(name, static_cast<size_t>(length)));
}

HostStatus workspace_request(void* workspace) {
  return is_workspace(workspace) ? kStatusOk : kStatusUnknownHandle;
}

HostStatus finish_binding(int32_t, int64_t, int32_t, void* workspace) { return workspace_request(workspace); }

// Before a pass: every variable starts missing, whatever an earlier pass
// left in it.
HostStatus prepare_pass(int64_t, void* workspace, void*, int32_t) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  machine->clear_values();
  return kStatusOk;
}

HostStatus run_program(void* workspace) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  const HostStatus status = machine->run();
  if (status != kStatusOk) ++step_programs().failures;
  return status;
}

HostStatus report_program_error(HostStatus status) {
  StepPrograms& s = step_programs();
  if (status_facility(status) != kProgramErrorFacility || s.machine == nullptr) {
    log_line(LogClass::kError, "The programming statements could not be run: there is no compiled program.");
    return kStatusOk;
  }
  if (s.reported >= kReportedFailures) return kStatusOk;
  ++s.reported;
  log_line(LogClass::kError, "%s",
           program_failure_text(static_cast<ProgramFailure>(status_code(status)), s.machine->last_failure_site())
               .c_str());
  return kStatusOk;
}

// After a failed run the workspace stays usable: only the values of the
// failed run go. The compiled statements live until the step ends.
HostStatus discard_program(void* workspace) {
  if (ProgramMachine* machine = machine_of(workspace)) machine->clear_values();
  return kStatusOk;
}

void end_step_programs() {
  StepPrograms& s = step_programs();
  if (s.machine != nullptr) {
    for (const std::string& note : missing_value_notes(*s.machine)) log_line(LogClass::kNote, "%s", note.c_str());
    if (s.failures > s.reported)
      log_line(LogClass::kNote, "The programming statements failed %lld times in this step; %lld of the failures were "
               "written out.", static_cast<long long>(s.failures), static_cast<long long>(s.reported));
  }
  s = StepPrograms{};
}

}  // namespace

void install_program_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_program_request_19>(&create_workspace);
  t.install<host_service::host_program_request_11>(&bind_input);
  t.install<host_service::host_program_request_17>(&programs_present);
  t.install<host_service::host_program_request_2>(&compile_programs);
  t.install<host_service::host_program_request_50>(&input_record);
  t.install<host_service::host_program_request_32>(&symbol_list);
  t.install<host_service::host_find_program_symbol>(&find_symbol);
  t.install<host_service::host_program_request_57>(&workspace_request);
  t.install<host_service::host_program_request_13>(&finish_binding);
  t.install<host_service::host_program_request_94>(&prepare_pass);
  t.install<host_service::host_run_program>(&run_program);
  t.install<host_service::host_report_program_error>(&report_program_error);
  t.install<host_service::host_discard_program>(&discard_program);
  host.step().add_step_hooks([] { step_programs() = StepPrograms{}; }, &end_step_programs);
}

}  // namespace rt
