/*
 * Holds pages of paged files in memory over a scratch file and offers them as host services. A
 * service call looks its handle up in the current host's PagedFileStore; the PagedStore found
 * there counts holds per page. The first fetch reads or creates the page's bytes, later fetches
 * share them, and the give-back that ends the last hold writes them out. configure only records a
 * layout under a descriptor, for a later open with page size -1 to consult. The PagedFileStore's
 * mutex guards its two maps; a PagedStore takes no lock, so calls on one file must not overlap.
 */
#include "memory/paged_files.h"

#include <cinttypes>
#include <string>

#include "host/host.h"
#include "host/log.h"
#include "host/service_status.h"

namespace rt {

HostStatus PagedStore::fetch(int64_t page, int32_t flag, void** address) {
  if (page < 1 || (flag != 0 && flag != kPageForWrite) || address == nullptr) {
    log_line(LogClass::kError, "paged file fetch of page %" PRId64 " with flag %d refused", page, flag);
    return kStatusInvalidArgument;
  }
  auto it = held_.find(page);
  // A page already held skips the range check and the read: its bytes may be newer than the
  // file's, and every holder gets the same address.
  if (it == held_.end()) {
    if (page > pages_stored_ && flag != kPageForWrite) {
      log_line(LogClass::kError, "paged file page %" PRId64 " was never written (the file holds %" PRId64 ")",
               page, pages_stored_);
      return kStatusReadBeyondData;
    }
    HeldPage fresh;
    fresh.bytes.assign(static_cast<size_t>(page_size_), 0);
    // Pages count from 1, so with pages of 4096 bytes page 3 is read at offset 8192. A page beyond
    // pages_stored_ gets here only with kPageForWrite and stays all zeros.
    if (page <= pages_stored_ && !file_->read_at((page - 1) * page_size_, fresh.bytes.data(), page_size_)) {
      log_text(LogClass::kError, file_->failure("reading"));
      return kStatusFileSystemFailure;
    }
    // Entered only once the read has succeeded, so a failed fetch leaves no hold behind. The
    // address handed out stays good until the last give-back: map nodes do not move and the bytes
    // are not re-sized.
    it = held_.emplace(page, std::move(fresh)).first;
  }
  ++it->second.holds;
  *address = it->second.bytes.data();
  return kStatusOk;
}

HostStatus PagedStore::give_back(int64_t page) {
  auto it = held_.find(page);
  if (it == held_.end()) {
    log_line(LogClass::kError, "paged file page %" PRId64 " given back but not held", page);
    return kStatusPageNotHeld;
  }
  if (--it->second.holds > 0) return kStatusOk;
  const bool written = file_->write_at((page - 1) * page_size_, it->second.bytes.data(), page_size_);
  if (!written) log_text(LogClass::kError, file_->failure("writing"));
  // The page is let go even when the write failed, so its address is dead either way;
  // pages_stored_ then keeps its old value.
  held_.erase(it);
  if (!written) return kStatusFileSystemFailure;
  if (page > pages_stored_) pages_stored_ = page;
  return kStatusOk;
}

HostStatus PagedFileStore::configure(const void* descriptor, int32_t page_size, int32_t record_length) {
  // A page size of -1 leaves the choice to open; 0 is refused because it is below the smallest
  // record length, 1.
  if (descriptor == nullptr || record_length < 1 || record_length > defaults_.page_max ||
      (page_size != -1 && page_size < record_length) || page_size > defaults_.page_max) {
    log_line(LogClass::kError, "paged file layout of page size %d and record length %d refused", page_size,
             record_length);
    return kStatusInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  layouts_[descriptor] = Layout{page_size, record_length};
  return kStatusOk;
}

HostStatus PagedFileStore::open(const void* descriptor, int32_t page_size, PagedFile** handle) {
  if (handle == nullptr || page_size == 0 || page_size < -1 || page_size > defaults_.page_max) {
    log_line(LogClass::kError, "paged file open with page size %d refused", page_size);
    return kStatusInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A size given outright is used as it stands, without a look at the descriptor's layout.
  if (page_size == -1) {
    // The host's choice: the configured page size, else the default, never
    // smaller than one record.
    page_size = defaults_.page_size;
    auto it = layouts_.find(descriptor);
    if (it != layouts_.end()) {
      if (it->second.page_size > 0) page_size = it->second.page_size;
      const int32_t step = defaults_.page_step;
      // A record length of 70000 with the step of 4096 gives 18 steps, a page of 73728 bytes.
      // configure caps the record length at page_max, itself a multiple of the step, so the
      // rounding cannot pass it.
      if (page_size < it->second.record_length) page_size = (it->second.record_length + step - 1) / step * step;
    }
  }
  std::string reason;
  std::unique_ptr<ScratchFile> file = ScratchFile::create(&reason);
  if (file == nullptr) {
    log_line(LogClass::kError, "%s", reason.c_str());
    return kStatusFileSystemFailure;
  }
  auto store = std::make_unique<PagedStore>(std::move(file), page_size);
  // The store's own address serves as map key and handle, so it is taken before the pointer is
  // moved into the map.
  PagedStore* key = store.get();
  files_.emplace(key, std::move(store));
  *handle = reinterpret_cast<PagedFile*>(key);
  return kStatusOk;
}

// The pointer outlives the lock, but only until close or close_all destroys the store.
PagedStore* PagedFileStore::find(PagedFile* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second.get();
}

bool PagedFileStore::close(PagedFile* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.erase(handle) == 1;
}

void PagedFileStore::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.clear();
  layouts_.clear();
}

size_t PagedFileStore::open_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.size();
}

namespace {

PagedStore* live_paged_file(PagedFile* handle, const char* service) {
  PagedStore* store = current_host().paged_files().find(handle);
  if (store == nullptr)
    log_line(LogClass::kError, "%s: %p is not an open paged file", service, static_cast<void*>(handle));
  return store;
}

HostStatus paged_sizes(int32_t* a, int32_t* b, int32_t* page_step, int32_t* page_max, int32_t* e) {
  if (a == nullptr || b == nullptr || page_step == nullptr || page_max == nullptr || e == nullptr)
    return kStatusInvalidArgument;
  const PagedFileDefaults& d = current_host().paged_files().defaults();
  *a = d.page_size;
  *b = d.size_class;
  *page_step = d.page_step;
  *page_max = d.page_max;
  *e = d.reserved;
  return kStatusOk;
}

HostStatus paged_configure(void* descriptor, int32_t page_size, int32_t record_length) {
  return current_host().paged_files().configure(descriptor, page_size, record_length);
}

HostStatus paged_open(void* descriptor, int32_t page_size, int32_t, PagedFile** handle) {
  return current_host().paged_files().open(descriptor, page_size, handle);
}

HostStatus paged_fetch(PagedFile* file, int64_t page, int32_t flag, void** address) {
  PagedStore* store = live_paged_file(file, "paged fetch");
  return store ? store->fetch(page, flag, address) : kStatusUnknownHandle;
}

HostStatus paged_release(PagedFile* file, int64_t page) {
  PagedStore* store = live_paged_file(file, "paged release");
  return store ? store->give_back(page) : kStatusUnknownHandle;
}

// Takes the same path as a release: it ends one hold, and the last one still writes the page.
HostStatus paged_drop(PagedFile* file, int64_t page) {
  PagedStore* store = live_paged_file(file, "paged drop");
  return store ? store->give_back(page) : kStatusUnknownHandle;
}

// Announces the writing of a BY group's blocks; the file stays as it is.
HostStatus paged_request_27(PagedFile* file, int64_t, int64_t, int64_t) {
  return live_paged_file(file, "paged request 27") ? kStatusOk : kStatusUnknownHandle;
}

}  // namespace

void install_paged_file_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_paged_file_sizes>(&paged_sizes);
  t.install<host_service::host_paged_file_configure>(&paged_configure);
  t.install<host_service::host_paged_file_open>(&paged_open);
  t.install<host_service::host_paged_file_fetch>(&paged_fetch);
  t.install<host_service::host_paged_file_release>(&paged_release);
  t.install<host_service::host_paged_file_drop>(&paged_drop);
  t.install<host_service::host_paged_file_request_27>(&paged_request_27);
  // Layouts go along with the files, so a descriptor must be configured anew in the next step.
  host.step().add_step_hooks(nullptr, [&host] { host.paged_files().close_all(); });
}

}  // namespace rt
