// Preparing and ending the workers of the threaded level pass and of the
// threaded level-combination pass: the worker set in its own pool, the
// batch layout and capacity, each worker's pool, trees, events and thread,
// the format pool of the level pass, and the hand-over of batches.
#include "design/levels/level_workers.h"

#include <algorithm>
#include <cstddef>

#include "data_set.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/levels/keyed_design_values.h"
#include "design/levels/level_format_pool.h"
#include "design/levels/level_pass.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/status_check.h"
#include "host/thread_options.h"
#include "kernel_services.h"

namespace {

constexpr int32_t kLevelizePoolKind = 4104;
constexpr int32_t kLevelizePoolBlock = 1024;
constexpr int32_t kWorkerPoolKind = 4105;
// The error number of a preparation that fell back.
constexpr int32_t kThreadsNotUsed = 1;
// The first error number that a worker's failure gives.
constexpr int32_t kFirstWorkerError = 43;
constexpr int64_t kThreadFlags = 0x80000000;

// Batch capacity: about two batches per worker over an input below this
// many observations, four above; 1000 records when the count is unknown;
// never fewer than 20; within a fifth of 256 x the host's memory figure
// for all batches together.
constexpr int64_t kLargeInput = 200000;
constexpr int64_t kUnknownInputCapacity = 1000;
constexpr int64_t kFewestRecords = 20;
constexpr double kBatchBudgetPerFigure = 256;
// Room for the memory-parameter record of request 0/378.
constexpr int32_t kMemoryRecordWords = 16;

int32_t round_up_to_8(int64_t n) { return static_cast<int32_t>((n + 7) / 8 * 8); }

KernelServices* kernel() { return module_globals().kernel_services; }

HostEvent* new_event(bool initially_set) {
  uint8_t request[8] = {static_cast<uint8_t>(initially_set ? 1 : 0)};
  return kernel()->create_event(kernel(), request, 0, 0);
}

int64_t memory_figure() {
  int32_t record[kMemoryRecordWords] = {};
  check_host_call(host_module_request_378(record, 0, sizeof record));
  return record[0];
}

int64_t batch_capacity(DataSetHandle* input, int64_t workers, int64_t record_bytes) {
  int64_t observations = 0;
  check_host_call(host_get_data_set_attribute(input, kAttributeObservationTotal, &observations));
  int64_t wanted = kUnknownInputCapacity;
  if (observations > 0) wanted = observations / ((observations < kLargeInput ? 2 : 4) * workers);
  const double budget = kBatchBudgetPerFigure * static_cast<double>(memory_figure());
  const auto affordable = static_cast<int64_t>(budget / (5.0 * static_cast<double>(record_bytes)));
  return std::max(kFewestRecords, std::min(wanted, affordable));
}

// Where each CLASS variable's raw value lies in a batch record: after the
// observation number and the FREQ value, each on a multiple of 8 bytes.
void lay_out_records(LevelWorkerSet* set, const DesignModel* design) {
  int32_t offset = set->has_frequency != 0 ? 16 : 8;
  for (int32_t j = 0; j < design->class_count; ++j) {
    const VariableEntry* v = design->classes[j].variable;
    set->record_offsets[j] = offset;
    set->record_lengths[j] = v->type == kVariableNumeric ? 8 : v->length;
    offset += round_up_to_8(set->record_lengths[j]);
  }
  set->record_size = offset;
}

bool prepare_worker(LevelWorkerSet* set, LevelWorker* w) {
  w->set = set;
  w->pool = host_create_pool(0, kLevelizePoolBlock, kWorkerPoolKind);
  if (w->pool == nullptr) return false;
  w->level_trees = tested_array<TreeNode*>(w->pool, set->tree_count);
  w->caches = tested_array<TreeNode*>(w->pool, set->class_count);
  w->batch.capacity = set->batch_capacity;
  w->batch.records = static_cast<uint8_t*>(tested_block(w->pool, set->batch_capacity, set->record_size));
  if (set->has_hook != 0)
    w->batch.include = static_cast<uint8_t*>(tested_block(w->pool, set->batch_capacity, set->class_count));
  if (w->level_trees == nullptr || w->caches == nullptr || w->batch.records == nullptr ||
      (set->has_hook != 0 && w->batch.include == nullptr))
    return false;
  w->work = new_event(false);
  w->idle = new_event(true);
  w->error = new_event(false);
  w->stop = new_event(false);
  w->done = new_event(false);
  return w->work != nullptr && w->idle != nullptr && w->error != nullptr && w->stop != nullptr &&
         w->done != nullptr;
}

bool start_worker(LevelWorker* w) {
  ThreadStartRequest request{&level_worker_main, w, w->done, kThreadFlags};
  w->thread = kernel()->start_thread(kernel(), &request, 0, 0);
  return w->thread != nullptr;
}

bool prepare_workers(DesignContext* context, LevelWorkerSet* set) {
  DesignModel* design = context->design;
  DataSetHandle* input = context->input->handle;
  set->record_offsets = tested_array<int32_t>(set->pool, set->class_count);
  set->record_lengths = tested_array<int32_t>(set->pool, set->class_count);
  auto* numbers = tested_array<int32_t>(set->pool, set->class_count);
  auto* types = tested_array<int32_t>(set->pool, set->class_count);
  auto* widths = tested_array<int32_t>(set->pool, set->class_count);
  set->workers = tested_array<LevelWorker>(set->pool, set->worker_count);
  if (set->record_offsets == nullptr || set->record_lengths == nullptr || numbers == nullptr || types == nullptr ||
      widths == nullptr || set->workers == nullptr)
    return false;
  lay_out_records(set, design);
  const int64_t per_observation =
      static_cast<int64_t>(set->worker_count) * (set->record_size + (set->has_hook != 0 ? set->class_count : 0));
  set->batch_capacity = static_cast<int32_t>(std::min<int64_t>(
      batch_capacity(input, set->worker_count, per_observation), kLargestAllocation / set->record_size));

  for (int32_t j = 0; j < set->class_count; ++j) {
    const ClassVariable& c = design->classes[j];
    numbers[j] = c.variable->number;
    types[j] = c.variable->type;
    widths[j] = c.level_width;
  }
  int32_t error = 0;
  set->format_pool = create_format_pool(input, numbers, types, widths, set->class_count, set->worker_count, &error);
  if (set->format_pool == nullptr || error != kFormatPoolDone) return false;
  for (int32_t w = 0; w < set->worker_count; ++w) {
    if (!prepare_worker(set, &set->workers[w])) return false;
    set->workers[w].slot = &set->format_pool->slots[w];
  }
  for (int32_t w = 0; w < set->worker_count; ++w)
    if (!start_worker(&set->workers[w])) return false;
  return true;
}

// Every CLASS variable a variable of the input: the workers take raw values
// of the input's variables and format them.
bool threads_possible(const DesignContext* context) {
  const DesignModel* design = context->design;
  if (context->threaded == 0 || design->class_count == 0 || context->input == nullptr ||
      context->input->handle == nullptr)
    return false;
  for (int32_t j = 0; j < design->class_count; ++j) {
    const VariableEntry* v = design->classes[j].variable;
    if (v == nullptr || v->number <= 0) return false;
  }
  return true;
}

// Ends every thread: a worker sees its stop event once its batch is done.
void stop_workers(LevelWorkerSet* set) {
  for (int32_t w = 0; set->workers != nullptr && w < set->worker_count; ++w) {
    LevelWorker& worker = set->workers[w];
    if (worker.thread == nullptr) continue;
    worker.stop->set(worker.stop, kStatusOk);
    worker.thread->request_end(worker.thread, 0, 0);
    worker.thread->release(worker.thread);  // returns once the thread has ended
    worker.thread = nullptr;
  }
}

void release_event(HostEvent** event) {
  if (*event != nullptr) (*event)->release(*event);
  *event = nullptr;
}

// Releases the workers' events, their pools and the format pool; the set's
// own pool too unless `keep_caches`, which keeps it and worker 0's pool,
// where worker 0's caches live (its batch goes).
void release_workers(LevelWorkerSet* set, bool keep_caches) {
  for (int32_t w = 0; set->workers != nullptr && w < set->worker_count; ++w) {
    LevelWorker& worker = set->workers[w];
    for (HostEvent** event : {&worker.work, &worker.idle, &worker.error, &worker.stop, &worker.done})
      release_event(event);
    if (worker.pool == nullptr) continue;
    if (keep_caches && w == 0) {
      for (uint8_t** area : {&worker.batch.records, &worker.batch.include})
        if (*area != nullptr) *area = static_cast<uint8_t*>(pool_free(worker.pool, *area));
      continue;
    }
    host_destroy_pool(worker.pool);
    worker.pool = nullptr;
  }
  release_format_pool(&set->format_pool);
  if (!keep_caches) host_destroy_pool(set->pool);
}

void raise_design_code(DesignModel* design) {
  design->completion_code = std::max<int32_t>(design->completion_code, kCodeSetupFailure);
}

// A worker set in its own pool, with 2 x CPUCOUNT workers still to be
// prepared; null when THREADS is off, CPUCOUNT is 0 or the pool cannot be
// had.
LevelWorkerSet* new_worker_set(const DesignContext* context) {
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  HostPool* pool = threads_on != 0 && cpu_count > 0 ? host_create_pool(0, kLevelizePoolBlock, kLevelizePoolKind)
                                                    : nullptr;
  LevelWorkerSet* set = pool != nullptr ? tested_array<LevelWorkerSet>(pool, 1) : nullptr;
  if (set == nullptr) {
    if (pool != nullptr) host_destroy_pool(pool);
    return nullptr;
  }
  set->pool = pool;
  set->design = context->design;
  set->class_count = context->design->class_count;
  set->worker_count = static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(cpu_count), INT32_MAX));
  return set;
}

