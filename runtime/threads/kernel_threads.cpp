/*
 * Provides event, lock and thread objects whose table entries find the KernelThreads they belong
 * to through current_host(). Events are set, reset, released and looked up under hub_mutex_, and a
 * change that may end a wait notifies hub_changed_, where waiters test their events again. A
 * started thread runs its routine on a kept thread and then sets the request's event, if there is
 * one, with the outcome. Two thread-local pointers say which KernelThreads the calling thread
 * belongs to and which thread record it is running.
 */
#include "threads/kernel_threads.h"

#include <chrono>
#include <system_error>

#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "host/service_status.h"
#include "host/step_control.h"

namespace rt {
namespace {

// The most events one wait may name.
constexpr int64_t kMostWaitedEvents = 64;

// Stays null on a thread that never entered; current_instance() compares it with its own object.
thread_local const KernelThreads* host_thread_owner = nullptr;
// The host thread whose routine the calling thread runs, if any.
thread_local const void* running_host_thread = nullptr;

KernelThreads& threads() { return current_host().threads(); }

void event_set(HostEvent* event, HostStatus status) { threads().set_event(event, status); }
int32_t event_test(HostEvent* event, HostStatus* status) { return threads().test_event(event, status); }
void event_release(HostEvent* event) { threads().release_event(event); }
void event_reset(HostEvent* event) { threads().reset_event(event); }

// The instance is ignored, so a wait through either instance sees the same events.
HostStatus instance_wait(KernelInstance*, int64_t count, HostEvent** events, int32_t* index, int8_t flag,
                         int32_t timeout) {
  return threads().wait(count, events, index, flag, timeout);
}

}  // namespace

KernelThreads::KernelThreads() {
  current_instance_.wait = memory_guarded<&instance_wait>;
  default_instance_.wait = memory_guarded<&instance_wait>;
}

// Waits first for the threads still recorded, then for those that released themselves: their
// routines end in set_event(), which uses this object's mutex and events.
KernelThreads::~KernelThreads() {
  for (auto& record : threads_.take_all()) end_thread(*record);
  for (KeptThread& thread : released_from_inside_) thread.join();
}

HostEvent* KernelThreads::create_event(bool initially_set) {
  auto record = std::make_unique<EventRecord>();
  record->ops = HostEvent{&event_set, &event_test, &event_release, &event_reset};
  record->signalled = initially_set;
  record->status = kStatusOk;
  return events_.add(std::move(record));
}

// An event stays set until it is reset, and setting it again replaces its status. All waiters are
// woken because they share one condition variable: a single wake-up could go to a thread waiting
// on other events.
void KernelThreads::set_event(HostEvent* event, HostStatus status) {
  std::lock_guard<std::mutex> lock(hub_mutex_);
  EventRecord* record = events_.find(event);
  if (record == nullptr) {
    log_line(LogClass::kError, "set of event %p, which is not live", static_cast<void*>(event));
    return;
  }
  record->signalled = true;
  record->status = status;
  hub_changed_.notify_all();
}

// Answers 0 both for an event not yet set and for one not live, and leaves `status` unwritten in
// either case.
int32_t KernelThreads::test_event(HostEvent* event, HostStatus* status) {
  std::lock_guard<std::mutex> lock(hub_mutex_);
  EventRecord* record = events_.find(event);
  if (record == nullptr || !record->signalled) return 0;
  if (status != nullptr) *status = record->status;
  return 1;
}

// Notifies nobody, as clearing an event cannot complete a wait. A waiter that has not looked
// between a set and this reset finds the event unset and keeps waiting.
void KernelThreads::reset_event(HostEvent* event) {
  std::lock_guard<std::mutex> lock(hub_mutex_);
  EventRecord* record = events_.find(event);
  if (record == nullptr) return;
  record->signalled = false;
  record->status = kStatusOk;
}

void KernelThreads::release_event(HostEvent* event) {
  // Declared outside the locked block so that the record is freed after the mutex is let go.
  std::unique_ptr<EventRecord> record;
  {
    std::lock_guard<std::mutex> lock(hub_mutex_);
    record = events_.take(event);
    // Waiters must look again now, since a wait naming this event has to end as a failure.
    hub_changed_.notify_all();
  }
  if (record == nullptr)
    log_line(LogClass::kError, "release of event %p, which is not live", static_cast<void*>(event));
}

// With `flag` 0 one set event is enough, otherwise all must be set. A timeout of -1 waits without
// limit and 0 only looks once. On every failure `index` receives `count`, which is no valid
// position.
HostStatus KernelThreads::wait(int64_t count, HostEvent** events, int32_t* index, int8_t flag, int32_t timeout) {
  auto finish = [&](HostStatus status, int64_t at) {
    if (index != nullptr) *index = static_cast<int32_t>(at);
    return status;
  };
  if (count < 1 || count > kMostWaitedEvents || events == nullptr || timeout < -1) {
    log_line(LogClass::kError, "wait on %lld events refused", static_cast<long long>(count));
    return finish(kStatusInvalidArgument, count);
  }
  std::unique_lock<std::mutex> lock(hub_mutex_);
  bool lost_event = false;
  int64_t found = count;
  // Looks every event up again on each wake-up: one released meanwhile
  // ends the wait as a failure instead of being read after it is gone.
  auto ready = [&] {
    int64_t set_count = 0;
    found = count;
    // The scan does not stop at the first set event, so a released one further on still fails the
    // wait. With events 1 and 2 of three set, flag 0 finds 1, the lowest; any other flag waits
    // until set_count is 3 and then finds 2.
    for (int64_t i = 0; i < count; ++i) {
      const EventRecord* record = events_.find(events[i]);
      if (record == nullptr) {
        lost_event = true;
        return true;
      }
      if (record->signalled) {
        ++set_count;
        if (flag == 0 && found == count) found = i;
      }
    }
    if (flag != 0 && set_count == count) found = count - 1;
    return flag == 0 ? set_count > 0 : set_count == count;
  };
  bool done;
  if (timeout == -1) {
    hub_changed_.wait(lock, ready);
    done = true;
  } else {
    done = hub_changed_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
  }
  // Tested before `done`, because the predicate also answers true for a lost event.
  if (lost_event) {
    log_line(LogClass::kError, "wait on an event that is not live");
    return finish(kStatusInvalidArgument, count);
  }
  if (!done) return finish(kStatusWaitTimedOut, count);
  return finish(kStatusOk, found);
}

// The entries capture nothing and look the lock up on each call; one that is not found is passed
// over. Underneath is a std::mutex, so the thread that acquired a lock must release it and must
// not acquire it twice.
HostLock* KernelThreads::create_lock() {
  auto record = std::make_unique<LockRecord>();
  record->ops.acquire = [](HostLock* lock) {
    if (LockRecord* r = threads().locks_.find(lock)) r->mutex.lock();
  };
  record->ops.release = [](HostLock* lock) {
    if (LockRecord* r = threads().locks_.find(lock)) r->mutex.unlock();
  };
  record->ops.destroy = [](HostLock* lock) { threads().locks_.take(lock); };
  return locks_.add(std::move(record));
}

// Compares addresses to learn whether the caller is the very thread being ended.
void KernelThreads::end_thread(ThreadRecord& record) {
  if (!record.thread.joinable()) return;
  if (running_host_thread != &record) {
    record.thread.join();
    return;
  }
  // A routine cannot wait for its own end: the host waits for it instead.
  std::lock_guard<std::mutex> lock(hub_mutex_);
  // Moving the thread out leaves the record's KeptThread empty, so destroying the record does not
  // join, which would wait for ever here.
  released_from_inside_.push_back(std::move(record.thread));
}

HostThread* KernelThreads::start_thread(const ThreadStartRequest* request) {
  if (request == nullptr || request->routine == nullptr) {
    log_line(LogClass::kError, "thread start refused: no start routine");
    return nullptr;
  }
  auto record = std::make_unique<ThreadRecord>();
  // Asking a thread to end does nothing: it runs until its routine returns, and a release from
  // another thread waits for that.
  record->ops.request_end = [](HostThread*, int64_t, int64_t) {};
  record->ops.release = [](HostThread* thread) {
    std::unique_ptr<ThreadRecord> r = threads().threads_.take(thread);
    if (r != nullptr) threads().end_thread(*r);
  };
  // Copied out before the start, so the thread never reads the request, which may be gone by then.
  void (*routine)(void*) = request->routine;
  void* argument = request->argument;
  HostEvent* done = request->done;
  // Serves only as an address to compare: a routine that releases its own thread frees the record
  // while it still runs.
  const ThreadRecord* running = record.get();
  try {
    record->thread = KeptThread([this, routine, argument, done, running] {
      // The kept thread goes on to other jobs, so its membership must be undone when this one
      // ends.
      const HostThreadScope scope(*this);
      running_host_thread = running;
      HostStatus status = kStatusOk;
      // A kept thread's job must not throw, so every exception ends here and becomes a status.
      try {
        routine(argument);
      } catch (const StepEnd& end) {
        log_line(LogClass::kNote, "a host thread ended the step with code %d", end.code);
        status = kStatusTaskFailed;
      } catch (...) {
        log_line(LogClass::kError, "a host thread failed");
        status = kStatusTaskFailed;
      }
      // Cleared before the thread is reused, as a later record could lie at the same address.
      running_host_thread = nullptr;
      // Set after a failure too, so that a waiter is not left hanging. wait() answers kStatusOk
      // even then; the failure status is read with test_event().
      if (done != nullptr) set_event(done, status);
    });
  } catch (const std::system_error& e) {
    log_line(LogClass::kError, "thread start failed: %s", e.what());
    return nullptr;
  }
  return threads_.add(std::move(record));
}

void KernelThreads::enter_host_thread() { host_thread_owner = this; }

// The previous owner is saved before it is overwritten, so scopes may nest.
KernelThreads::HostThreadScope::HostThreadScope(KernelThreads& threads) : previous_(host_thread_owner) {
  threads.enter_host_thread();
}

KernelThreads::HostThreadScope::~HostThreadScope() { host_thread_owner = previous_; }

// One instance is shared by all threads of this object; a thread that entered another
// KernelThreads gets null.
KernelInstance* KernelThreads::current_instance() {
  return host_thread_owner == this ? &current_instance_ : nullptr;
}

namespace {

// Reads just the first byte of the request; without a request the event starts unset.
HostEvent* ks_create_event(KernelServices*, void* request, int64_t, int64_t) {
  const bool initially_set = request != nullptr && *static_cast<const uint8_t*>(request) != 0;
  return threads().create_event(initially_set);
}

KernelInstance* ks_current_instance(KernelServices*) { return threads().current_instance(); }

HostLock* ks_create_lock(KernelServices*) { return threads().create_lock(); }

HostThread* ks_start_thread(KernelServices*, ThreadStartRequest* request, int64_t, int64_t) {
  return threads().start_thread(request);
}

// A pool's wait blocks until its tasks are done (see the worker-pool
// extension), so the requests around it have nothing left to do.
HostStatus prepare_pool_wait(void*, void*) { return kStatusOk; }
HostStatus complete_pool_wait(int64_t, int32_t, int32_t, void*) { return kStatusOk; }

// Called from long loops and at the end of sweep tasks: 0 lets the work go on.
int32_t continue_long_work() { return kStatusOk; }

}  // namespace

void install_thread_services(Host& host) {
  KernelServices* ks = host.kernel_services();
  ks->create_event = memory_guarded<&ks_create_event>;
  ks->current_instance = &ks_current_instance;
  ks->default_instance = host.threads().default_instance();
  ks->create_lock = memory_guarded<&ks_create_lock>;
  ks->start_thread = memory_guarded<&ks_start_thread>;
  // Marks the calling thread, so this must run on the thread that is to have a current instance.
  host.threads().enter_host_thread();

  ServiceTables& t = host.tables();
  t.install<host_service::host_module_request_149>(&prepare_pool_wait);
  t.install<host_service::host_module_request_171>(&complete_pool_wait);
  t.install<host_service::host_module_request_211>(&continue_long_work);
}

}  // namespace rt
