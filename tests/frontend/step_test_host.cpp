/*
 * Puts fake data-set services and a fake output root behind a live host, so that whole programs
 * run against data held in memory. The fakes are free functions that receive no fixture, so they
 * reach the current test's data sets through a file-level pointer which the constructor sets and
 * the destructor clears. A test adds its data sets first and then runs a program; the parser opens
 * a set by name, and the services later recognise it by the address of its handle. Output requests
 * go from the root to one shared manager object, whose methods answer from the static members.
 */
#include "tests/frontend/step_test_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "step/step_driver.h"
#include "host/host.h"
#include "host/host_entries.h"
#include "host_object.h"
#include "statements/parser_services.h"
#include "statements/step_data_sets.h"

bool StepTestHost::graphics_on = true;
std::vector<std::string> StepTestHost::registered_objects;

namespace {

// The one failure status of the fakes, given for an unknown handle, an unsupported code or a
// missing argument.
constexpr HostStatus kFakeRefused = make_status(true, 0x12, 1);
constexpr uint16_t kKeyGraphicsEnabled = 1334;

StepTestHost* the_fixture = nullptr;
// Valid only while a fixture lives. find_set and open_input follow it without a null check.
std::deque<FakeDataSet>* the_sets = nullptr;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Identity is the address of the handle member; its contents are never read. This relies on the
// deque, which does not move its elements when another set is appended.
FakeDataSet* find_set(const void* handle) {
  for (FakeDataSet& d : *the_sets)
    if (&d.handle == handle) return &d;
  return nullptr;
}

class FakeStepDataSets : public rt::StepDataSets {
 public:
  // Names are stored in lower case by add_data_set, so only the asked name is folded here: "TRIAL"
  // finds "trial". If two sets share a name, the first one added is found.
  DataSetHandle* open_input(const std::string& name) override {
    for (FakeDataSet& d : *the_sets)
      if (d.name == lower(name)) return &d.handle;
    return nullptr;
  }
  // The list is rebuilt in a member on each call, so a returned pointer shows the set asked for
  // last.
  const std::vector<rt::DataSetVariable>* variables(const DataSetHandle* input) override {
    FakeDataSet* d = find_set(input);
    if (d == nullptr) return nullptr;
    listed_.clear();
    for (const VariableEntry& e : d->entries)
      listed_.push_back({std::string(e.name, static_cast<size_t>(e.name_length)), e.type == kVariableNumeric});
    return &listed_;
  }
  // The handle of an output is the address of its stored name. A deque keeps earlier handles valid
  // as more outputs are named, and find_set does not know them, so the services refuse them.
  void* name_output(const std::string& name) override {
    outputs_.push_back(name);
    return &outputs_.back();
  }