// The batches of the level-combination pass: as many records as the level
// pass would take, within 102 x the host's memory figure for all batches.
constexpr double kCombinationBudgetPerFigure = 102;

bool prepare_combination_set(DesignContext* context, LevelWorkerSet* set) {
  set->record_size = round_up_to_8(4 * static_cast<int64_t>(set->class_count));
  set->workers = tested_array<LevelWorker>(set->pool, set->worker_count);
  if (set->workers == nullptr) return false;
  const int64_t all_records = static_cast<int64_t>(set->worker_count) * set->record_size;
  int64_t capacity = batch_capacity(context->input->handle, set->worker_count, all_records);
  const auto affordable = static_cast<int64_t>(kCombinationBudgetPerFigure * static_cast<double>(memory_figure()) /
                                               static_cast<double>(all_records));
  capacity = std::max<int64_t>(
      1, std::min<int64_t>({capacity, affordable, static_cast<int64_t>(kLargestAllocation) / set->record_size}));
  set->batch_capacity = static_cast<int32_t>(capacity);
  for (int32_t w = 0; w < set->worker_count; ++w)
    if (!prepare_worker(set, &set->workers[w])) return false;
  for (int32_t w = 0; w < set->worker_count; ++w)
    if (!start_worker(&set->workers[w])) return false;
  return true;
}

