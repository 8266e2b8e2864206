/*
 * Turns a UTF-16 name into an extension object the module can call through. A loader fills a
 * record with operation words, adds it to a registry of live objects and hands the registry's
 * handle back; the puddles, trees and format objects made through these extensions are built the
 * same way one level down. The operation words are lambdas without captures, so they reach their
 * state through the current host and mostly look their handle up before acting. Format calls skip
 * that lookup and read the record straight from the handle. Queued pool tasks run on the puddle's
 * own threads and report back through its wait.
 */
#include "extensions/host_extensions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/data_set_store.h"
#include "extensions/extension_faults.h"
#include "host/fault_injection.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "data/input_data_set.h"
#include "threads/kernel_threads.h"
#include "host/log.h"
#include "host/service_status.h"
#include "host/step_control.h"

namespace rt {
namespace {

// Names longer than this are not the name of any extension.
constexpr int64_t kLongestExtensionName = 64;

// Asked afresh in every operation word, since a plain function word has nowhere to carry its
// owner: a handle is known only to the host that is current at the call.
HostExtensions& extensions() { return current_host().extensions(); }

}  // namespace

// The statistics are reset by hand so that they end ahead of everything below, not just ahead of
// the samplers as the member order would have it. Objects made through an extension end before the
// extension records. The record stores, samplers and text maps follow after this body, as members.
HostExtensions::~HostExtensions() {
  posterior_statistics_.reset();
  puddles_.take_all();
  trees_.take_all();
  formats_.take_all();
  pool_extensions_.take_all();
  tree_extensions_.take_all();
  format_extensions_.take_all();
}

HostExtension* HostExtensions::load(std::u16string_view name) {
  struct Entry {
    std::u16string_view name;
    HostExtension* (HostExtensions::*load)();
  };
  // A new extension needs a row here and a loader with this signature. Its name must also fit the
  // length limit that ks_load_extension checks first.
  static constexpr Entry kInstalled[] = {
      {u"vuvuva", &HostExtensions::load_worker_pool},
      {u"kqeavl", &HostExtensions::load_ordered_trees},
      {u"kqefmt", &HostExtensions::load_level_formats},
      {u"kqeaa", &HostExtensions::load_text_index_maps},
      {u"kqrec", &HostExtensions::load_record_store},
      {u"kqbsamp", &HostExtensions::load_block_sampler},
      {u"kqbstat", &HostExtensions::load_posterior_statistics},
  };
  // The whole name must match, case included: u"KQREC" or u"kqre" falls through to null.
  for (const Entry& entry : kInstalled)
    if (entry.name == name) return (this->*entry.load)();
  return nullptr;
}

HostExtension* HostExtensions::load_worker_pool() {
  auto record = std::make_unique<PoolExtensionRecord>();
  // Taking the record out is what ends the extension, so a second release of the same handle finds
  // nothing and only logs.
  record->ops.release = memory_guarded_lambda([](WorkerPoolExtension* extension) {
    if (extensions().pool_extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of worker-pool extension %p, which is not live",
               static_cast<void*>(extension));
  });
  // The extension handle is only checked for being live; the puddle keeps no link to it, and the
  // two trailing integers are unused.
  record->ops.create_puddle = memory_guarded_lambda(
      [](WorkerPoolExtension* extension, PuddleCreateRequest* request, int64_t, int64_t) -> WorkPuddle* {
    if (extensions().pool_extensions_.find(extension) == nullptr) return nullptr;
    return extensions().create_puddle(request);
  });
  // The loaders share one return type, so the caller must use the handle as the extension type
  // belonging to the name it asked for.
  return reinterpret_cast<HostExtension*>(pool_extensions_.add(std::move(record)));
}

// The thread count is only checked to be at least 1; it does not size the queue, which gives each
// task its own helper. The task routine is copied into the record, so the request is not needed
// after the call.
WorkPuddle* HostExtensions::create_puddle(const PuddleCreateRequest* request) {
  if (request == nullptr || request->task == nullptr || request->thread_count < 1) {
    log_line(LogClass::kError, "work puddle refused: %s",
             request == nullptr || request->task == nullptr ? "no task routine" : "no threads asked for");
    return nullptr;
  }
  auto record = std::make_unique<PuddleRecord>();
  record->task = request->task;
  record->ops.release = memory_guarded_lambda([](WorkPuddle* puddle) {
    // Taken out of the registry first: its workers end outside every lock.
    if (extensions().puddles_.take(puddle) == nullptr)
      log_line(LogClass::kError, "release of work puddle %p, which is not live", static_cast<void*>(puddle));
  });
  record->ops.enqueue =
      memory_guarded_lambda([](WorkPuddle* puddle, void* item, int64_t, int64_t, int64_t) -> int32_t {
    PuddleRecord* r = extensions().puddles_.find(puddle);
    return r != nullptr ? extensions().enqueue_task(*r, item) : kStatusUnknownHandle;
  });
  // Lets the queued tasks finish, then ends the threads.
  record->ops.shutdown = memory_guarded_lambda([](WorkPuddle* puddle, int64_t, int64_t, int64_t) {
    // Closing leaves the puddle registered: wait and finish still answer for it until its release.
    // A handle that is not live is passed over silently.
    if (PuddleRecord* r = extensions().puddles_.find(puddle)) r->queue.close();
  });
  // Does not wait for anything; it only tells whether shutdown has already closed the queue.
  record->ops.finish = memory_guarded_lambda([](WorkPuddle* puddle) -> int32_t {
    PuddleRecord* r = extensions().puddles_.find(puddle);
    if (r == nullptr) return kStatusUnknownHandle;
    return r->queue.closed() ? kStatusPoolShutDown : kStatusOk;
  });
  // Returns once every queued task has finished: 0, or a failure status
  // when a task failed since the last wait.
  record->ops.wait = memory_guarded_lambda([](WorkPuddle* puddle, HostEvent* event) -> int32_t {
    PuddleRecord* r = extensions().puddles_.find(puddle);
    if (r == nullptr) return kStatusUnknownHandle;
    const HostStatus outcome = r->queue.wait() ? kStatusOk : kStatusTaskFailed;
    // The event is optional and carries the same outcome as the return value, so a failed task
    // also wakes whoever waits on it.
    if (event != nullptr) current_host().threads().set_event(event, outcome);
    return outcome;
  });
  return puddles_.add(std::move(record));
}

// A task that ends the step (host_end_step unwinds its frames) or fails
// otherwise does not take the process down: it fails, and the puddle's
// next wait reports the failure. The task runs as a host thread, with the
// worker context of one.
HostStatus HostExtensions::enqueue_task(PuddleRecord& puddle, void* item) {
  // The routine and the thread registry are bound to locals so that the closure, which runs later
  // on another thread, holds neither the puddle record nor this object.
  const PoolTaskFn task = puddle.task;
  KernelThreads& threads = threads_;
  const bool queued = puddle.queue.add([task, item, &threads] {
    // Opened before the try block, so the worker context exists when current_instance() is read
    // and still stands while the handlers log.
    const KernelThreads::HostThreadScope scope(threads);
    try {
      task(item, threads.current_instance());
      return true;
    } catch (const StepEnd& end) {
      // Logged as a note rather than an error, yet it falls through to the false below and counts
      // as a failed task in the next wait.
      log_line(LogClass::kNote, "a pool task ended the step with code %d", end.code);
    } catch (...) {
      log_line(LogClass::kError, "a pool task failed");
    }
    return false;
  });
  if (queued) return kStatusOk;
  // The queue refuses a task for two reasons, told apart here: a closed queue is the caller's
  // doing and gets its own status, anything else is logged as a missing thread.
  if (puddle.queue.closed()) return kStatusPoolShutDown;
  log_line(LogClass::kError, "worker pool: no thread for a task");
  return kStatusTaskFailed;
}

HostExtension* HostExtensions::load_ordered_trees() {
  auto record = std::make_unique<TreeExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](OrderedTreeExtension* extension) {
    if (extensions().tree_extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of ordered-tree extension %p, which is not live",
               static_cast<void*>(extension));
  });
  // Only the live check uses the extension handle; the trailing integer and text are ignored.
  record->ops.create_tree =
      memory_guarded_lambda([](OrderedTreeExtension* extension, const OrderedTreeParameters* parameters, int64_t,
                               const char*) -> OrderedTree* {
        if (extensions().tree_extensions_.find(extension) == nullptr) return nullptr;
        return extensions().create_tree(parameters);
      });
  return reinterpret_cast<HostExtension*>(tree_extensions_.add(std::move(record)));
}

