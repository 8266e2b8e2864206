// The kernel's thread services: event objects, the wait of a kernel
// instance, locks and host threads (KernelServices words), and the module
// requests around a pool wait (0/149, 0/171) and inside long loops (0/211).
// A host thread's routine runs on a kept thread (kept_threads.h).
//
// All events share one mutex and one condition variable, so that a wait on
// several events is a plain predicate wait. Threads that the host starts
// (and the thread that built the host) have a current kernel instance;
// other threads have none.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel_services.h"
#include "host/live_objects.h"
#include "threads/kept_threads.h"

namespace rt {

class Host;

class KernelThreads {
 public:
  KernelThreads();
  ~KernelThreads();
  KernelThreads(const KernelThreads&) = delete;
  KernelThreads& operator=(const KernelThreads&) = delete;

  HostEvent* create_event(bool initially_set);
  void set_event(HostEvent* event, HostStatus status);
  int32_t test_event(HostEvent* event, HostStatus* status);
  void reset_event(HostEvent* event);
  void release_event(HostEvent* event);
  HostStatus wait(int64_t count, HostEvent** events, int32_t* index, int8_t flag, int32_t timeout);

  HostLock* create_lock();
  HostThread* start_thread(const ThreadStartRequest* request);

  // Marks the calling thread as one of the host's: it gets a current
  // kernel instance.
  void enter_host_thread();
  // Makes the calling thread one of the host's while it runs a job of the
  // host's (a host thread's routine, a pool task) on a kept thread, and
  // gives it back as it was afterwards.
  class HostThreadScope {
   public:
    explicit HostThreadScope(KernelThreads& threads);
    ~HostThreadScope();
    HostThreadScope(const HostThreadScope&) = delete;
    HostThreadScope& operator=(const HostThreadScope&) = delete;

   private:
    const KernelThreads* previous_;
  };
  KernelInstance* current_instance();
  KernelInstance* default_instance() { return &default_instance_; }

  size_t live_events() const { return events_.size(); }
  size_t live_threads() const { return threads_.size(); }

 private:
  struct EventRecord {
    HostEvent ops;
    bool signalled;
    HostStatus status;
  };
  struct LockRecord {
    HostLock ops;
    std::mutex mutex;
  };
  struct ThreadRecord {
    HostThread ops;
    KeptThread thread;
  };
  void end_thread(ThreadRecord& record);

  std::mutex hub_mutex_;
  std::condition_variable hub_changed_;
  LiveObjects<HostEvent, EventRecord> events_;
  LiveObjects<HostLock, LockRecord> locks_;
  LiveObjects<HostThread, ThreadRecord> threads_;
  // Threads whose routine released its own thread object: waited for when
  // the host ends.
  std::vector<KeptThread> released_from_inside_;
  KernelInstance current_instance_{};
  KernelInstance default_instance_{};
};

void install_thread_services(Host& host);

}  // namespace rt
