/*
 * Answers the module's requests on data sets: reading observations and BY groups, asking about
 * variables and attributes, and defining and writing output data sets. A request names its target
 * by an address, which is looked up in the current host's store; the input, writer or variable
 * list found there does the work, and an address it does not know is refused with a logged reason.
 * The routine tables and the installed services share the same reading and appending helpers, so
 * both move the same position in an input. An output needs its writer created before variables can
 * be defined or rows appended, and what a step leaves open is closed by the hook installed at the
 * end.
 */
#include "data/data_set_services.h"

#include <cstring>
#include <string>

#include "data/data_set_store.h"
#include "data/table_memory.h"
#include "host/host.h"
#include "host/log.h"
#include "host/service_status.h"
#include "data/value_formats.h"

namespace rt {
namespace {

// Asked for at each call and not kept, so a request goes to the host that is current at that
// moment.
DataSetStore& store() { return current_host().data_sets(); }

// The level at which the module reports a failed write or end of an output
// data set (reads are reported at level 1).
constexpr int32_t kReportedWrite = 4;

// Logs the reason and hands back the refusal status, so that a service can refuse in one return
// statement. The reason is passed as an argument of the format, so a percent sign in a data set's
// name does no harm.
HostStatus refuse(const char* service, const std::string& why) {
  log_line(LogClass::kError, "%s: %s", service, why.c_str());
  return kStatusDataSetRequestRefused;
}

// A null answer has already been logged: callers return their failure value without a message of
// their own.
InputDataSet* input_or_log(const void* handle, const char* service) {
  InputDataSet* input = store().input(handle);
  if (input == nullptr) refuse(service, "the handle is not an open input data set");
  return input;
}

// After the step's last read of the input has begun its values behind the
// read may be gone: a read that would start over is refused, never served
// zeros.
[[gnu::noinline]] bool restart_refused(const InputDataSet& input, const char* service) {
  // True means that the refusal is logged and the caller has only to return its status.
  if (!input.in_last_read()) return false;
  refuse(service, "the data set " + input.full_name() + " is being read for the last time in the step");
  return true;
}

// Reads the next observation of the input; at the end the current-record
// word is cleared, so the last observation is never delivered twice.
bool read_next(InputDataSet& input, ReadRequest* request) {
  // The handle's record is copied only after the input has moved, so the request shows the new
  // observation and not the one before it. Clearing kReadCountThis at the end leaves the caller
  // nothing to count.
  const bool available = input.next_observation();
  request->record = input.handle()->current_record;
  if (!available) request->flags &= ~kReadCountThis;
  return available;
}

// Out of line, so that the read routine, called for every observation of
// the passes, carries no text of its own.
[[gnu::noinline]] HostStatus refuse_unknown_operation(int32_t operation) {
  return refuse("read routine", "operation " + std::to_string(operation) + " is not known");
}

HostStatus input_routine(ReadRequest* request) {
  if (request == nullptr) return refuse("read routine", "no request");
  InputDataSet* input = input_or_log(request->handle, "read routine");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  switch (request->operation) {
    case kReadNext:
      // The result is dropped on purpose: reaching the end is not a failure here. The status stays
      // OK, and the end shows in the request's empty record and cleared count flag.
      read_next(*input, request);
      return kStatusOk;
    case kReadRestart:
      if (restart_refused(*input, "read routine")) return kStatusDataSetRequestRefused;
      input->restart_group();
      // The request must not go on pointing at an observation of the earlier pass; the next read
      // fills it again.
      request->record = nullptr;
      return kStatusOk;
    case kReadQueryAnswer:
      // Positions count from zero inside and from one for the module: position 4 is answered as 5.
      request->answer = static_cast<int32_t>(input->current() + 1);
      return kStatusOk;
    default:
      return refuse_unknown_operation(request->operation);
  }
}

// A write the file refused has been reported by the writer; any other
// refusal is told here.
HostStatus append_to(OutputDataSetWriter* writer, const char* row, const char* service) {
  const std::string why = writer->append(row);
  if (why.empty()) return kStatusOk;
  if (!writer->write_failed()) refuse(service, "data set " + writer->target()->location().full_name() + ": " + why);
  // The status is the same whether the file or a rule of the writer refused the row; only who logs
  // the reason differs.
  return kStatusDataSetWriteFailed;
}

HostStatus output_append_routine(ReadRequest* request) {
  // A null request takes the same way out as an unknown handle, so one test below covers both.
  OutputTarget* target = request != nullptr ? store().output(request->handle) : nullptr;
  if (target == nullptr || target->writer() == nullptr)
    return refuse("write routine", "the handle is not an output data set with variables");
  // The row is taken from the buffer of the writer's own record, so the module must have filled
  // that buffer before it calls.
  return append_to(target->writer(), static_cast<const char*>(target->writer()->record()->buffer), "write routine");
}

HostStatus output_end_routine(ReadRequest* request) {
  OutputTarget* target = request != nullptr ? store().output(request->handle) : nullptr;
  if (target == nullptr) return refuse("end routine", "the handle is not an output data set");
  OutputDataSetWriter* writer = target->writer();
  // Ending an output for which no writer was created is a failure with its own reason, not an
  // empty data set.
  const std::string why = writer != nullptr ? writer->finish() : "no variables were defined";
  // An empty reason implies that there is a writer, since the case without one has a text. That is
  // why the note below uses the writer unchecked.
  if (why.empty()) {
    log_line(LogClass::kNote, "the data set %s has %lld observations and %d variables",
             target->location().full_name().c_str(), static_cast<long long>(writer->observations()),
             writer->variable_count());
    return kStatusOk;
  }
  // The failure is left on the handle as well as in the status. A write that the file refused has
  // been told by the writer, so only the other reasons are logged next.
  target->handle()->flags |= kHandleAtEndOrFailed;
  if (writer == nullptr || !writer->write_failed())
    refuse("end routine", "data set " + target->location().full_name() + ": " + why);
  return kStatusDataSetWriteFailed;
}

// Takes the end slot of the input table, so that ending an input is a logged refusal and not a
// call through a null pointer.
HostStatus input_end_routine(ReadRequest*) {
  return refuse("end routine", "an input data set is not written");
}

// The module reports a data-set routine that failed: the request's first
// word is the handle (level 1 a read, level 4 a write or the end of an
// output). The routine itself has said why where it knew; this names the
// data set, never the handle's address or the status word. An output data
// set that missed a write is given up, so that the earlier data set stays
// rather than one with rows missing replacing it.
HostStatus report_handle_status(void* request, HostStatus, int32_t level) {
  const void* handle = request != nullptr ? *static_cast<void* const*>(request) : nullptr;
  if (level == kReportedWrite) {
    OutputTarget* target = store().output(handle);
    // Giving up works only while there is a writer that has not finished. An unknown target, one
    // without a writer or one already finished falls through to the error line and raises the
    // step's code.
    if (target != nullptr && target->writer() != nullptr && !target->finished()) {
      target->writer()->abandon("the procedure could not write all of its observations");
      return kStatusOk;
    }
    log_line(LogClass::kError, "the data set %s was not written completely",
             target != nullptr ? target->location().full_name().c_str() : "being written");
    current_host().step().raise_code(kCodeFileFailure);
    return kStatusOk;
  }
  // Any level other than the write level is taken as a read. It is only logged: unlike the write
  // branch, this one does not raise the step's code.
  const InputDataSet* input = store().input(handle);
  log_line(LogClass::kError, "an observation of the data set %s could not be read",
           input != nullptr ? input->location().full_name().c_str() : "being read");
  return kStatusOk;
}

HostStatus set_read_mode(DataSetHandle* handle, int32_t mode, int64_t word, int64_t) {
  InputDataSet* input = input_or_log(handle, "host_set_read_mode");
  // During the last read each mode is refused, not only the group restart, because positioning
  // within the group could also lead back to values that are gone.
  if (input == nullptr || restart_refused(*input, "host_set_read_mode")) return kStatusDataSetRequestRefused;
  switch (mode) {
    case kReadModeByGroups:
      input->start_by_iteration();
      return kStatusOk;
    case kReadModeRestartGroup:
      input->restart_group();
      return kStatusOk;
    case kReadModeGroupObservation:
      // The word is used by this mode alone, as the number of the wanted observation within the
      // current BY group. A number that the group does not have is refused with a message.
      if (input->position_in_group(word)) return kStatusOk;
      return refuse("host_set_read_mode", "the current BY group of data set " + input->full_name() +
                                              " has no observation " + std::to_string(word));
    default:
      return refuse("host_set_read_mode", "read mode " + std::to_string(mode) + " is not known");
  }
}

// The answer is not a plain status: 1 means that a group has begun, 0 that there are no more, and
// the refusal status that the handle or the data was unusable.
int32_t next_by_group(DataSetHandle* handle, int32_t) {
  InputDataSet* input = input_or_log(handle, "host_next_by_group");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  std::string message;
  const InputDataSet::GroupStep step = input->next_by_group(&message);
  if (step == InputDataSet::GroupStep::kGroup) {
    // The store hears of the new group before the module does, so what depends on the group is
    // told before the module reads its first observation.
    store().notify_by_group(*input);
    return 1;
  }
  // The last group has ended: what the step writes from here on (the notes
  // of its output data sets, the refusal of data out of order) is the
  // step's, so the group's note follows its own messages now.
  set_log_by_group(0, "");
  if (step == InputDataSet::GroupStep::kNoMore) return 0;
  // Neither a group nor a proper end: the input cannot be used further, so the whole step is ended
  // with its code, not just this call refused.
  log_text(LogClass::kError, message);
  current_host().step().end_step(kCodeUnusableInput, 0);
  return kStatusDataSetRequestRefused;
}

HostStatus read_observation(ReadRequest* request) {
  if (request == nullptr) return refuse("host_read_observation", "no request");
  InputDataSet* input = input_or_log(request->handle, "host_read_observation");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  const bool counted = (request->flags & kReadCountThis) != 0;
  const bool available = read_next(*input, request);
  DataSetHandle* handle = input->handle();
  // Unlike the read routine of the table, this service also notes on the handle whether an
  // observation came, so the module can test the handle as well as the request.
  handle->observation_available = available ? 1 : 0;
  // The count rises only for an observation that was delivered and asked to be counted; running
  // into the end leaves it unchanged.
  if (available && counted) ++handle->observation_count;
  return kStatusOk;
}

HostStatus write_observation(void* output, void* buffer) {
  // The buffer's direction depends on the address. For a variable list it is the destination, into
  // which the input's current observation is copied; for an output it is the source of the row to
  // append. The list is tried first.
  if (VariableListBinding* list = store().list(output)) {
    list->copy_current(static_cast<char*>(buffer));
    return kStatusOk;
  }
  if (OutputDataSetWriter* writer = store().writer(output))
    return append_to(writer, static_cast<const char*>(buffer), "host_write_observation");
  return refuse("host_write_observation", "the address is neither a variable list nor an output data set");
}

HostStatus write_observation_2(void* output, int64_t) {
  // Looks the writer up by the output's address, where the append routine of the table starts from
  // a data set handle. Both append the row held in the writer's record buffer.
  OutputDataSetWriter* writer = store().writer(output);
  if (writer == nullptr) return refuse("host_write_observation_2", "the address is not an output data set");
  return append_to(writer, static_cast<const char*>(writer->record()->buffer), "host_write_observation_2");
}

HostStatus get_data_set_info(DataSetHandle* handle, void* buffer) {
  if (buffer == nullptr) return refuse("host_get_data_set_info", "no buffer");
  // Starts out zeroed, so whatever a branch does not set reaches the module as 0: an input leaves
  // is_output at 0, an output has no BY variables.
  DataSetInformation info{};
  if (InputDataSet* input = store().input(handle)) {
    info.variable_count = static_cast<int64_t>(input->table().variables.size());
    info.observation_count = input->table().observation_count;
    info.by_variable_count = static_cast<int32_t>(input->by_variables().size());
  } else if (OutputTarget* target = store().output(handle)) {
    // An output may be asked about before its writer is created; it then has 0 variables and 0
    // observations, and that is no error.
    info.variable_count = target->writer() != nullptr ? target->writer()->variable_count() : 0;
    info.observation_count = target->writer() != nullptr ? target->writer()->observations() : 0;
    info.is_output = 1;
  } else {
    return refuse("host_get_data_set_info", "the handle is not an open data set");
  }
  // The caller's buffer must have room for a whole DataSetInformation; its size is not passed and
  // so cannot be checked.
  std::memcpy(buffer, &info, sizeof info);
  return kStatusOk;
}

// Text attributes answer a pointer in the caller's 64-bit word.
void store_pointer(int64_t* value, const char* text) { std::memcpy(value, &text, sizeof text); }

HostStatus output_attribute(OutputTarget& target, int32_t code, int64_t* value) {
  switch (code) {
    // For the type and the label of an output the call runs the other way: value points at the
    // caller's text, and the text is taken into the target instead of being answered.
    case kAttributeType: {
      const auto* text = reinterpret_cast<const char*>(value);
      // The text may fill its field without a terminating zero, so the search for one stops at the
      // field's length. The padding then goes: "EST" with five blanks is kept as "EST".
      target.attributes.type.assign(text, strnlen(text, kDataSetTypeLength));
      while (!target.attributes.type.empty() && target.attributes.type.back() == ' ')
        target.attributes.type.pop_back();
      return kStatusOk;
    }
    case kAttributeLabel: {
      const auto* text = reinterpret_cast<const char*>(value);
      // Bounded like the type, but trailing blanks stay here; they are trimmed when an attributes
      // file is read.
      target.attributes.label.assign(text, strnlen(text, kMaxLabelLength));
      return kStatusOk;
    }
    case kAttributeVariableCount:
      *value = target.writer() != nullptr ? target.writer()->variable_count() : 0;
      return kStatusOk;
    case kAttributeFullName:
      store_pointer(value, target.full_name().c_str());
      return kStatusOk;
    default:
      return refuse("host_get_data_set_attribute", "output data sets have no attribute " + std::to_string(code));
  }
}

HostStatus get_data_set_attribute(DataSetHandle* handle, int32_t code, int64_t* value) {
  if (value == nullptr) return refuse("host_get_data_set_attribute", "no value address");
  // Outputs are told apart first, because the same code can set a text on an output and ask for
  // one from an input.
  if (OutputTarget* target = store().output(handle)) return output_attribute(*target, code, value);
  InputDataSet* input = input_or_log(handle, "host_get_data_set_attribute");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  const int64_t n = input->table().observation_count;
  const DataSetLocation& where = input->location();
  switch (code) {
    case kAttributeObservationCount:
    case kAttributeObservationTotal: *value = n; break;
    case kAttributeHasObservations: *value = n > 0 ? 1 : 0; break;
    case kAttributeVariableCount: *value = static_cast<int64_t>(input->table().variables.size()); break;
    case kAttributeObservationNumbers: *value = 1; break;
    case kAttributeMarkBeforeCopy: *value = 0; break;
    // The caller receives an address and not a copy, so the text is good only as long as the
    // string behind it lives unchanged. The same goes for the other text attributes below.
    case kAttributeLibraryName: store_pointer(value, where.library.c_str()); break;
    case kAttributeType: store_pointer(value, input->type_field()); break;
    case kAttributeLabel: store_pointer(value, input->attributes().label.c_str()); break;
    case kAttributeFullName: store_pointer(value, input->full_name().c_str()); break;
    case kAttributeMemberName: {
      // This answer is a length with a pointer, which is more than the single word that the other
      // codes fill, so the caller must provide room for the whole structure. A member EST gives
      // length 3 and the address of its first letter.
      DataSetNameAttribute name{static_cast<int16_t>(where.member.size()), where.member.data()};
      std::memcpy(value, &name, sizeof name);
      break;
    }
    default:
      return refuse("host_get_data_set_attribute", "attribute " + std::to_string(code) + " is not known");
  }
  return kStatusOk;
}

std::string name_text(const char* name, int32_t length) {
  // A null name, a length out of range and a name of blanks only all give an empty text, so the
  // caller needs one test. Otherwise the padding is dropped: "AGE" with five blanks and length 8
  // gives "AGE".
  if (name == nullptr || length < 1 || length > 256) return {};
  std::string text(name, static_cast<size_t>(length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

HostStatus find_variable(DataSetHandle* handle, const char* name, int32_t length, int32_t* number, int64_t) {
  if (number == nullptr) return refuse("host_find_variable", "no address for the number");
  *number = 0;
  const std::string wanted = name_text(name, length);
  if (wanted.empty()) return refuse("host_find_variable", "the name is empty or longer than 256 characters");
  if (InputDataSet* input = store().input(handle)) {
    const int index = input->table().find(wanted);
    // A name that is not there is an ordinary answer: it has its own status, nothing is logged,
    // and the number stays at the 0 set above.
    if (index < 0) return kStatusNoSuchVariable;
    *number = index + 1;
    return kStatusOk;
  }
  // An output without a writer has no variables to search and goes on to the refusal at the end.
  if (OutputTarget* target = store().output(handle); target != nullptr && target->writer() != nullptr) {
    // Entries of a writer are numbered from 1, so k is the answer as it stands, whereas the index
    // found in an input's table needs 1 added.
    for (int k = 1; k <= target->writer()->variable_count(); ++k) {
      const VariableEntry* e = target->writer()->entry(k);
      if (names_equal(std::string_view(e->name, e->name_length), wanted)) {
        *number = k;
        return kStatusOk;
      }
    }
    return kStatusNoSuchVariable;
  }
  return refuse("host_find_variable", "the handle is not an open data set");
}

HostStatus begin_variable_list(void* handle, int32_t count, VariableList** list) {
  if (list == nullptr) return refuse("host_begin_variable_list", "no address for the list");
  *list = nullptr;
  InputDataSet* input = input_or_log(handle, "host_begin_variable_list");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  // Negative or absurdly large counts are stopped before the store is asked to begin a list; 0 is
  // allowed. The list pointer was cleared first, so a refused call leaves null and not an old
  // address.
  if (count < 0 || count > 1000000) return refuse("host_begin_variable_list", "count " + std::to_string(count));
  *list = store().begin_list(input, count)->record();
  return kStatusOk;
}

HostStatus define_variable(VariableList* list, int32_t number, int64_t position, void* field, int32_t length,
                           int32_t type, int64_t, int64_t) {
  // The record address given out by begin_variable_list is the key to the binding. Defining only
  // describes where a value goes; the values themselves move when write_observation has the list
  // copy the current observation.
  VariableListBinding* binding = store().list(list);
  if (binding == nullptr) return refuse("host_define_variable", "the address is not a variable list");
  const std::string why = binding->define(number, position, field, length, type);
  return why.empty() ? kStatusOk : refuse("host_define_variable", why);
}

HostStatus end_variable_list(VariableList* list) {
  VariableListBinding* binding = store().list(list);
  if (binding == nullptr) return refuse("host_end_variable_list", "the address is not a variable list");
  binding->end();
  return kStatusOk;
}

HostStatus create_output_data_set(const void* data_set, int32_t count, int32_t, OutputDataSet** output) {
  if (output == nullptr) return refuse("host_create_output_data_set", "no address for the output");
  *output = nullptr;
  // The first argument is the handle of the output data set, while the answer is the address of
  // the new writer's record. The later requests that define, open and write find the writer by
  // that second address.
  OutputTarget* target = store().output(data_set);
  if (target == nullptr) return refuse("host_create_output_data_set", "the handle is not an output data set");
  if (count < 0 || count > 1000000) return refuse("host_create_output_data_set", "count " + std::to_string(count));
  *output = store().create_writer(target, count)->record();
  return kStatusOk;
}

HostStatus reset_variable_descriptor(void* descriptor) {
  if (descriptor == nullptr) return refuse("host_data_set_request_66", "no descriptor");
  // Clears a whole VariableEntry, so the descriptor must have that much room.
  // define_output_variable takes the same structure, and fields that the module does not fill are
  // then zero.
  std::memset(descriptor, 0, sizeof(VariableEntry));
  return kStatusOk;
}

OutputDataSetWriter* writer_or_log(const void* output, const char* service) {
  OutputDataSetWriter* writer = store().writer(output);
  // As with input_or_log, a null answer has been logged already.
  if (writer == nullptr) refuse(service, "the address is not an output data set");
  return writer;
}

HostStatus define_output_variable(OutputDataSet* output, void* descriptor, int64_t position, void* field, int64_t,
                                  int64_t, int64_t) {
  OutputDataSetWriter* writer = writer_or_log(output, "host_define_output_variable");
  if (writer == nullptr) return kStatusDataSetRequestRefused;
  if (descriptor == nullptr) return refuse("host_define_output_variable", "no descriptor");
  auto* d = static_cast<VariableEntry*>(descriptor);
  int32_t number = 0;
  // A field address takes precedence: the position is used only when no field is given, and is
  // passed as 0 otherwise.
  const std::string why = writer->define(*d, field == nullptr ? position : 0, field, &number);
  if (!why.empty()) return refuse("host_define_output_variable", why);
  // The number goes back into the module's descriptor, and only on success; a refused definition
  // leaves the descriptor's number as it was.
  d->number = number;
  return kStatusOk;
}

HostStatus open_output_data_set(OutputDataSet* output) {
  OutputDataSetWriter* writer = writer_or_log(output, "host_open_output_data_set");
  if (writer == nullptr) return kStatusDataSetRequestRefused;
  // The writer answers with a reason, empty when all is well, and the reason becomes the logged
  // text of the refusal.
  const std::string why = writer->open();
  return why.empty() ? kStatusOk : refuse("host_open_output_data_set", why);
}

HostStatus copy_variable_definitions(OutputDataSet* output, DataSetHandle* input_handle, const int32_t* numbers,
                                     int32_t count, int32_t) {
  OutputDataSetWriter* writer = writer_or_log(output, "host_copy_variable_definitions");
  InputDataSet* input = input_or_log(input_handle, "host_copy_variable_definitions");
  // Tested after both lookups, so that when both addresses are wrong the log names both.
  if (writer == nullptr || input == nullptr) return kStatusDataSetRequestRefused;
  const std::string why = writer->copy_from(input, numbers, count);
  return why.empty() ? kStatusOk : refuse("host_copy_variable_definitions", why);
}

int32_t check_secondary_by_variables(DataSetHandle* input_handle, DataSetHandle* secondary_handle) {
  InputDataSet* input = input_or_log(input_handle, "host_data_set_request_47");
  InputDataSet* secondary = input_or_log(secondary_handle, "host_data_set_request_47");
  // The answer is the result of a comparison, not a status, so an unusable handle has to read as a
  // mismatch; the module then does not go on as if the BY variables agreed.
  if (input == nullptr || secondary == nullptr) return kByVariablesMismatch;
  return secondary->check_by_variables(*input);
}

int32_t position_secondary(DataSetHandle* input_handle, DataSetHandle* secondary_handle, int64_t, int64_t) {
  InputDataSet* input = input_or_log(input_handle, "host_data_set_request_6");
  InputDataSet* secondary = input_or_log(secondary_handle, "host_data_set_request_6");
  if (input == nullptr || secondary == nullptr) return kByGroupNotFound;
  // Only the secondary input is moved; the first one says which group is wanted. An unusable
  // handle is answered as a group that was not found, for the same reason as in the check above.
  return secondary->position_at_group_of(*input);
}

HostStatus observation_number(ReadRequest* request) {
  if (request == nullptr) return refuse("host_data_set_request_17", "no request");
  InputDataSet* input = input_or_log(request->handle, "host_data_set_request_17");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  // The same number that the read routine gives for kReadQueryAnswer, counted from one.
  request->answer = static_cast<int32_t>(input->current() + 1);
  return kStatusOk;
}

// The alternative reading path: 0 when an observation was read, 1 at the end.
HostStatus read_alternative(ReadRequest* request, DataSetHandle* handle, int64_t, int64_t) {
  // The handle is an argument of its own here and the one in the request is not looked at; the
  // request only receives the record and the flags.
  InputDataSet* input = input_or_log(handle, "host_data_set_request_12");
  if (input == nullptr || request == nullptr) return kStatusDataSetRequestRefused;
  return read_next(*input, request) ? kStatusOk : 1;
}

HostStatus restart_alternative(ReadRequest* request, DataSetHandle* handle, int64_t, int64_t) {
  InputDataSet* input = input_or_log(handle, "host_data_set_request_18");
  if (input == nullptr || restart_refused(*input, "host_data_set_request_18")) return kStatusDataSetRequestRefused;
  input->restart_group();
  // The request may be null in a restart, unlike in a read, since all it would receive is the
  // cleared record.
  if (request != nullptr) request->record = nullptr;
  return kStatusOk;
}

// Value requests of the current observation. Each checks the variable
// number, the variable's type and that there is a current observation.
InputDataSet* value_source(DataSetHandle* handle, int32_t variable, const char* service) {
  // A null answer has been logged. Variable numbers run from 1 to the number of variables, so
  // callers subtract 1 for the table index. The type is tested by the callers that need one,
  // because a formatted value can be had of either type.
  InputDataSet* input = input_or_log(handle, service);
  if (input == nullptr) return nullptr;
  if (variable < 1 || variable > static_cast<int>(input->table().variables.size())) {
    refuse(service, "variable number " + std::to_string(variable) + " is not in the data set");
    return nullptr;
  }
  if (input->current() < 0) {
    refuse(service, "there is no current observation");
    return nullptr;
  }
  return input;
}

HostStatus get_numeric_value(DataSetHandle* handle, int32_t variable, double* value) {
  InputDataSet* input = value_source(handle, variable, "host_get_numeric_value");
  if (input == nullptr || value == nullptr) return kStatusDataSetRequestRefused;
  // Tested before the raw copy, which would otherwise put the bytes of a text into the caller's
  // double.
  if (input->table().variables[variable - 1].type != kVariableNumeric)
    return refuse("host_get_numeric_value", input->table().variables[variable - 1].name + " is a character variable");
  input->copy_value(variable - 1, kBindRaw, 8, reinterpret_cast<char*>(value));
  return kStatusOk;
}

HostStatus get_formatted_value(DataSetHandle* handle, int32_t variable, int32_t width, char* buffer) {
  InputDataSet* input = value_source(handle, variable, "host_get_formatted_value");
  if (input == nullptr || buffer == nullptr) return kStatusDataSetRequestRefused;
  // The width is also the room that the caller promises in the buffer, so it is checked before
  // anything is copied.
  if (width < 1 || width > kMaxCharacterLength) return refuse("host_get_formatted_value", "width " + std::to_string(width));
  input->copy_value(variable - 1, kBindFormatted, width, buffer);
  return kStatusOk;
}

HostStatus get_character_value(DataSetHandle* handle, int32_t variable, int32_t length, char* buffer) {
  InputDataSet* input = value_source(handle, variable, "host_get_character_value");
  if (input == nullptr || buffer == nullptr) return kStatusDataSetRequestRefused;
  if (input->table().variables[variable - 1].type != kVariableCharacter)
    return refuse("host_get_character_value", input->table().variables[variable - 1].name + " is a numeric variable");
  // As with the formatted width, the length states the room in the caller's buffer and is checked
  // before the copy.
  if (length < 1 || length > kMaxCharacterLength) return refuse("host_get_character_value", "length " + std::to_string(length));
  input->copy_value(variable - 1, kBindRaw, length, buffer);
  return kStatusOk;
}

HostStatus get_variable(void* handle, int32_t number, VariableEntry** entry) {
  if (entry == nullptr) return refuse("host_get_variable", "no address for the entry");
  *entry = nullptr;
  // Four kinds of address are accepted: an input handle, a variable list, an output's record and
  // an output handle. Each lookup is tried in turn, and a later match takes the place of an
  // earlier one.
  InputDataSet* input = store().input(handle);
  // A list has no entries of its own; the number is looked up in the input it was begun on.
  if (VariableListBinding* list = store().list(handle)) input = list->owner();
  if (input != nullptr) *entry = input->entry(number);
  OutputDataSetWriter* writer = store().writer(handle);
  if (OutputTarget* target = store().output(handle)) writer = target->writer();
  if (writer != nullptr) *entry = writer->entry(number);
  // An unknown address and a number out of range both end with a null entry, and so share the
  // refusal below. A pointer that is found leads to the entry itself, not to a copy.
  if (*entry != nullptr) return kStatusOk;
  return refuse("host_get_variable", "variable number " + std::to_string(number) + " is not in the data set");
}

int32_t select_variables(DataSetHandle* handle, int32_t, const int32_t* variables, int32_t count) {
  InputDataSet* input = input_or_log(handle, "host_select_variables");
  if (input == nullptr) return kStatusDataSetRequestRefused;
  const int total = static_cast<int>(input->table().variables.size());
  // The sign is ignored in the check: with 5 variables, 3 and -3 pass while 0 and 6 are refused. A
  // null list skips the loop and is accepted. The input itself is not changed by the call.
  for (int32_t k = 0; variables != nullptr && k < count; ++k)
    if (std::abs(variables[k]) < 1 || std::abs(variables[k]) > total)
      return refuse("host_select_variables", "variable number " + std::to_string(variables[k]) + " is not in the data set");
  return kStatusOk;
}

// One table serves the inputs and one the outputs. The routines keep no state of their own and
// find their data set through the handle in the request, so the tables can be shared.
DataSetRoutines input_routines{&input_routine, nullptr, nullptr, &input_end_routine};
DataSetRoutines output_routines{&output_append_routine, nullptr, nullptr, &output_end_routine};

}  // namespace

// The tables live as long as the program, so their addresses may be kept.
DataSetRoutines* input_handle_routines() { return &input_routines; }
DataSetRoutines* output_handle_routines() { return &output_routines; }

void install_data_set_services(Host& host) {
  // Ties each service slot to its function; the functions are local to this file, so the module
  // reaches them only through these entries.
  ServiceTables& t = host.tables();
  t.install<host_service::host_set_read_mode>(&set_read_mode);
  t.install<host_service::host_report_handle_status>(&report_handle_status);
  t.install<host_service::host_next_by_group>(&next_by_group);
  t.install<host_service::host_read_observation>(&read_observation);
  t.install<host_service::host_write_observation>(&write_observation);
  t.install<host_service::host_write_observation_2>(&write_observation_2);
  t.install<host_service::host_get_data_set_info>(&get_data_set_info);
  t.install<host_service::host_get_data_set_attribute>(&get_data_set_attribute);
  t.install<host_service::host_find_variable>(&find_variable);
  t.install<host_service::host_begin_variable_list>(&begin_variable_list);
  t.install<host_service::host_define_variable>(&define_variable);
  t.install<host_service::host_end_variable_list>(&end_variable_list);
  t.install<host_service::host_create_output_data_set>(&create_output_data_set);
  t.install<host_service::host_data_set_request_66>(&reset_variable_descriptor);
  t.install<host_service::host_define_output_variable>(&define_output_variable);
  t.install<host_service::host_open_output_data_set>(&open_output_data_set);
  t.install<host_service::host_copy_variable_definitions>(&copy_variable_definitions);
  t.install<host_service::host_data_set_request_47>(&check_secondary_by_variables);
  t.install<host_service::host_data_set_request_6>(&position_secondary);
  t.install<host_service::host_data_set_request_17>(&observation_number);
  t.install<host_service::host_data_set_request_12>(&read_alternative);
  t.install<host_service::host_data_set_request_18>(&restart_alternative);
  t.install<host_service::host_get_numeric_value>(&get_numeric_value);
  t.install<host_service::host_get_formatted_value>(&get_formatted_value);
  t.install<host_service::host_get_character_value>(&get_character_value);
  t.install<host_service::host_get_variable>(&get_variable);
  t.install<host_service::host_select_variables>(&select_variables);
  // What a step left open is closed when it ends; an output data set whose
  // writing it did not end is dropped and the earlier file kept.
  host.step().add_step_hooks(nullptr, [&host] {
    // close_step does the closing and hands back the names of the outputs that were not completed;
    // the loop only warns of each. The hook holds the host by reference, so it must not run after
    // the host is gone.
    for (const std::string& name : host.data_sets().close_step())
      log_line(LogClass::kWarning, "the data set %s was not completed; an earlier %s is left as it was",
               name.c_str(), name.c_str());
  });
}

}  // namespace rt
