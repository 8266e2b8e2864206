// The host's output objects and what becomes of them. Every object the
// module holds (the output root, the output manager, table and data
// objects, factoids, titles, groups, open instances, data publishers) is a
// HostObject whose first word leads to the method tables of its kind; the
// module calls its methods through invoke_method. Closed instances, text
// lines and graph requests go to the sinks in the order they are made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/data_object_copy.h"
#include "data_set.h"
#include "host_object.h"
#include "output/output_records.h"
#include "output/text_objects.h"

namespace rt {

class Host;
class OutputSystem;
struct OutputObject;

enum class ObjectKind { kRoot, kManager, kTable, kTitle, kGroup, kInstance, kPublisher };

// The memory the module walks: the object's first word, then (ours) the
// runtime object behind it.
struct ObjectShell {
  HostObject header;
  OutputObject* owner;
};

struct ColumnBinding {
  OutputColumn shown;
  const char* field = nullptr;
  bool hidden = false;        // control columns are not shown
  bool text_object = false;   // the field holds a text object, shown as its text
};

struct OutputObject {
  OutputObject(OutputSystem* system, ObjectKind kind, const MethodTable* methods);
  OutputObject(const OutputObject&) = delete;
  OutputObject& operator=(const OutputObject&) = delete;

  HostObject* host_object() { return &shell.header; }

  ObjectShell shell;
  OutputSystem* system;
  ObjectKind kind;
  std::string name;
  std::string label;
  std::string template_name;
  std::string text;                   // title objects: their text
  std::string title;                  // tables: the title they were made with (key 267)
  NamedValues dynamics;

  // Table, data and factoid objects.
  bool is_factoid = false;
  std::vector<ColumnBinding> columns;
  bool columns_ended = false;
  OutputObject* open_instance = nullptr;
  NamedValues facts;                  // factoid lines not yet shown
  // Rows emitted while no instance was open: the next instance opened
  // takes them first (a table whose rows are made before it is published).
  TableRows pending_rows;

  // Instances: the table they belong to and the record they fill.
  OutputObject* table = nullptr;
  TableRecord record;

  // Publishers: the data set attached to them.
  DataSetHandle* attached = nullptr;
};

class OutputSystem {
 public:
  explicit OutputSystem(Host& host);
  ~OutputSystem();

  Host& host() { return host_; }
  TextObjectStore& texts() { return texts_; }

  OutputObject* create(ObjectKind kind);
  // The object behind a module's object address, or null for an address
  // that is not a live object of this host.
  OutputObject* object(const void* host_object) const;

  void add_sink(std::unique_ptr<OutputSink> sink) { sinks_.push_back(std::move(sink)); }
  // Whether the run draws graphs (a graphs folder or an HTML report was
  // asked for): the answer to the module's graphics query.
  void set_graphics_enabled(bool on) { graphics_enabled_ = on; }
  bool graphics_enabled() const { return graphics_enabled_; }
  // A new BY group begins: the instances the earlier ones closed, and their
  // rows, are let go (the sinks have written them).
  void set_by_group(int64_t number, const std::string& line);
  // What heads the output of the next step ("The TOLMA Procedure ...").
  void set_step_heading(std::string heading) { step_heading_ = std::move(heading); }
  OutputPlace place() const;

  // Opens an instance of `table` under its template; the instance's name is
  // unique within the run.
  OutputObject* open_instance(OutputObject* table, const std::string& template_name, NamedValues dynamics);
  void close_instance(OutputObject* instance);
  void emit(const TextLineRecord& record);
  // A graph: its figure is built from its first data object, a closed
  // instance of the step, before the sinks see it.
  void emit(GraphRecord record);
  // A closed instance of the running BY group, by its name.
  const TableRecord* find_instance(const std::string& instance_name) const;
  // Data objects of the step whose rows go to an output data set when a
  // publisher transfers them, by the data object's name.
  void register_data_set_copy(const std::string& object_name, DataSetHandle* target);
  DataSetCopy* data_set_copy(const std::string& object_name);

  // Closes every instance the step left open (the manager's clean-up).
  void close_open_instances();
  // Lets every open instance go unwritten, with its rows (a step that ran
  // out of memory ends with them incomplete).
  void abandon_open_instances();
  // Ends the step: closes what is open and forgets the step's objects.
  void end_step();
  // Ends the run: the sinks write what they kept back. False when a file of
  // the output could not be written, now or during the run.
  bool finish();

 private:
  void retire_closed_instances();
  // Writes the graphs kept back for the tables they illustrate.
  void release_held_graphs();

  Host& host_;
  TextObjectStore texts_;
  std::vector<std::unique_ptr<OutputObject>> objects_;
  std::unordered_map<const void*, OutputObject*> by_address_;
  std::vector<std::unique_ptr<OutputSink>> sinks_;
  std::vector<TableRecord> step_tables_;
  std::vector<GraphRecord> held_graphs_;
  std::unordered_map<std::string, int> instance_counts_;
  std::unordered_map<std::string, DataSetCopy> copies_;
  int by_group_step_ = 0;
  int64_t by_group_ = 0;
  std::string by_line_;
  std::string step_heading_;
  bool graphics_enabled_ = false;
};

// The status of a method call the object refuses (bad or missing
// arguments, a call out of order); the log says why.
inline constexpr HostStatus kStatusMethodRefused = make_status(true, 0x10, 0x03);

// The first method table of each kind of object (defined with the methods).
const MethodTable* method_table_for(ObjectKind kind);

void install_output_services(Host& host);

}  // namespace rt