OrderedTree* HostExtensions::create_tree(const OrderedTreeParameters* parameters) {
  // The parameters are tested before the index is built from them, so a refused tree leaves
  // nothing registered.
  if (parameters == nullptr || !OrderedTreeIndex::usable(*parameters)) {
    log_line(LogClass::kError, "ordered tree refused: unusable key parameters");
    return nullptr;
  }
  auto record = std::make_unique<TreeRecord>();
  record->index = std::make_unique<OrderedTreeIndex>(*parameters);
  // Here and in the next three words a handle that is not live gives null, the same answer the
  // index may give for its own reasons, so the caller cannot tell the two apart.
  record->ops.find = memory_guarded_lambda([](OrderedTree* tree, const void* key) -> void* {
    TreeRecord* r = extensions().trees_.find(tree);
    return r != nullptr ? r->index->find(key) : nullptr;
  });
  record->ops.insert = memory_guarded_lambda([](OrderedTree* tree, void* node) -> void* {
    TreeRecord* r = extensions().trees_.find(tree);
    return r != nullptr ? r->index->insert(node) : nullptr;
  });
  record->ops.first = memory_guarded_lambda([](OrderedTree* tree) -> void* {
    TreeRecord* r = extensions().trees_.find(tree);
    return r != nullptr ? r->index->first() : nullptr;
  });
  record->ops.next = memory_guarded_lambda([](OrderedTree* tree, void* node) -> void* {
    TreeRecord* r = extensions().trees_.find(tree);
    return r != nullptr ? r->index->next(node) : nullptr;
  });
  // The record owns its index, so both end together.
  record->ops.destroy = memory_guarded_lambda([](OrderedTree* tree) {
    if (extensions().trees_.take(tree) == nullptr)
      log_line(LogClass::kError, "destroy of ordered tree %p, which is not live", static_cast<void*>(tree));
  });
  return trees_.add(std::move(record));
}

