/*
 * Owns the objects the module works with and turns them into records for the sinks. An instance
 * copies its table's description when opened, goes to the sinks when closed, and stays readable by
 * name until the next BY group or the end of the step. An instance counts as open while its table
 * pointer is set, and closing, retiring and abandoning all rest on that. Graphs that illustrate a
 * later table wait in held_graphs_ until it is written, or until the BY group or step ends.
 */
#include "output/output_system.h"

#include <algorithm>
#include <vector>

#include "host/host.h"
#include "host/log.h"
#include "output/graph_captions.h"
#include "output/table_templates.h"

namespace rt {

OutputObject::OutputObject(OutputSystem* system_, ObjectKind kind_, const MethodTable* methods)
    : system(system_), kind(kind_) {
  // The header takes a non-const pointer, hence the cast. The owner pointer leads from the shell
  // back to this object.
  shell.header.methods = const_cast<MethodTable*>(methods);
  shell.owner = this;
}

OutputSystem::OutputSystem(Host& host) : host_(host) {}
OutputSystem::~OutputSystem() = default;

// Objects are held by pointer, so the address handed out and used as the key stays the same when
// the vector grows.
OutputObject* OutputSystem::create(ObjectKind kind) {
  objects_.push_back(std::make_unique<OutputObject>(this, kind, method_table_for(kind)));
  OutputObject* object = objects_.back().get();
  by_address_[object->host_object()] = object;
  return object;
}

OutputObject* OutputSystem::object(const void* host_object) const {
  auto it = by_address_.find(host_object);
  return it == by_address_.end() ? nullptr : it->second;
}

void OutputSystem::set_by_group(int64_t number, const std::string& line) {
  // Held graphs go out first, so that they come before the new group's output.
  release_held_graphs();
  retire_closed_instances();
  by_group_step_ = host_.step().step_number();
  by_group_ = number;
  by_line_ = line;
  set_log_by_group(number, line);
}

OutputPlace OutputSystem::place() const {
  OutputPlace p;
  p.step = host_.step().step_number();
  p.step_heading = step_heading_;
  // A BY group counts only in the step that set it. If step 2 ended in group 4 and step 3 sets
  // none, output of step 3 is placed in group 0 with no BY line.
  if (by_group_step_ == p.step) {
    p.by_group = by_group_;
    p.by_line = by_line_;
  }
  return p;
}

OutputObject* OutputSystem::open_instance(OutputObject* table, const std::string& template_name,
                                          NamedValues dynamics) {
  OutputObject* instance = create(ObjectKind::kInstance);
  instance->table = table;
  TableRecord& r = instance->record;
  r.place = place();
  r.name = table->name;
  r.label = table->label;
  r.title = table->title;
  r.template_name = template_name;
  r.dynamics = std::move(dynamics);
  const std::string base = table->name.empty() ? "Table" : table->name;
  // The counts are not cleared between steps, which keeps names unique within the run: "Fit", then
  // "Fit#2", then "Fit#3".
  const int n = ++instance_counts_[base];
  r.instance_name = n == 1 ? base : base + "#" + std::to_string(n);
  for (const ColumnBinding& c : table->columns)
    if (!c.hidden) r.columns.push_back(c.shown);
  table->open_instance = instance;
  return instance;
}

void OutputSystem::close_instance(OutputObject* instance) {
  if (instance->table != nullptr && instance->table->open_instance == instance)
    instance->table->open_instance = nullptr;
  // Clearing the pointer marks the instance as closed, so the end of the step does not write it
  // again.
  instance->table = nullptr;
  // The template must be applied before the sinks see the record.
  apply_table_template(instance->record);
  for (const auto& sink : sinks_) sink->table(instance->record);
  // This refers to the record's own string, so it may be used only until the record is moved
  // below. One match releases all held graphs, which keeps them in the order they were made.
  const std::string& written = instance->record.template_name;
  if (std::any_of(held_graphs_.begin(), held_graphs_.end(),
                  [&](const GraphRecord& g) { return written == illustrated_table_template(g); }))
    release_held_graphs();
  // The sinks have written it or kept what they need; the record stays only
  // to be read back by name while its BY group runs.
  step_tables_.push_back(std::move(instance->record));
  instance->record = TableRecord{};
}

void OutputSystem::retire_closed_instances() {
  step_tables_.clear();
  // Open instances and other kinds of objects stay. The address is removed before its object is
  // destroyed, so object() cannot return a dead one.
  std::erase_if(objects_, [this](const std::unique_ptr<OutputObject>& object) {
    const bool closed = object->kind == ObjectKind::kInstance && object->table == nullptr;
    if (closed) by_address_.erase(object->host_object());
    return closed;
  });
}

void OutputSystem::emit(const TextLineRecord& record) {
  for (const auto& sink : sinks_) sink->text_line(record);
}

// A graph that illustrates a table made after it waits for that table (or
// for the end of its BY group, when the table is not made).
void OutputSystem::emit(GraphRecord record) {
  // Only the first data object is looked up; data is null when there is none or when it is not a
  // closed instance of the running BY group. Caption and figure are settled before any waiting, so
  // releasing the graph later needs no table.
  const TableRecord* data = record.data_objects.empty() ? nullptr : find_instance(record.data_objects.front());
  record.label = graph_caption(record, data);
  record.figure = build_figure(record, data);
  if (illustrated_table_template(record) != nullptr) {
    held_graphs_.push_back(std::move(record));
    return;
  }
  for (const auto& sink : sinks_) sink->graph(record);
}

void OutputSystem::release_held_graphs() {
  for (const GraphRecord& graph : held_graphs_)
    for (const auto& sink : sinks_) sink->graph(graph);
  held_graphs_.clear();
}

// The pointer is good only until another instance closes or the group or step ends, because the
// vector may then move or drop its records.
const TableRecord* OutputSystem::find_instance(const std::string& instance_name) const {
  for (const TableRecord& r : step_tables_)
    if (r.instance_name == instance_name) return &r;
  return nullptr;
}

void OutputSystem::register_data_set_copy(const std::string& object_name, DataSetHandle* target) {
  DataSetCopy& copy = copies_[object_name];
  // Registering a name again starts its copy afresh, with nothing kept from the earlier one.
  copy = DataSetCopy{};
  copy.target = target;
}

DataSetCopy* OutputSystem::data_set_copy(const std::string& object_name) {
  auto it = copies_.find(object_name);
  return it == copies_.end() ? nullptr : &it->second;
}

void OutputSystem::close_open_instances() {
  // Closing adds and removes no objects, so the loop may run over objects_ directly.
  for (const auto& object : objects_)
    if (object->kind == ObjectKind::kInstance && object->table != nullptr) close_instance(object.get());
}

// Afterwards the instances count as closed, so end_step passes over them and their rows never
// reach a sink.
void OutputSystem::abandon_open_instances() {
  for (const auto& object : objects_) {
    if (object->kind != ObjectKind::kInstance || object->table == nullptr) continue;
    object->table->open_instance = nullptr;
    object->table = nullptr;
    object->record = TableRecord{};
  }
}

void OutputSystem::end_step() {
  // Instances and graphs must reach the sinks before their end_step puts the step's files in
  // place. The objects are dropped last, since closing still needs them.
  close_open_instances();
  release_held_graphs();
  set_log_by_group(0, "");
  for (const auto& sink : sinks_) sink->end_step();
  by_address_.clear();
  objects_.clear();
  step_tables_.clear();
  copies_.clear();
}

bool OutputSystem::finish() {
  release_held_graphs();
  bool written = true;
  for (const auto& sink : sinks_) {
    sink->finish();
    // The flag is read after finish(), which may set it, and every sink is finished even when an
    // earlier one failed.
    written = written && !sink->failed();
  }
  return written;
}

}  // namespace rt

namespace rt {
namespace {

// Creates the output root of a step and stores it in the caller's word.
HostStatus output_root_request(HostObject** root, int64_t, int64_t, int64_t) {
  // A null address is refused before any object is created.
  if (root == nullptr) return kStatusMethodRefused;
  *root = current_host().output().create(ObjectKind::kRoot)->host_object();
  return kStatusOk;
}

}  // namespace

void install_output_services(Host& host) {
  host.tables().install<host_service::host_output_root_request>(&output_root_request);
  // The hook holds a reference to the host, which must outlive it.
  host.step().add_step_hooks(nullptr, [&host] { host.output().end_step(); });
}

}  // namespace rt
