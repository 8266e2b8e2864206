// Wrapping module routines as host callbacks (0/76) and releasing them
// (1/6). A wrapped callback here is the routine itself, callable as it is;
// the registry counts every wrap and release so that a release of something
// never wrapped, or released twice, is caught and reported.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace rt {

class Host;

class CallbackRegistry {
 public:
  void wrap(void* routine);
  // False when the callback has no wrap left to release.
  bool release(void* callback);

  int64_t wraps() const;
  int64_t releases() const;
  int64_t unmatched_releases() const;
  int64_t outstanding() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<void*, int64_t> live_;
  int64_t wraps_ = 0;
  int64_t releases_ = 0;
  int64_t unmatched_releases_ = 0;
};

void install_callback_services(Host& host);

}  // namespace rt