// The formatted value of `value` as the input data set delivers it at
// `width`: the same routine as its formatted read, so that a level
// formatted here is the level the formatted read gives.
int64_t HostExtensions::format_level(const LevelFormat* object, const void* value, int64_t length, int32_t width,
                                     char* output, int64_t capacity) {
  // Zero means nothing was written. A width of 8 needs a capacity of at least 8; with 7 the output
  // stays untouched.
  if (value == nullptr || output == nullptr || width < 1 || width > capacity) return 0;
  // Valid because the operations are the record's first member. There is no registry check, so the
  // object must still be bound while this runs.
  const auto* record = reinterpret_cast<const FormatRecord*>(object);
  std::string text;
  if (record->type == kVariableNumeric) {
    // Copied bytewise, so the value need not be aligned. The length is ignored for numbers: a full
    // double is read.
    double number = 0;
    std::memcpy(&number, value, sizeof number);
    text = formatted_field(number, record->format, width);
  } else {
    // A negative length counts as empty, since the cast would otherwise make it huge. Trailing
    // blanks are dropped before formatting: "AB  " with length 4 is formatted as "AB".
    std::string_view raw(static_cast<const char*>(value), static_cast<size_t>(std::max<int64_t>(length, 0)));
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    text = formatted_field(raw, record->format, width);
  }
  // Brings the text to exactly the width, padding or cutting it, so the copy below stays within
  // the capacity checked above. "1.5" at width 5 becomes "1.5" and two blanks, with no terminator.
  text.resize(static_cast<size_t>(width), ' ');
  std::memcpy(output, text.data(), text.size());
  return width;
}