bool has_class_effect(const DesignModel* design) {
  for (int32_t r = 0; r < design->effect_count; ++r)
    if (design->effects[r].class_count > 0) return true;
  return false;
}

// The error number of a worker's failure: 56 when it could not process its
// batch, 55 for a failed wait.
constexpr int32_t kWaitFailed = 55;
constexpr int32_t kBatchFailed = 56;

}  // namespace

void* tested_block(HostPool* pool, double count, double element_bytes) {
  return pool_alloc(pool, step_allocation_size(std::max(count, 1.0), element_bytes), kPoolTested);
}

int32_t read_levels_threaded(DesignContext* context, LevelizationPass* pass) {
  pass->worker_set = nullptr;
  if (!threads_possible(context)) {
    context->threaded = 0;
    return 0;
  }
  LevelWorkerSet* set = new_worker_set(context);
  if (set == nullptr) {
    context->threaded = 0;
    return 0;
  }
  set->tree_count = set->class_count;
  // The caches serve the level-combination pass only.
  set->keep_caches = (context->design->flags & kDesignFullRank) == 0 && has_class_effect(context->design) ? 1 : 0;
  set->has_frequency = context->design->freq != nullptr ? 1 : 0;
  set->has_hook = pass->hook != nullptr ? 1 : 0;
  if (!prepare_workers(context, set)) {
    set->error_number = kThreadsNotUsed;
    finish_level_workers(set, context->design);
    context->threaded = 0;
    return 0;
  }
  // The workers format the values the formatted read list would have
  // delivered: the width warnings of that list come here.
  for (int32_t j = 0; j < set->class_count; ++j) check_read_level_width(context->design->classes[j]);
  pass->worker_set = set;
  return 1;
}

