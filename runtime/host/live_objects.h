// The objects the runtime hands the module (events, locks, threads,
// extensions, work pools, trees). The module holds a pointer to an object's
// routine table, the `ops` member of the runtime's record; the runtime finds
// its record again through that pointer here, which also tells a live
// object from one already released.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace rt {

template <class Ops, class Record>
class LiveObjects {
 public:
  Ops* add(std::unique_ptr<Record> record) {
    Ops* key = &record->ops;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.emplace(key, std::move(record));
    return key;
  }
  // The live record behind the routine table, or null.
  Record* find(const void* ops) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(ops);
    return it == records_.end() ? nullptr : it->second.get();
  }
  // Removes the record and hands it over (to be ended outside the lock),
  // or null when it is not live.
  std::unique_ptr<Record> take(const void* ops) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(ops);
    if (it == records_.end()) return nullptr;
    std::unique_ptr<Record> record = std::move(it->second);
    records_.erase(it);
    return record;
  }
  std::vector<std::unique_ptr<Record>> take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::unique_ptr<Record>> all;
    for (auto& entry : records_) all.push_back(std::move(entry.second));
    records_.clear();
    return all;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const void*, std::unique_ptr<Record>> records_;
};

}  // namespace rt