 private:
  std::vector<rt::DataSetVariable> listed_;
  std::deque<std::string> outputs_;
};

FakeStepDataSets fake_layer;

// Text answers travel as an address in the integer. The name's address stays good while the set
// lives and its name is unchanged.
HostStatus attribute(DataSetHandle* handle, int32_t code, int64_t* value) {
  FakeDataSet* d = find_set(handle);
  if (d == nullptr || value == nullptr) return kFakeRefused;
  switch (code) {
    case 21: *value = reinterpret_cast<int64_t>("        "); return kStatusOk;  // no type
    case 23: *value = 1; return kStatusOk;
    case 95: *value = static_cast<int64_t>(d->entries.size()); return kStatusOk;
    case 128: *value = 0; return kStatusOk;
    case 167: *value = reinterpret_cast<int64_t>(d->name.c_str()); return kStatusOk;
    default: return kFakeRefused;
  }
}

// Numbers count from 1, with 0 left in place when nothing matches. With the trial variables "AGE"
// gives 3. The loop does not stop at a match, so the last of several equal names wins.
HostStatus find_variable(DataSetHandle* handle, const char* name, int32_t length, int32_t* number, int64_t) {
  FakeDataSet* d = find_set(handle);
  if (d == nullptr || number == nullptr) return kFakeRefused;
  *number = 0;
  const std::string wanted = lower(std::string(name, static_cast<size_t>(length)));
  for (size_t k = 0; k < d->names.size(); ++k)
    if (lower(d->names[k]) == wanted) *number = static_cast<int32_t>(k + 1);
  return *number > 0 ? kStatusOk : kStatusNoSuchVariable;
}

// The selection itself is ignored: every variable stays available, and only the handle is checked.
int32_t select_variables(DataSetHandle* handle, int32_t, const int32_t*, int32_t) {
  return find_set(handle) != nullptr ? 0 : kFakeRefused;
}

// Accepts 1 up to the number of entries, so 0 is refused before the subtraction. The caller gets
// the set's own entry, not a copy.
HostStatus get_variable(void* handle, int32_t number, VariableEntry** entry) {
  FakeDataSet* d = find_set(handle);
  if (d == nullptr || number < 1 || number > static_cast<int32_t>(d->entries.size())) return kFakeRefused;
  *entry = &d->entries[static_cast<size_t>(number - 1)];
  return kStatusOk;
}

// Whatever mode is asked for, the set is rewound to before its first BY group, so a second pass
// meets all groups again.
HostStatus set_read_mode(DataSetHandle* handle, int32_t, int64_t, int64_t) {
  FakeDataSet* d = find_set(handle);
  if (d == nullptr) return kFakeRefused;
  d->group_cursor = 0;
  return kStatusOk;
}

// Answers 1 for each group and then 0: with two groups the calls give 1, 1, 0, and 0 from then on
// until set_read_mode rewinds the cursor.
int32_t next_by_group(DataSetHandle* handle, int32_t) {
  FakeDataSet* d = find_set(handle);
  if (d == nullptr) return kFakeRefused;
  if (d->group_cursor >= d->by_groups) return 0;
  ++d->group_cursor;
  return 1;
}

// ---- the output root and the manager

MethodArgument* find_key(MethodArgument* arguments, int64_t count, uint16_t key) {
  for (int64_t k = 0; k < count; ++k)
    if (arguments[k].key == key) return &arguments[k];
  return nullptr;
}

HostObject manager_object;

// Every creation request yields the same static object, whatever was asked for, so nothing is
// allocated and nothing needs to be freed.
HostStatus create_object(HostObject*, void*, int64_t, int64_t count, MethodArgument* arguments) {
  MethodArgument* result = find_key(arguments, count, kKeyResultObject);
  if (result == nullptr) return kFakeRefused;
  result->value.pointer = &manager_object;
  return kStatusOk;
}

// A request without the graphics key also succeeds, with its arguments left as they were.
HostStatus manager_request(HostObject*, void*, int64_t, int64_t count, MethodArgument* arguments) {
  if (MethodArgument* query = find_key(arguments, count, kKeyGraphicsEnabled))
    query->value.flag.flag = StepTestHost::graphics_on ? 1 : 0;
  return kStatusOk;
}

// The text is taken by its length, not up to a terminator, and copied, so the label need not
// outlive the call. Repeated labels are kept, in the order of registration.
HostStatus register_object(HostObject*, void*, int64_t, int64_t count, MethodArgument* arguments) {
  MethodArgument* label = find_key(arguments, count, kKeyLabel);
  if (label == nullptr || label->type != kArgText) return kFakeRefused;
  StepTestHost::registered_objects.emplace_back(static_cast<const char*>(label->data),
                                                static_cast<size_t>(label->length));
  return kStatusOk;
}

MethodOps create_ops{&create_object, nullptr, 0};
MethodOps manager_ops{&manager_request, nullptr, 0};
MethodOps register_ops{&register_object, nullptr, 0};
MethodEntry create_entry{nullptr, nullptr, &create_ops, kMethodCreateObject};
MethodEntry register_entry{nullptr, nullptr, &register_ops, kMethodObjectRequest286};
// Linked to register_entry, so the manager's single bucket reaches both methods.
MethodEntry manager_entry{&register_entry, nullptr, &manager_ops, kMethodManagerRequest439};
MethodEntry* root_buckets[1] = {&create_entry};
MethodEntry* manager_buckets[1] = {&manager_entry};
MethodTable root_table{};
MethodTable manager_table{};
HostObject root_object{&root_table};

// The starting point of all output requests: the root's only method creates the manager object.
HostStatus output_root(HostObject** root, int64_t, int64_t, int64_t) {
  *root = &root_object;
  return kStatusOk;
}

}  // namespace