bool finish_level_workers(LevelWorkerSet* set, DesignModel* design) {
  stop_workers(set);
  bool reported = false;
  for (int32_t w = 0; set->workers != nullptr && w < set->worker_count; ++w) {
    LevelWorker& worker = set->workers[w];
    if (worker.error == nullptr || worker.error->test(worker.error, nullptr) == 0) continue;
    if (!reported) host_write_message(kCatalogueEffects, kMsgLevelWorkerError);
    reported = true;
    raise_design_code(design);
  }
  if (set->error_number >= kFirstWorkerError) {
    host_write_message(kCatalogueEffects, set->error_number);
    raise_design_code(design);
  }
  // Caches are kept only from a pass that went through.
  const bool kept = set->keep_caches != 0 && set->error_number == 0 && !reported;
  set->caches_kept = kept ? 1 : 0;
  release_workers(set, kept);
  return kept;
}

void release_level_workers(LevelWorkerSet* set) {
  stop_workers(set);
  set->caches_kept = 0;
  release_workers(set, false);
}

LevelWorkerSet* prepare_combination_workers(DesignContext* context) {
  // The step's thread finds the levels in the kept caches: without them it
  // would format every value itself, and workers would gain nothing.
  if (context->worker_set == nullptr || context->worker_set->caches_kept == 0) return nullptr;
  if (!threads_possible(context) || !has_class_effect(context->design)) return nullptr;
  LevelWorkerSet* set = new_worker_set(context);
  if (set == nullptr) return nullptr;
  set->combination = 1;
  set->tree_count = context->design->effect_count;
  if (!prepare_combination_set(context, set)) {
    release_level_workers(set);
    return nullptr;
  }
  return set;
}

bool wait_until_idle(LevelWorkerSet* set, LevelWorker* worker) {
  KernelServices* ks = kernel();
  KernelInstance* instance = ks->current_instance(ks);
  if (instance == nullptr) instance = ks->default_instance;
  HostEvent* wanted[2] = {worker->idle, worker->error};
  int32_t index = 2;
  const HostStatus status = instance->wait(instance, 2, wanted, &index, 0, -1);
  if (status >= 0 && index == 0) return true;
  HostStatus reported = kStatusOk;
  if (worker->error->test(worker->error, &reported) != 0 && reported == kStatusLevelBatchFailed)
    set->error_number = kBatchFailed;
  else
    set->error_number = kWaitFailed;
  return false;
}

void post_batch(LevelWorker* worker) {
  worker->idle->reset(worker->idle);
  worker->work->set(worker->work, kStatusOk);
}

bool post_when_full(LevelWorkerSet* set, int32_t* current) {
  const LevelBatch& batch = set->workers[*current].batch;
  if (batch.record_count < batch.capacity) return true;
  post_batch(&set->workers[*current]);
  *current = (*current + 1) % set->worker_count;
  return wait_until_idle(set, &set->workers[*current]);
}

bool post_last_and_wait_all(LevelWorkerSet* set, int32_t current) {
  if (set->workers[current].batch.record_count > 0) post_batch(&set->workers[current]);
  for (int32_t w = 0; w < set->worker_count; ++w)
    if (!wait_until_idle(set, &set->workers[w])) return false;
  return true;
}
