// The methods of the output objects and the method tables that lead to
// them. Every method checks its arguments and answers kStatusMethodRefused,
// with a log line saying why, instead of following an address it cannot
// trust.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/data_set_store.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "output/method_arguments.h"
#include "output/output_system.h"
#include "output/table_output_methods.h"
#include "variable_entry.h"

namespace rt {

// Returns the refusal status itself, so a method can log its reason and leave in one statement.
HostStatus refuse_method(const MethodCall& call, const std::string& why) {
  log_line(LogClass::kError, "method %u: %s", call.method, why.c_str());
  return kStatusMethodRefused;
}

namespace {

// The object kinds that method 147 creates, by the kind text.
bool kind_from_text(const std::string& kind, const std::string& context, ObjectKind* out, bool* factoid) {
  *factoid = kind == "factoid";
  // The comparison is case-sensitive: "data" makes a table, while "Data" makes a publisher and
  // only in the context "ZYM". A factoid is a table with a flag beside it. For an unknown kind the
  // object kind is left unset, so it may be used only after a true answer.
  if (kind == "manager") *out = ObjectKind::kManager;
  else if (kind == "data" || kind == "factoid") *out = ObjectKind::kTable;
  else if (kind == "Data" && context == "ZYM") *out = ObjectKind::kPublisher;
  else if (kind == "title") *out = ObjectKind::kTitle;
  else return false;
  return true;
}

// One flag covers all the text reads, so a single unusable text refuses the whole call. Every
// check comes before the object is created, which means a refused call leaves no object behind.
// Optional texts that are absent become empty.
HostStatus create_object(MethodCall& call) {
  bool bad = false;
  const std::optional<std::string> kind = call.args.text(kKeyKind, &bad);
  const std::optional<std::string> context = call.args.text(kKeyContext, &bad);
  const std::optional<std::string> name = call.args.text(kKeyName, &bad);
  const std::optional<std::string> label = call.args.text(kKeyLabel, &bad);
  const std::optional<std::string> template_name = call.args.text(kKeyTemplate, &bad);
  const std::optional<std::string> text = call.args.text(kKeyTextObject, &bad);
  const std::optional<std::string> title = call.args.text(kKeyFactTitle, &bad);
  MethodArgument* result = call.args.find(kKeyResultObject);
  if (bad) return refuse_method(call, "a text argument is not a text");
  if (result == nullptr || result->type != kArgObject)
    return refuse_method(call, "no entry receives the object (key 144)");
  ObjectKind object_kind;
  bool factoid;
  if (!kind || !kind_from_text(*kind, context.value_or(""), &object_kind, &factoid))
    return refuse_method(call, "the object kind \"" + kind.value_or("") + "\" is not known");
  OutputObject* object = call.self->system->create(object_kind);
  object->is_factoid = factoid;
  object->name = name.value_or("");
  object->label = label.value_or("");
  object->template_name = template_name.value_or("");
  object->text = text.value_or("");
  object->title = title.value_or("");
  // The block carries the answer too: the new object's address is written into the caller's own
  // entry.
  result->value.pointer = object->host_object();
  return kStatusOk;
}

// Also called by manager_request, for which the same text and justification keys apply.
HostStatus write_text_line(MethodCall& call) {
  bool bad = false;
  const std::optional<std::string> text = call.args.text(kKeyTextObject, &bad);
  if (bad || !text) return refuse_method(call, "no text object (key 577)");
  TextLineRecord line;
  line.place = call.self->system->place();
  line.text = *text;
  const std::optional<double> justification = call.args.number(kKeyJustification);
  // Only 'c' centres the line; an absent or different justification gives 'l'.
  line.justification = justification && *justification == 'c' ? 'c' : 'l';
  call.self->system->emit(line);
  return kStatusOk;
}

// Names of the data objects a graph draws: `count` buffers of
// kInstanceNameBufferSize bytes, each holding a NUL-terminated name.
bool graph_data_names(const MethodArgument& entry, std::vector<std::string>* names) {
  // A null address is accepted only with a length of 0; the length counts buffers, not bytes, and
  // may not pass 64.
  if (entry.type != kArgArray27 || entry.length < 0 || entry.length > 64 || (entry.length > 0 && entry.data == nullptr))
    return false;
  const char* buffers = static_cast<const char*>(entry.data);
  for (int64_t k = 0; k < entry.length; ++k) {
    // Buffers lie at a fixed stride, so the third name starts at twice the buffer size. The
    // bounded length keeps a name that fills its buffer without a NUL from running into the next
    // one.
    const char* name = buffers + k * kInstanceNameBufferSize;
    names->emplace_back(name, strnlen(name, kInstanceNameBufferSize));
  }
  return true;
}

// Builds the whole record locally and emits it as the last step, so a refusal at any point puts no
// partial graph in the output.
HostStatus open_graph(MethodCall& call) {
  bool bad = false;
  GraphRecord graph;
  graph.place = call.self->system->place();
  graph.name = call.args.text(kKeyName, &bad).value_or("");
  graph.label = call.args.text(kKeyLabel, &bad).value_or("");
  graph.template_name = call.args.text(kKeyTemplate, &bad).value_or("");
  if (bad || graph.template_name.empty()) return refuse_method(call, "no graph template (key 339)");
  // The list of data objects is optional; only one that is present but malformed refuses the call.
  if (const MethodArgument* data = call.args.find(kKeyGraphData);
      data != nullptr && !graph_data_names(*data, &graph.data_objects))
    return refuse_method(call, "the data-object names (key 2829) are not a list of name buffers");
  // Pairs given directly in the block come first; those of the nested block below are appended
  // after them.
  if (!call.args.dynamic_pairs(&graph.dynamics)) return refuse_method(call, "a dynamic variable has no value");
  if (const MethodArgument* more = call.args.find(kKeyGraphDynamics)) {
    if (more->type != kArgArray28 || more->length < 0 || more->length > 4096 ||
        (more->length > 0 && more->data == nullptr))
      return refuse_method(call, "the further dynamic variables (key 174) are not an argument block");
    // The nested block gets a reader of its own, so its texts pass the same ownership and length
    // checks as the outer ones. Dropping const is needed only for the constructor's parameter;
    // dynamic_pairs just reads the entries.
    MethodArguments pairs(*call.self->system, more->length,
                          static_cast<MethodArgument*>(const_cast<void*>(more->data)));
    if (!pairs.dynamic_pairs(&graph.dynamics)) return refuse_method(call, "a further dynamic variable has no value");
  }
  call.self->system->emit(std::move(graph));
  return kStatusOk;
}

// The slot entry holds the address of the caller's handle variable, and the opened handle is
// stored through it. The same slot is later given to close_output_data, or to attach_data_set for
// a publisher to read.
HostStatus open_output_data(MethodCall& call) {
  bool bad = false;
  const std::optional<std::string> name = call.args.text(kKeyDataObjectName, &bad);
  const MethodArgument* slot = call.args.find(kKeyHandleSlot);
  if (bad || !name) return refuse_method(call, "no data-object name (key 784)");
  if (slot == nullptr || slot->type != kArgFieldAddress || slot->value.pointer == nullptr)
    return refuse_method(call, "no handle slot (key 321)");
  const TableRecord* record = call.self->system->find_instance(*name);
  if (record == nullptr) return refuse_method(call, "no closed output object is named " + *name);
  *static_cast<DataSetHandle**>(slot->value.pointer) = open_record_as_data_set(*call.self->system, *record);
  return kStatusOk;
}

HostStatus close_output_data(MethodCall& call) {
  const MethodArgument* slot = call.args.find(kKeyHandleSlot);
  if (slot == nullptr || slot->type != kArgFieldAddress || slot->value.pointer == nullptr)
    return refuse_method(call, "no handle slot (key 321)");
  auto** handle = static_cast<DataSetHandle**>(slot->value.pointer);
  // The data set is released while the slot still holds its handle. The slot is then set to null,
  // so the caller's variable does not go on pointing at a released data set.
  release_record_data_set(*call.self->system, *handle);
  *handle = nullptr;
  return kStatusOk;
}

HostStatus create_group(MethodCall& call) {
  bool bad = false;
  MethodArgument* result = call.args.find(kKeyResultObject);
  if (result == nullptr || result->type != kArgObject)
    return refuse_method(call, "no entry receives the group (key 144)");
  // The parent decides the child's kind: under the root, the manager or another group it is a
  // group, under a table it is a table.
  const bool grouping = call.self->kind == ObjectKind::kManager || call.self->kind == ObjectKind::kRoot ||
                        call.self->kind == ObjectKind::kGroup;
  OutputObject* group = call.self->system->create(grouping ? ObjectKind::kGroup : ObjectKind::kTable);
  group->name = call.args.text(kKeyName, &bad).value_or("");
  group->label = call.args.text(kKeyLabel, &bad).value_or("");
  if (bad) return refuse_method(call, "a text argument is not a text");
  result->value.pointer = group->host_object();
  return kStatusOk;
}

// Pairs are gathered in a local list first, so a broken pair leaves the object's dynamics
// unchanged. Good ones are appended without looking for the same name, so a repeated name appears
// twice.
HostStatus set_dynamic(MethodCall& call) {
  NamedValues pairs;
  if (!call.args.dynamic_pairs(&pairs) || pairs.empty()) return refuse_method(call, "no name (311) and value (287)");
  for (auto& pair : pairs) call.self->dynamics.push_back(std::move(pair));
  return kStatusOk;
}

HostStatus attach_data_set(MethodCall& call) {
  const MethodArgument* slot = call.args.find(kKeyHandleSlot);
  if (slot == nullptr || slot->type != kArgFieldAddress || slot->value.pointer == nullptr)
    return refuse_method(call, "no handle slot (key 321)");
  // Keeps the handle's present value, not the slot's address; a later change to the caller's
  // variable does not reach the object. The publisher's completion releases what is kept here.
  call.self->attached = *static_cast<DataSetHandle**>(slot->value.pointer);
  return kStatusOk;
}

// Copies the rows of the attached data (an instance read back by method
// 708) into the output data set registered for its data object.
HostStatus transfer_data_set(MethodCall& call) {
  // The way to the target goes by name: the attached handle gives the input rows, their member
  // name finds the closed instance, and that record's name finds the registered copy. The
  // registration by method 286 must therefore come before this call.
  OutputSystem& system = *call.self->system;
  DataSetStore& store = system.host().data_sets();
  const InputDataSet* rows = call.self->attached != nullptr ? store.input(call.self->attached) : nullptr;
  if (rows == nullptr) return refuse_method(call, "no readable data set is attached");
  const TableRecord* record = system.find_instance(rows->location().member);
  DataSetCopy* copy = record != nullptr ? system.data_set_copy(record->name) : nullptr;
  if (copy == nullptr) return refuse_method(call, "no output data set was registered for " + rows->location().member);
  // The copy reports by text: an empty one means success, anything else is the reason passed on to
  // the log.
  const std::string why = copy_data_object(store, *copy, *rows, store.by_group_input());
  if (!why.empty()) return refuse_method(call, "the data set cannot be written: " + why);
  return kStatusOk;
}

// Serves the requests that need no action here. It still runs behind run_method, so a dead object
// or an unsound block is refused even for these.
HostStatus accept(MethodCall&) { return kStatusOk; }

// Method 286 on the manager: with a data-set field (key 307) it registers
// the named data object for copying into the output data set whose handle
// the field holds, which takes the object's label (key 296) as its own;
// any other request is accepted as it is.
HostStatus register_data_set_copy(MethodCall& call) {
  const MethodArgument* field = call.args.find(kKeyDataSetField);
  // Without the field the call is not a registration, so it succeeds before any other argument is
  // looked at.
  if (field == nullptr) return kStatusOk;
  bool bad = false;
  const std::optional<std::string> name = call.args.text(kKeyName, &bad);
  if (bad || !name || name->empty()) return refuse_method(call, "no data-object name (key 138)");
  const std::optional<std::string> label = call.args.text(kKeyLabel, &bad);
  if (bad) return refuse_method(call, "the label (key 296) is not a text");
  if (field->type != kArgFieldAddress || field->value.pointer == nullptr)
    return refuse_method(call, "the data-set field (key 307) is not an address");
  // The field is the address of a handle, so it is followed once to get the handle. The store then
  // has to know that handle as an output data set before anything is registered under it.
  auto* target = *static_cast<DataSetHandle**>(field->value.pointer);
  OutputTarget* output = call.self->system->host().data_sets().output(target);
  if (output == nullptr)
    return refuse_method(call, "the data-set field (key 307) holds no output data set of the step");
  // A longer label is cut at the limit; when none was passed the data set keeps the label it has.
  if (label) output->attributes.label = label->substr(0, kMaxLabelLength);
  call.self->system->register_data_set_copy(*name, target);
  return kStatusOk;
}

// Method 439 on the manager carries several requests; those answered here
// are the graphics query, a flag entry (key 1334) set to 1 when the run draws
// graphs, and a text block marked to be shown (key 358 = 1, as over a ROC
// sub-model's tables), written as a line with its justification. The
// others are accepted as they are.
HostStatus manager_request(MethodCall& call) {
  // The query is answered in place, by overwriting the flag of the caller's entry. Control then
  // goes on to the text block, so one call may carry both requests.
  if (MethodArgument* query = call.args.find(kKeyGraphicsEnabled)) {
    if (query->type != kArgFlag) return refuse_method(call, "the graphics query (key 1334) is not a flag entry");
    query->value.flag.flag = call.self->system->graphics_enabled() ? 1 : 0;
  }
  const std::optional<double> shown = call.args.number(kKeyShownBlock);
  // The answer becomes that of write_text_line, so a block marked as shown but without a usable
  // text is refused.
  if (shown && *shown == 1) return write_text_line(call);
  return kStatusOk;
}

// A method call that the failure injection plans to fail answers with the
// injected status; one planned to run out of memory throws as the host's
// containers do when it does.
bool injected_failure(HostStatus* status) {
  // Both callers run this inside behind_memory_boundary, so the exception thrown for a planned
  // shortage passes through the same boundary as a real one.
  switch (current_host().tables().faults().call_outcome(kObjectMethods)) {
    case CallOutcome::kServed: return false;
    case CallOutcome::kFails: *status = kStatusInjectedFailure; return true;
    case CallOutcome::kOutOfMemory: throw std::bad_alloc();
  }
  // Reached only by a value outside the three outcomes, each of which leaves the switch itself;
  // such a value counts as no failure.
  return false;
}

// Runs a method: finds the object behind the address and reads the block.
template <HostStatus (*Body)(MethodCall&), uint32_t Method>
HostStatus run_method_body(HostObject* object, int64_t count, MethodArgument* arguments) {
  // The injected outcome is asked for before the object or the block is looked at, so a planned
  // failure does not depend on the arguments.
  if (HostStatus injected; injected_failure(&injected)) return injected;
  OutputSystem& system = current_host().output();
  OutputObject* self = system.object(object);
  MethodArguments args(system, count, arguments);
  // Built before the checks because refuse_method takes the method number from it. Its object may
  // still be null at this point, which is why the body is called only after both checks.
  MethodCall call{self, args, Method};
  if (self == nullptr) return refuse_method(call, "the object is not a live output object");
  if (!args.error().empty()) return refuse_method(call, args.error());
  return Body(call);
}

// The method behind the host's memory boundary (host_memory_guard.h).
template <HostStatus (*Body)(MethodCall&), uint32_t Method>
HostStatus run_method(HostObject* object, void*, int64_t, int64_t count, MethodArgument* arguments) {
  // The body and the number are template arguments, so each pair becomes a plain function whose
  // address fits a method entry, with the number at hand for log lines.
  return behind_memory_boundary("a method of an output object",
                                [&] { return run_method_body<Body, Method>(object, count, arguments); });
}

// The completion routine of an object's first method table (operation 4):
// on the manager it closes whatever the step left open.
HostStatus complete_object_body(HostObject* object, int64_t operation) {
  if (HostStatus injected; injected_failure(&injected)) return injected;
  OutputSystem& system = current_host().output();
  OutputObject* self = system.object(object);
  // Any operation other than termination is refused, just like an address that is not a live
  // object; neither case writes a log line here.
  if (self == nullptr || operation != kOperationTerminate) return kStatusMethodRefused;
  // What follows depends on the kind; titles, groups and the root have nothing to finish and
  // simply succeed.
  if (self->kind == ObjectKind::kManager) system.close_open_instances();
  if (self->kind == ObjectKind::kTable) publish_facts(self);
  // A publisher's work is done: the rows read back for it are let go.
  if (self->kind == ObjectKind::kPublisher && self->attached != nullptr) {
    release_record_data_set(system, self->attached);
    // Clearing the handle keeps a second completion of the same publisher from releasing the data
    // set again.
    self->attached = nullptr;
  }
  return kStatusOk;
}

// Has the parameters of a method routine, but the third one is used here as the operation, where
// run_method ignores it.
HostStatus complete_object(HostObject* object, void*, int64_t operation, int64_t, MethodArgument*) {
  return behind_memory_boundary("the completion of an output object",
                                [&] { return complete_object_body(object, operation); });
}

// One row of the lists from which the constructor builds its tables.
struct MethodSpec {
  uint32_t method;
  MethodFn routine;
};

// Owns the tables, buckets, entries and operations records of every kind.
class MethodTables {
 public:
  // Builds one table per kind, each with the common table as its next one, so requests shared by
  // all kinds are entered once. The common table is built first because the others store its
  // address.
  MethodTables() {
    MethodTable* common = table({{kMethodSetDynamic, &run_method<set_dynamic, kMethodSetDynamic>},
                                 {kMethodObjectRequest286, &run_method<accept, kMethodObjectRequest286>},
                                 {kMethodObjectRequest435, &run_method<accept, kMethodObjectRequest435>}},
                                nullptr);
    // The root merely accepts request 439, while the manager below has a real handler for it.
    first_[index(ObjectKind::kRoot)] =
        table({{kMethodCreateObject, &run_method<create_object, kMethodCreateObject>},
               {kMethodCreateChild, &run_method<create_group, kMethodCreateChild>},
               {kMethodWriteTextLine, &run_method<write_text_line, kMethodWriteTextLine>},
               {kMethodManagerRequest439, &run_method<accept, kMethodManagerRequest439>}},
              common);
    // The manager lists 286 itself, with the registration of data-set copies, although the common
    // table has an accepting entry for the same number.
    first_[index(ObjectKind::kManager)] = table(
        {{kMethodCreateObject, &run_method<create_object, kMethodCreateObject>},
         {kMethodOpenInstance, &run_method<open_instance, kMethodOpenInstance>},
         {kMethodCloseInstance, &run_method<close_instance, kMethodCloseInstance>},
         {kMethodWriteTextLine, &run_method<write_text_line, kMethodWriteTextLine>},
         {kMethodOpenGraph, &run_method<open_graph, kMethodOpenGraph>},
         {kMethodOpenOutputData, &run_method<open_output_data, kMethodOpenOutputData>},
         {kMethodCloseOutputData, &run_method<close_output_data, kMethodCloseOutputData>},
         {kMethodManagerRequest439, &run_method<manager_request, kMethodManagerRequest439>},
         {kMethodManagerRequest451, &run_method<accept, kMethodManagerRequest451>},
         {kMethodObjectRequest286, &run_method<register_data_set_copy, kMethodObjectRequest286>},
         {kMethodCreateChild, &run_method<create_group, kMethodCreateChild>},
         {kMethodWriteMatrix, &run_method<write_matrix, kMethodWriteMatrix>}},
        common);
    // The end of the rows needs no work, so it is only accepted, unlike the end of the columns.
    first_[index(ObjectKind::kTable)] = table(
        {{kMethodAddColumn, &run_method<add_column, kMethodAddColumn>},
         {kMethodEndColumns, &run_method<end_columns, kMethodEndColumns>},
         {kMethodEmitRow, &run_method<emit_row, kMethodEmitRow>},
         {kMethodEndRows, &run_method<accept, kMethodEndRows>},
         {kMethodCreateChild, &run_method<create_group, kMethodCreateChild>},
         {kMethodAddFact, &run_method<add_fact, kMethodAddFact>},
         {kMethodWriteMatrix, &run_method<write_matrix, kMethodWriteMatrix>}},
        common);
    // The order of calls matters for a publisher: 318 attaches the data and 323 copies it, and 323
    // is refused while nothing is attached.
    first_[index(ObjectKind::kPublisher)] = table(
        {{kMethodDataRequest318, &run_method<attach_data_set, kMethodDataRequest318>},
         {kMethodDataRequest323, &run_method<transfer_data_set, kMethodDataRequest323>}},
        common);
    // A group holds tables and further groups, and their instances.
    first_[index(ObjectKind::kGroup)] = table(
        {{kMethodCreateObject, &run_method<create_object, kMethodCreateObject>},
         {kMethodOpenInstance, &run_method<open_instance, kMethodOpenInstance>},
         {kMethodCloseInstance, &run_method<close_instance, kMethodCloseInstance>},
         {kMethodCreateChild, &run_method<create_group, kMethodCreateChild>}},
        common);
    // These kinds add no methods of their own; their tables have empty buckets and lead on to the
    // common one.
    for (ObjectKind kind : {ObjectKind::kTitle, ObjectKind::kInstance}) first_[index(kind)] = table({}, common);
  }

