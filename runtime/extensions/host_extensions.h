// Host extensions loaded by UTF-16 name through the kernel services:
// "vuvuva" (work puddles of the worker pool), "kqeavl" (ordered trees),
// "kqefmt" (format objects of input variables), "kqeaa" (maps from texts
// to index addresses, extensions/text_index_extension.h), and the three of
// the Bayesian frailty sampler: "kqrec" (record sets in memory,
// extensions/recorder_extension.h), "kqbsamp" (the block sampler,
// extensions/sampler_extension.h) and "kqbstat" (posterior statistics,
// extensions/statistics_extension.h). Any other name answers null, as for
// an extension that is not installed. Each load gives a new extension
// object that its release word ends; the puddles and trees made through it
// live until their own release.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "kernel_services.h"
#include "level_format.h"
#include "host/live_objects.h"
#include "ordered_tree.h"
#include "sort/ordered_tree_index.h"
#include "thread_pool.h"
#include "extensions/sampler_extension.h"
#include "extensions/statistics_extension.h"
#include "extensions/recorder_extension.h"
#include "extensions/text_index_extension.h"
#include "data/value_formats.h"
#include "variable_entry.h"
#include "threads/task_queue.h"

namespace rt {

class Host;
class KernelThreads;

class HostExtensions {
 public:
  explicit HostExtensions(KernelThreads& threads)
      : threads_(threads),
        record_stores_(std::make_unique<RecordStores>()),
        block_samplers_(std::make_unique<BlockSamplers>()),
        posterior_statistics_(std::make_unique<PosteriorStatistics>()),
        text_index_maps_(std::make_unique<TextIndexMaps>()) {}
  // Ends whatever the module left behind: puddles first (their workers
  // stop), then trees and extensions.
  ~HostExtensions();
  HostExtensions(const HostExtensions&) = delete;
  HostExtensions& operator=(const HostExtensions&) = delete;

  HostExtension* load(std::u16string_view name);

  size_t live_extensions() const {
    return pool_extensions_.size() + tree_extensions_.size() + format_extensions_.size() +
           record_stores_->live_extensions() + block_samplers_->live_extensions() +
           posterior_statistics_->live_extensions() + text_index_maps_->live_extensions();
  }
  size_t live_puddles() const { return puddles_.size(); }
  size_t live_trees() const { return trees_.size(); }
  size_t live_formats() const { return formats_.size(); }

  RecordStores& record_stores() { return *record_stores_; }
  BlockSamplers& block_samplers() { return *block_samplers_; }
  PosteriorStatistics& posterior_statistics() { return *posterior_statistics_; }
  TextIndexMaps& text_index_maps() { return *text_index_maps_; }

 private:
  struct PoolExtensionRecord {
    WorkerPoolExtension ops;
  };
  // Every queued task runs at once on a thread of its own: the tasks of
  // one job may wait on one another, so a fixed number of threads could
  // leave a waited-for task queued for ever. The threads stay for the next
  // tasks until the puddle shuts down.
  struct PuddleRecord {
    WorkPuddle ops;
    PoolTaskFn task;
    TaskQueue queue{{.helper_per_task = true}};
  };
  struct TreeExtensionRecord {
    OrderedTreeExtension ops;
  };
  struct TreeRecord {
    OrderedTree ops;
    std::unique_ptr<OrderedTreeIndex> index;
  };

  struct FormatExtensionRecord {
    LevelFormatExtension ops;
  };
  // The format object's routine reads the record behind it directly: a
  // format call takes no lock, so that workers format side by side.
  struct FormatRecord {
    LevelFormat ops;
    ValueFormat format;
    VariableType type;
  };
  static_assert(offsetof(FormatRecord, ops) == 0);

  HostExtension* load_worker_pool();
  HostExtension* load_ordered_trees();
  HostExtension* load_level_formats();
  HostExtension* load_record_store();
  HostExtension* load_block_sampler();
  HostExtension* load_posterior_statistics();
  HostExtension* load_text_index_maps();
  LevelFormat* bind_format(DataSetHandle* input, int32_t variable);
  static int64_t format_level(const LevelFormat* object, const void* value, int64_t length, int32_t width,
                              char* output, int64_t capacity);
  WorkPuddle* create_puddle(const PuddleCreateRequest* request);
  HostStatus enqueue_task(PuddleRecord& puddle, void* item);
  OrderedTree* create_tree(const OrderedTreeParameters* parameters);

  KernelThreads& threads_;
  LiveObjects<WorkerPoolExtension, PoolExtensionRecord> pool_extensions_;
  LiveObjects<WorkPuddle, PuddleRecord> puddles_;
  LiveObjects<OrderedTreeExtension, TreeExtensionRecord> tree_extensions_;
  LiveObjects<OrderedTree, TreeRecord> trees_;
  LiveObjects<LevelFormatExtension, FormatExtensionRecord> format_extensions_;
  LiveObjects<LevelFormat, FormatRecord> formats_;
  std::unique_ptr<RecordStores> record_stores_;
  std::unique_ptr<BlockSamplers> block_samplers_;
  // Its instances read the samplers' outputs: it goes first.
  std::unique_ptr<PosteriorStatistics> posterior_statistics_;
  std::unique_ptr<TextIndexMaps> text_index_maps_;
};

void install_extension_services(Host& host);

}  // namespace rt
