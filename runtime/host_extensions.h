// Host extensions loaded by UTF-16 name through the kernel services:
// "vuvuva" (work puddles of the worker pool) and "kqeavl" (ordered trees).
// Any other name answers null, as for an extension that is not installed.
// Each load gives a new extension object that its release word ends; the
// puddles and trees made through it live until their own release.
#pragma once

#include <memory>
#include <string_view>

#include "kernel_services.h"
#include "live_objects.h"
#include "ordered_tree.h"
#include "ordered_tree_index.h"
#include "thread_pool.h"
#include "worker_pool.h"

namespace rt {

class Host;
class KernelThreads;

class HostExtensions {
 public:
  explicit HostExtensions(KernelThreads& threads) : threads_(threads) {}
  // Ends whatever the module left behind: puddles first (their workers
  // stop), then trees and extensions.
  ~HostExtensions();
  HostExtensions(const HostExtensions&) = delete;
  HostExtensions& operator=(const HostExtensions&) = delete;

  HostExtension* load(std::u16string_view name);

  size_t live_extensions() const { return pool_extensions_.size() + tree_extensions_.size(); }
  size_t live_puddles() const { return puddles_.size(); }
  size_t live_trees() const { return trees_.size(); }

 private:
  struct PoolExtensionRecord {
    WorkerPoolExtension ops;
  };
  struct PuddleRecord {
    WorkPuddle ops;
    std::unique_ptr<WorkerPool> pool;
  };
  struct TreeExtensionRecord {
    OrderedTreeExtension ops;
  };
  struct TreeRecord {
    OrderedTree ops;
    std::unique_ptr<OrderedTreeIndex> index;
  };

  HostExtension* load_worker_pool();
  HostExtension* load_ordered_trees();
  WorkPuddle* create_puddle(const PuddleCreateRequest* request);
  OrderedTree* create_tree(const OrderedTreeParameters* parameters);

  KernelThreads& threads_;
  LiveObjects<WorkerPoolExtension, PoolExtensionRecord> pool_extensions_;
  LiveObjects<WorkPuddle, PuddleRecord> puddles_;
  LiveObjects<OrderedTreeExtension, TreeExtensionRecord> tree_extensions_;
  LiveObjects<OrderedTree, TreeRecord> trees_;
};

void install_extension_services(Host& host);

}  // namespace rt