  const MethodTable* first(ObjectKind kind) const { return first_[index(kind)]; }

 private:
  // Masking with 15 gives 16 buckets. The mask works as a remainder only while the bucket count is
  // a power of two.
  static constexpr uint32_t kBucketMask = 15;
  static size_t index(ObjectKind kind) { return static_cast<size_t>(kind); }

  // Builds a hash table chained by method number. The tables refer to one another by raw addresses
  // while the vectors below own the pieces; each piece is allocated singly, so its address holds
  // when a vector grows.
  MethodTable* table(const std::vector<MethodSpec>& specs, MethodTable* next) {
    auto t = std::make_unique<MethodTable>();
    auto buckets = std::make_unique<MethodEntry*[]>(kBucketMask + 1);
    for (const MethodSpec& spec : specs) {
      ops_.push_back(std::make_unique<MethodOps>(MethodOps{spec.routine, nullptr, 0}));
      auto entry = std::make_unique<MethodEntry>();
      entry->ops = ops_.back().get();
      entry->method = spec.method;
      // Method 147 falls in bucket 147 & 15 = 3, and so does 451, so the two share a chain in the
      // manager's table. A new entry goes to the head, which puts the later row of a list first.
      MethodEntry*& head = buckets[spec.method & kBucketMask];
      entry->next = head;
      head = entry.get();
      entries_.push_back(std::move(entry));
    }
    t->next = next;
    // The raw address stays valid after the array's owner is moved into the vector, since the move
    // passes on ownership and leaves the array in place.
    t->buckets = buckets.get();
    t->mask = kBucketMask;
    t->completion = &completion_;
    bucket_arrays_.push_back(std::move(buckets));
    tables_.push_back(std::move(t));
    return tables_.back().get();
  }

  // Shared by every table, which holds its address; the object that contains it must therefore
  // stay where it was built.
  MethodOps completion_{&complete_object, nullptr, 0};
  std::vector<std::unique_ptr<MethodOps>> ops_;
  std::vector<std::unique_ptr<MethodEntry>> entries_;
  std::vector<std::unique_ptr<MethodEntry*[]>> bucket_arrays_;
  std::vector<std::unique_ptr<MethodTable>> tables_;
  // Indexed by the numeric value of the kind, so each kind must be below 7; adding a kind means
  // enlarging this array and building its table in the constructor.
  const MethodTable* first_[7] = {};
};

}  // namespace

const MethodTable* method_table_for(ObjectKind kind) {
  // Built on the first call, under the language's guarantee that this happens once even with
  // several threads. The tables then last to the end of the program, so objects may keep the
  // returned address.
  static const MethodTables tables;
  return tables.first(kind);
}

}  // namespace rt
