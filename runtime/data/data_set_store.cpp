/*
 * Keeps the data sets that a step opens and finds them again from the raw addresses that callers
 * hand back. Opening an input resolves its name, loads the whole table, logs what the loader noted
 * and registers the result, while opening an output only resolves and registers a target. Vectors
 * own the inputs and outputs, and four maps keyed by handle or record address point at them and at
 * their lists and writers. Whatever removes an owner must therefore also remove its map entries,
 * as release_input and close_step do.
 */
#include "data/data_set_store.h"

#include <new>

#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "data/run_input_files.h"

namespace rt {
namespace {

// The data set whose work file the scratch folder has no room for.
constexpr int32_t kProcedureCatalogue = 405;
constexpr int32_t kMessageScratchTooSmall = 9880;

// Works for maps whose values are pointers, so that null can stand for an unknown key. The key is
// only hashed and compared, so a stale or foreign address does no harm here.
template <class Map>
auto find_in(const Map& map, const void* key) -> typename Map::mapped_type {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

DataSetStore::DataSetStore(DataSetRoutines* input_routines, DataSetRoutines* output_routines)
    : input_routines_(input_routines), output_routines_(output_routines) {}

DataSetStore::~DataSetStore() { close_step(); }

DataSetHandle* DataSetStore::open_input(std::string_view name, std::string* error) {
  DataSetLocation where = library_.locate_input(name);
  if (!where.error.empty()) {
    *error = where.error;
    return nullptr;
  }
  CsvLoadSettings settings;
  settings.rule = name_rule();
  settings.threads = reader_threads_source_ ? reader_threads_source_() : 1;
  settings.largest_table_bytes = data_memory_source_ ? data_memory_source_() : 0;
  DataTableLoad load;
  bool read = false;
  // The loader lets bad_alloc through when neither a malformed line nor a failure of the work file
  // explains it; that ends the step instead of becoming a reason for the caller.
  try {
    read = load_data_table_file(where.path, settings, &load);
  } catch (const std::bad_alloc&) {
    log_line(LogClass::kError, "data set %s cannot be read from %s: there is not enough memory to hold it.",
             where.full_name().c_str(), where.path.c_str());
    end_step_for_lack_of_host_memory();
  }
  // Tested before `read`, because the loader also returns false and fills load.error in this case,
  // and the branch below would turn that into a second message.
  if (load.scratch_needed > 0) {
    // The message says what the work file needs; the caller logs nothing more.
    current_host().tables().installed<host_service::host_write_message>()(
        kProcedureCatalogue, kMessageScratchTooSmall, where.full_name().c_str(), load.scratch_needed,
        load.scratch_folder.c_str(), load.scratch_free);
    error->clear();
    return nullptr;
  }
  if (!read) {
    *error = "data set " + where.full_name() + " cannot be read from " + where.path +
             (load.error.empty() ? std::string() : ": " + load.error);
    return nullptr;
  }
  // Here the text was read but its content was refused. The loader words such errors to follow the
  // name, as in "data set X (path) has no header row of variable names".
  if (!load.error.empty()) {
    *error = "data set " + where.full_name() + " (" + where.path + ") " + load.error;
    return nullptr;
  }
  // Missing values as other programs write them are noted; cells read as
  // missing values because no number holds them are warned of, and so is
  // an attributes file that cannot be read; the step they are read for
  // ends with a warning at least.
  for (const std::string& note : load.notes)
    log_line(LogClass::kNote, "data set %s (%s): %s", where.full_name().c_str(), where.path.c_str(), note.c_str());
  std::string attributes_warning;
  DataSetAttributes attributes = read_data_set_attributes(where.path, &attributes_warning);
  // Joined to the loader's warnings before they are logged, so that an attributes problem alone
  // also raises the step's code below.
  if (!attributes_warning.empty()) load.warnings.push_back(attributes_warning);
  for (const std::string& warning : load.warnings)
    log_line(LogClass::kWarning, "data set %s (%s): %s", where.full_name().c_str(), where.path.c_str(),
             warning.c_str());
  if (!load.warnings.empty() && current_host().step().in_step()) current_host().step().raise_code(kCodeWarning);
  if (Host* host = running_host())
    host->input_files().note(load.file,
                             "the data set " + where.full_name() + " (" + where.path + ") that the step reads",
                             InputReach::kStep);
  // `where` and the table are moved from here on, so every message and the note of the input file
  // must come earlier.
  auto input = std::make_unique<InputDataSet>(std::move(where), std::move(load.table));
  input->set_attributes(std::move(attributes));
  // Set only on this path; data that reaches add_input directly does not get the mark from the
  // store.
  input->set_read_for_step();
  return add_input(std::move(input));
}

DataSetHandle* DataSetStore::add_input(std::unique_ptr<InputDataSet> input) {
  input->handle()->routines = input_routines_;
  DataSetHandle* handle = input->handle();
  // The raw pointer stays good when inputs_ grows, since the vector moves the unique_ptrs and not
  // the objects.
  input_by_handle_[handle] = input.get();
  inputs_.push_back(std::move(input));
  return handle;
}

// An unknown handle is ignored. The input is destroyed last, because its lists are still needed to
// find their entries in lists_, and those entries would otherwise dangle.
void DataSetStore::release_input(const void* handle) {
  InputDataSet* input = this->input(handle);
  if (input == nullptr) return;
  if (by_group_input_ == input) by_group_input_ = nullptr;
  for (const auto& list : input->lists()) lists_.erase(list->record());
  input_by_handle_.erase(handle);
  std::erase_if(inputs_, [&](const auto& p) { return p.get() == input; });
}

DataSetHandle* DataSetStore::open_output(std::string_view name, std::string* error) {
  DataSetLocation where = library_.locate_output(name);
  if (!where.error.empty()) {
    *error = where.error;
    return nullptr;
  }
  // Names are not compared with the outputs already open, so opening one name twice gives two
  // targets with separate handles.
  outputs_.push_back(std::make_unique<OutputTarget>(std::move(where)));
  DataSetHandle* handle = outputs_.back()->handle();
  handle->routines = output_routines_;
  output_by_handle_[handle] = outputs_.back().get();
  return handle;
}

InputDataSet* DataSetStore::input(const void* handle) const {
  // Every read names its input; the one opened last, the usual step's only
  // input, is known without a look-up.
  if (!inputs_.empty() && handle == inputs_.back()->handle()) return inputs_.back().get();
  return find_in(input_by_handle_, handle);
}
OutputTarget* DataSetStore::output(const void* handle) const { return find_in(output_by_handle_, handle); }
VariableListBinding* DataSetStore::list(const void* list) const { return find_in(lists_, list); }
OutputDataSetWriter* DataSetStore::writer(const void* output) const { return find_in(writers_, output); }

VariableListBinding* DataSetStore::begin_list(InputDataSet* input, int capacity) {
  VariableListBinding* list = input->begin_list(capacity);
  lists_[list->record()] = list;
  return list;
}

OutputDataSetWriter* DataSetStore::create_writer(OutputTarget* target, int capacity) {
  // The old writer's record address is read before make_writer is called, and its entry goes so
  // that the map keeps only the target's current writer.
  if (OutputDataSetWriter* old = target->writer()) writers_.erase(old->record());
  OutputDataSetWriter* writer = target->make_writer(capacity);
  writers_[writer->record()] = writer;
  return writer;
}

void DataSetStore::notify_by_group(InputDataSet& input) {
  // Set before the listener runs, so that a listener asking for by_group_input() gets this input.
  by_group_input_ = &input;
  if (by_group_listener_) by_group_listener_(input.group_number(), input.by_group_line());
}

// Writers still open are discarded while their targets exist; then the maps are emptied before the
// owners they point into. The library, the sources and the listener stay for the next step, and a
// second call finds nothing and returns an empty list.
std::vector<std::string> DataSetStore::close_step() {
  std::vector<std::string> abandoned;
  for (const auto& target : outputs_) {
    OutputDataSetWriter* writer = target->writer();
    if (writer != nullptr && writer->is_open()) {
      writer->discard();
      abandoned.push_back(target->location().full_name());
    }
  }
  by_group_input_ = nullptr;
  lists_.clear();
  writers_.clear();
  input_by_handle_.clear();
  output_by_handle_.clear();
  inputs_.clear();
  outputs_.clear();
  return abandoned;
}

}  // namespace rt
