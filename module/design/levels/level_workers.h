// The threaded level pass: the step's thread reads the observations and
// hands their raw CLASS values, in batches, to worker threads; each worker
// formats the values through its own slot of a format pool and keeps its
// own level trees; when the input ends the step's thread merges the
// workers' trees into the pass's. The levels, their weights, their first
// appearances and their raw values come out as the single-threaded pass
// gives them.
//
// Threads are used when the design context's `threaded` flag is set (the
// test switch "_testthread" for "zlev"), THREADS is on and CPUCOUNT is at
// least 1: 2 x CPUCOUNT workers. Batch k goes to worker k modulo the worker
// count, so that which worker sees which observations does not depend on
// timing. Any failure on the way falls back to the single-threaded pass
// over the whole input: silently while the workers are prepared, with
// messages 174/66 and 174/55 or 174/56 (and completion code 1012 on the
// design) once they have run.
//
// When a level-combination pass is to follow (a design that is not of full
// rank, with an effect of CLASS members), worker 0's raw-value caches
// outlive the pass: every worker's caches are merged into them, and once
// the level tables are built every cached value is given the level index
// of its formatted text (level_value_caches.h). The threaded
// level-combination pass then looks levels up by raw value instead of
// formatting each value again.
//
// Synchronisation is by host events alone: the step's thread fills a batch
// only while its worker's `idle` event is set and posts it by resetting
// `idle` and setting `work`; the worker reads the batch only while `work`
// is set, and sets `idle` again when it is done. Each worker owns its
// trees, caches, nodes and format slot; the pass's trees are touched only
// by the step's thread, after every worker is idle.
#pragma once

#include <cstdint>

#include "host_status.h"
#include "tree_node.h"

struct DataSetHandle;
struct DesignContext;
struct DesignModel;
struct FormatPool;
struct FormatSlot;
struct HostEvent;
struct HostPool;
struct HostThread;
struct LevelizationPass;
struct LevelWorkerSet;
struct RawTextSlot;

struct LevelBatch {
  int32_t record_count;
  int32_t capacity;
  uint8_t* records;   // capacity x the set's record size
  uint8_t* include;   // capacity x CLASS count include flags, when the pass has a per-observation hook
};

struct LevelWorker {
  LevelWorkerSet* set;
  LevelBatch batch;
  FormatSlot* slot;
  HostPool* pool;            // the worker's own: the chunks its nodes are carved from
  uint8_t* chunk;
  int64_t chunk_used;
  int64_t chunk_size;
  TreeNode** level_trees;    // per CLASS variable: LevelNodes keyed by formatted text; in the
                             // level-combination pass per effect: its combinations
  TreeNode** caches;         // per CLASS variable: the raw values formatted so far
  HostEvent* work;           // set: a batch waits for the worker
  HostEvent* idle;           // set: the batch may be filled
  HostEvent* error;          // set, with a status, when the worker failed
  HostEvent* stop;           // set: the worker ends
  HostEvent* done;           // set by the host when the thread has ended
  HostThread* thread;
};

struct LevelWorkerSet {
  uint64_t observation_counter;  // observations read in the threaded loop
  int32_t error_number;          // 0 none; 1 threads not used; 55 or 56 a worker failed
  int32_t worker_count;
  int32_t class_count;
  int32_t tree_count;            // trees per worker: one per CLASS variable, or per effect
  uint8_t combination;           // the workers collect level combinations, not levels
  int32_t record_size;           // of one batch record, a multiple of 8
  int32_t batch_capacity;
  uint8_t has_frequency;         // records hold the FREQ value after the observation number
  uint8_t has_hook;              // batches hold include flags
  int32_t* record_offsets;       // per CLASS variable: where its raw value lies in a record
  int32_t* record_lengths;       // per CLASS variable: 8, or its storage length
  HostPool* pool;
  LevelWorker* workers;
  FormatPool* format_pool;
  DesignModel* design;
  uint8_t keep_caches;           // worker 0's raw-value caches are to outlive the level pass
  uint8_t caches_kept;           // they did: the set holds them and nothing else
  // Once the caches carry level indices (level_value_caches.h), per CLASS
  // variable:
  uint8_t* cache_indexed;        // its cached values carry their level indices
  int32_t* raw_slots;            // its place among the numeric or the character raw values
  // The current observation's raw CLASS values, read for a lookup.
  double* raw_numbers;           // one per numeric CLASS variable
  RawTextSlot* raw_texts;        // one per character CLASS variable
  uint8_t* probe;                // room for a cache node: the search key of a lookup
};