std::vector<FakeVariable> trial_variables() {
  // Names alone take the defaults: numeric, length 8, formatted width 12, no format.
  return {{"time"}, {"status"}, {"age"}, {"sex"}, {"w"}, {"grp", false, 4, 4, false}, {"edu", true, 8, 10, true}};
}

StepTestHost::StepTestHost() {
  the_fixture = this;
  the_sets = &data_sets_;
  // The tables start out empty, so the buckets must be attached before a program can send a
  // request to either object.
  root_table.buckets = root_buckets;
  manager_table.buckets = manager_buckets;
  manager_object.methods = &manager_table;
  // Static members and the script outlive a test; without this reset the next one would see the
  // labels and calls of the last.
  graphics_on = true;
  registered_objects.clear();
  subsystem_script() = SubsystemScript{};
  rt::set_step_data_sets(&fake_layer);
  rt::ServiceTables& t = host_.tables();
  t.install<host_service::host_get_data_set_attribute>(&attribute);
  t.install<host_service::host_find_variable>(&find_variable);
  t.install<host_service::host_select_variables>(&select_variables);
  t.install<host_service::host_get_variable>(&get_variable);
  t.install<host_service::host_set_read_mode>(&set_read_mode);
  t.install<host_service::host_next_by_group>(&next_by_group);
  t.install<host_service::host_output_root_request>(&output_root);
}

StepTestHost::~StepTestHost() {
  // The layer is detached before the pointer it depends on is cleared. Since these are shared by
  // the whole process, two fixtures must not be alive at once.
  rt::set_step_data_sets(nullptr);
  the_fixture = nullptr;
  the_sets = nullptr;
}

FakeDataSet& StepTestHost::add_data_set(const std::string& name, const std::vector<FakeVariable>& variables,
                                        int by_groups) {
  FakeDataSet& d = data_sets_.emplace_back();
  d.name = lower(name);
  d.by_groups = by_groups;
  d.names.reserve(variables.size());
  // All names are stored before any entry is built, because the entries point into these strings
  // and a growing vector could move them. The names must not be changed afterwards.
  for (const FakeVariable& v : variables) d.names.push_back(v.name);
  for (size_t k = 0; k < variables.size(); ++k) {
    VariableEntry e{};
    e.name = d.names[k].c_str();
    e.name_length = static_cast<int16_t>(d.names[k].size());
    e.type = variables[k].numeric ? kVariableNumeric : kVariableCharacter;
    e.length = variables[k].length;
    // Counts from 1, matching what get_variable and find_variable use.
    e.number = static_cast<int32_t>(k + 1);
    e.formatted_width = variables[k].formatted_width;
    // Zero marks a variable without a format: "edu" gets 10 here, while "time" gets 0 although its
    // formatted width is 12.
    e.format_width = variables[k].formatted ? variables[k].formatted_width : 0;
    d.entries.push_back(e);
  }
  return d;
}

// The source must be in place before the step starts, and the parse record before the statements
// are processed. An empty `inspect` is skipped, since calling an empty std::function throws.
int32_t StepTestHost::run_statements(const std::string& program, const std::function<void(ProcedureState&)>& inspect) {
  rt::set_step_source(program, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    process_statements(&state);
    if (inspect) inspect(state);
  });
}

// Takes the same source through the procedure's own entry point, so what follows the statements
// runs too and can be followed in the script's calls.
int32_t StepTestHost::run_procedure(const std::string& program) {
  rt::set_step_source(program, 1);
  return run_step([] { run_procedure_step(); });
}

std::vector<rt::MessageRecord> StepTestHost::messages(int32_t catalogue, int32_t number) const {
  // The cast lets a const method, and has_message through it, reach the host's message log.
  return const_cast<rt::Host&>(host_).messages().find(catalogue, number);
}
