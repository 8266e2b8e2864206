// Paged record files: a temporary file of fixed-size pages, each made
// addressable by a fetch and given back by a release or a drop. A page given
// back is written to the file, so a later fetch sees what was written; a
// page never written can be fetched only to be created (flag 16). Every
// paged file a step opens is removed when the step ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host_status.h"
#include "memory/scratch_file.h"
#include "utility_file.h"

namespace rt {

class Host;

// The defaults that host_paged_file_sizes reports, in its argument order.
struct PagedFileDefaults {
  int32_t page_size = 65536;       // the page size of an open with -1
  int32_t size_class = 1;          // the class the runtime expects at open
  int32_t page_step = 4096;        // page sizes are multiples of this
  int32_t page_max = 16777216;     // the largest page size offered
  int32_t reserved = 0;
};

class PagedStore {
 public:
  PagedStore(std::unique_ptr<ScratchFile> file, int32_t page_size)
      : file_(std::move(file)), page_size_(page_size) {}

  HostStatus fetch(int64_t page, int32_t flag, void** address);
  // Gives a page back (release and drop alike): the last give-back of a
  // page writes it to the file.
  HostStatus give_back(int64_t page);
  int32_t page_size() const { return page_size_; }

 private:
  struct HeldPage {
    std::vector<uint8_t> bytes;
    int32_t holds = 0;
  };
  std::unique_ptr<ScratchFile> file_;
  int32_t page_size_;
  int64_t pages_stored_ = 0;
  std::map<int64_t, HeldPage> held_;
};

class PagedFileStore {
 public:
  const PagedFileDefaults& defaults() const { return defaults_; }
  HostStatus configure(const void* descriptor, int32_t page_size, int32_t record_length);
  HostStatus open(const void* descriptor, int32_t page_size, PagedFile** handle);
  PagedStore* find(PagedFile* handle);
  bool close(PagedFile* handle);
  void close_all();
  size_t open_count() const;

 private:
  struct Layout {
    int32_t page_size;
    int32_t record_length;
  };
  PagedFileDefaults defaults_;
  mutable std::mutex mutex_;
  std::unordered_map<const void*, Layout> layouts_;
  std::unordered_map<const void*, std::unique_ptr<PagedStore>> files_;
};

void install_paged_file_services(Host& host);

}  // namespace rt