// The status a worker's error event carries when it could not process its
// batch (a node could not be had, or a value could not be formatted); any
// other status is a failed wait.
inline constexpr HostStatus kStatusLevelBatchFailed = static_cast<HostStatus>(0x803fc002u);

// Prepares the workers for the pass: 1 when they are ready (the pass's
// worker set is then set), 0 when the pass runs single-threaded (the
// context's `threaded` flag is then cleared).
int32_t read_levels_threaded(DesignContext* context, LevelizationPass* pass);

// The threaded loop of the level pass. True when the pass is done (*status
// is the rewind closure's result); false when a worker failed: the workers
// are gone and the single-threaded loop is to run from the start. The
// pass's worker set is cleared, or left at the set when the set kept its
// caches: the caller then owns it (release_level_workers ends it).
bool run_threaded_level_loop(DataSetHandle* input, LevelizationPass* pass, DesignModel* design, int32_t* status);

// Prepares workers for the level-combination pass of a less-than-full-rank
// design: each takes batches of records that hold one level index per
// CLASS variable and keeps, per effect with CLASS members, its own tree of
// the combinations it has seen. Null when the pass is to read serially
// (no caches kept in the context's worker set, threads off or impossible,
// or anything could not be had: no message).
LevelWorkerSet* prepare_combination_workers(DesignContext* context);

// Waits until the worker's batch may be filled: false when the worker
// failed instead (the set's error number then says how).
bool wait_until_idle(LevelWorkerSet* set, LevelWorker* worker);
// Hands the worker its filled batch.
void post_batch(LevelWorker* worker);
// After a record was added to the current worker's batch: when the batch is
// full, posts it and moves `current` to the next worker in turn, waiting
// until that one is idle. False when a worker failed.
bool post_when_full(LevelWorkerSet* set, int32_t* current);
// At the end of the input: posts the current worker's partly filled batch
// and waits until every worker is idle. False when a worker failed.
bool post_last_and_wait_all(LevelWorkerSet* set, int32_t current);

// The workers' start routine.
void level_worker_main(void* worker);
// Adds the values of the worker's batch to its trees: 0, or 1 when a node
// could not be had or a value could not be formatted.
int32_t process_level_batch(LevelWorker* worker);
// Adds the level combinations of the worker's batch to its trees: 0, or 1
// when a node could not be had.
int32_t process_combination_batch(LevelWorker* worker);

// Ends the workers and releases everything of the set but, when the set
// keeps its caches, worker 0's caches: true then (the set lives on, with
// caches_kept), false when the set is gone. With a failed pass, reports
// what the workers reported (174/66, then 174/error number, the design's
// completion code at least 1012).
bool finish_level_workers(LevelWorkerSet* set, DesignModel* design);
// The same without messages and without keeping anything: for a step that
// ends while the workers run, and for a set whose caches are done with.
void release_level_workers(LevelWorkerSet* set);

// `bytes` of zeroes from the worker's chunks (its own pool), or null when no
// new chunk can be had; off the step's thread a refused block comes back as
// null.
void* carve_worker_block(LevelWorker* worker, int64_t bytes);
// Hands back the block carved last.
void uncarve_worker_block(LevelWorker* worker, int64_t bytes);

// A zero-filled block that the pool may refuse: null then.
void* tested_block(HostPool* pool, double count, double element_bytes);
template <class T>
T* tested_array(HostPool* pool, double count) {
  return static_cast<T*>(tested_block(pool, count, sizeof(T)));
}

// Ends the workers when the step ends while they run (a failed read ends it
// from inside a pass): no thread may outlive the pass.
class WorkersOnUnwind {
 public:
  explicit WorkersOnUnwind(LevelWorkerSet* set) : set_(set) {}
  ~WorkersOnUnwind() {
    if (set_ != nullptr) release_level_workers(set_);
  }
  WorkersOnUnwind(const WorkersOnUnwind&) = delete;
  WorkersOnUnwind& operator=(const WorkersOnUnwind&) = delete;
  void dismiss() { set_ = nullptr; }

 private:
  LevelWorkerSet* set_;
};