HostExtension* HostExtensions::load_level_formats() {
  auto record = std::make_unique<FormatExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](LevelFormatExtension* extension) {
    if (extensions().format_extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of format extension %p, which is not live", static_cast<void*>(extension));
  });
  record->ops.bind = memory_guarded_lambda(
      [](LevelFormatExtension* extension, DataSetHandle* input, int32_t variable) -> LevelFormat* {
    if (extensions().format_extensions_.find(extension) == nullptr) return nullptr;
    return extensions().bind_format(input, variable);
  });
  // The extension handle is not consulted, so a format object can be unbound after its extension
  // has been released.
  record->ops.unbind = memory_guarded_lambda([](LevelFormatExtension*, LevelFormat* format) {
    if (extensions().formats_.take(format) == nullptr)
      log_line(LogClass::kError, "release of format object %p, which is not live", static_cast<void*>(format));
  });
  return reinterpret_cast<HostExtension*>(format_extensions_.add(std::move(record)));
}

LevelFormat* HostExtensions::bind_format(DataSetHandle* input, int32_t variable) {
  const InputDataSet* data = current_host().data_sets().input(input);
  // Variables are numbered from 1: number 1 reads element 0, and the last valid number equals the
  // count of variables.
  if (data == nullptr || variable < 1 || variable > static_cast<int32_t>(data->table().variables.size())) {
    log_line(LogClass::kError, "format object refused: variable %d is not in the data set", variable);
    return nullptr;
  }
  const DataVariable& v = data->table().variables[static_cast<size_t>(variable - 1)];
  auto record = std::make_unique<FormatRecord>();
  record->ops.format = memory_guarded<&format_level>;
  // Format and type are kept in the record, so later format calls do not go back to the data set.
  record->format = v.format;
  record->type = v.type;
  return formats_.add(std::move(record));
}

// These four keep registries of their own; this class only owns them and adds up their live
// extensions.
HostExtension* HostExtensions::load_record_store() { return record_stores_->load(); }
HostExtension* HostExtensions::load_block_sampler() { return block_samplers_->load(); }
HostExtension* HostExtensions::load_posterior_statistics() { return posterior_statistics_->load(); }
HostExtension* HostExtensions::load_text_index_maps() { return text_index_maps_->load(); }

bool extension_call_fails() {
  switch (current_host().tables().faults().call_outcome(kExtensionCalls)) {
    case CallOutcome::kServed: return false;
    case CallOutcome::kFails: return true;
    case CallOutcome::kOutOfMemory: throw std::bad_alloc();
  }
  // Reached only by a value outside the three outcomes above, which counts as served.
  return false;
}

namespace {

HostExtension* ks_load_extension(KernelServices*, const char16_t* name, int64_t length, int64_t) {
  // Checked while the length is still signed, before the cast to size_t. It counts UTF-16 units:
  // 64 goes on to the table, 65 is refused.
  if (name == nullptr || length < 1 || length > kLongestExtensionName) return nullptr;
  return extensions().load(std::u16string_view(name, static_cast<size_t>(length)));
}

}  // namespace

// Puts the loader into the host's service table, through which modules reach it.
void install_extension_services(Host& host) {
  host.kernel_services()->load_extension = memory_guarded<&ks_load_extension>;
}

}  // namespace rt
