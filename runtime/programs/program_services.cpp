#include "programs/program_services.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "data/data_set_store.h"
#include "data/input_data_set.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "missing_values.h"
#include "parse_record.h"
#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "program_symbols.h"
#include "host/service_status.h"
#include "data/value_formats.h"
#include "variable_entry.h"

namespace rt {
namespace {

// Program errors of one step that are written out one by one; the rest are
// counted in a note at the end of the step.
constexpr int64_t kReportedFailures = 20;
// Lines of PUT statements written to the log in one step: a program runs
// once per observation (and event time), so the rest are only counted.
constexpr int64_t kWrittenPutLines = 100;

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
  // The module's model values, handed over before each pass: a DELETE
  // statement makes them missing, so that the observation is not used.
  double** model_values = nullptr;
  int32_t model_value_count = 0;
  int64_t put_lines = 0;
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
      texts.push_back({std::string_view(n->source_text, static_cast<size_t>(std::max(n->source_length, 0))), n->line,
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

// The labels and formats that LABEL, FORMAT and ATTRIB give variables of
// the input data set go to the data set's variables, where the module's
// tables and the CLASS levels find them.
void attach_attributes(InputDataSet* data, const CompiledProgram& program) {
  if (data == nullptr) return;
  for (const ProgramVariable& v : program.variables) {
    if (v.data_set_number == 0) continue;
    if (!v.label.empty()) static_cast<void>(data->set_label(v.name, v.label));  // the compiler found the variable
    if (v.format.empty()) continue;
    std::string error;
    if (std::optional<ValueFormat> format = parse_format(v.format, &error))
      static_cast<void>(data->set_format(v.name, *format));  // the compiler checked that the format fits
  }
}

// Retained values follow the order of the data set: the statements run
// once over its observations, before any pass, and every observation's
// later runs start from what was retained up to it.
void record_entry_states(InputDataSet& data) {
  ProgramMachine* machine = step_programs().machine.get();
  if (machine == nullptr || machine->program().observation_slot < 0) return;
  const int variables = static_cast<int>(data.table().variables.size());
  ProgramSymbolList* list = machine->symbols();
  auto load = [&](int64_t observation) {
    for (int32_t k = 0; k < list->count; ++k) {
      const ProgramSymbol& s = list->symbols[k];
      if (s.data_set_number < 1 || s.data_set_number > variables) continue;
      const int index = s.data_set_number - 1;
      if (s.type == kProgramSymbolNumeric) {
        *static_cast<double*>(s.value) = data.number_at(index, observation);
        continue;
      }
      const std::string_view text = data.text_at(index, observation);
      const size_t copied = std::min(text.size(), static_cast<size_t>(s.length));
      std::memcpy(s.value, text.data(), copied);
      std::memset(static_cast<char*>(s.value) + copied, ' ', static_cast<size_t>(s.length) - copied);
    }
  };
  try {
    machine->record_entry_states(data.table().observation_count, load);
  } catch (const std::bad_alloc&) {
    log_line(LogClass::kError, "There is not enough memory for the values that the programming statements retain.");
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
  InputDataSet* data = input != nullptr ? current_host().data_sets().input(input) : nullptr;
  ProgramCompilation compiled = compile_program(
      statements, [input](const std::string& name) { return find_input_variable(input, name); },
      data != nullptr ? data->observation_number_variable() : 0);
  if (compiled.error) {
    log_line(LogClass::kError, "Line %d, column %d: %s.", compiled.error->line, compiled.error->column,
             compiled.error->text.c_str());
    *failed = 1;
    return kStatusOk;
  }
  for (const ProgramMessage& note : compiled.notes)
    log_line(LogClass::kNote, "Line %d, column %d: %s.", note.line, note.column, note.text.c_str());
  attach_attributes(data, compiled.program);
  make_machine(std::move(compiled.program));
  if (data != nullptr) record_entry_states(*data);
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

// Before a pass: every variable starts missing (retained ones at their
// initial values), whatever an earlier pass left in it; the module names
// the addresses of its model values.
HostStatus prepare_pass(int64_t, void* workspace, void* model_values, int32_t count) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  machine->clear_values();
  step_programs().model_values = count > 0 ? static_cast<double**>(model_values) : nullptr;
  step_programs().model_value_count = std::max(count, 0);
  return kStatusOk;
}

void write_put_lines(ProgramMachine& machine) {
  StepPrograms& s = step_programs();
  std::string_view lines = machine.put_lines();
  for (size_t end; !lines.empty(); lines.remove_prefix(end + 1)) {
    end = lines.find('\n');
    if (s.put_lines++ < kWrittenPutLines)
      log_text(LogClass::kNote, std::string(lines.substr(0, end)));
  }
  s.put_lines += machine.dropped_put_lines();
  machine.take_put_lines();
}

// A run that ended in DELETE leaves the model values missing.
void blank_deleted_values(const ProgramMachine& machine) {
  const StepPrograms& s = step_programs();
  if (!machine.deleted() || s.model_values == nullptr) return;
  const double missing = make_missing_value(kMissingOrdinary);
  for (int32_t j = 0; j < s.model_value_count; ++j)
    if (s.model_values[j] != nullptr) *s.model_values[j] = missing;
}

HostStatus run_program(void* workspace) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  const HostStatus status = machine->run();
  write_put_lines(*machine);
  if (status != kStatusOk) ++step_programs().failures;
  blank_deleted_values(*machine);
  return status;
}

// A clean trial is a run like any other; one that is not leaves no trace
// (ProgramMachine::run_trial), and its variables are cleared as after a
// failed run.
HostStatus try_program(void* workspace, int32_t* kept) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  if (kept == nullptr || !machine->follows_a_time()) return kStatusInvalidArgument;
  bool clean = false;
  static_cast<void>(machine->run_trial(&clean));
  *kept = clean ? 1 : 0;
  if (!clean) {
    machine->clear_values();
    return kStatusOk;
  }
  write_put_lines(*machine);
  blank_deleted_values(*machine);
  return kStatusOk;
}

HostStatus follow_time(void* workspace, const double* time_address, int32_t* follows) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  const int32_t slot = machine->numeric_slot_of(time_address);
  if (slot < 0 || follows == nullptr) return kStatusInvalidArgument;
  *follows = machine->follow_time(slot) ? 1 : 0;
  return kStatusOk;
}

HostStatus time_window(void* workspace, double* window) {
  ProgramMachine* machine = machine_of(workspace);
  if (machine == nullptr) return kStatusUnknownHandle;
  if (window == nullptr || !machine->follows_a_time()) return kStatusInvalidArgument;
  const TimeWindow w = machine->time_window();
  window[0] = w.low;
  window[1] = w.high;
  return kStatusOk;
}

int32_t program_deleted(void* workspace) {
  const ProgramMachine* machine = machine_of(workspace);
  return machine != nullptr && machine->deleted() ? 1 : 0;
}

HostStatus report_program_error(HostStatus status) {
  StepPrograms& s = step_programs();
  if (status_facility(status) != kProgramErrorFacility || s.machine == nullptr) {
    log_line(LogClass::kError, "The programming statements could not be run: there is no compiled program.");
    return kStatusOk;
  }
  if (s.reported >= kReportedFailures) return kStatusOk;
  ++s.reported;
  // A failed run costs its observation and the step goes on: a warning, as
  // the completion code 4 the step gets for it.
  log_line(LogClass::kWarning, "%s",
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
    if (s.put_lines > kWrittenPutLines)
      log_line(LogClass::kNote, "PUT statements wrote %lld lines in this step; the first %lld were written out.",
               static_cast<long long>(s.put_lines), static_cast<long long>(kWrittenPutLines));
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
  t.install<host_service::host_try_program>(&try_program);
  t.install<host_service::host_program_deleted>(&program_deleted);
  t.install<host_service::host_follow_program_time>(&follow_time);
  t.install<host_service::host_program_time_window>(&time_window);
  t.install<host_service::host_report_program_error>(&report_program_error);
  t.install<host_service::host_discard_program>(&discard_program);
  host.step().add_step_hooks([] { step_programs() = StepPrograms{}; }, &end_step_programs);
}

}  // namespace rt
