// The kernel's events, instance waits and host threads, and the bridge
// modules that are not installed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bridge_objects.h"
#include "host/host_entries.h"
#include "threads/kept_threads.h"
#include "threads/kernel_threads.h"
#include "host/service_status.h"
#include "support/module_host.h"

namespace {

// These tests drive the kernel's services through tables of function pointers, where a call names
// its object twice: once to find the function and again as its first argument. Events tie the
// tests together: event() creates them, instance waits block on them, and a started thread
// announces its end through one. The thread tests count live threads before the start and again
// after the wait and the release, so that order matters. The last test loads bridge modules by
// name, asks each for its entry and lets the entry fill a zeroed handle.
class KernelServicesTest : public ModuleHostTest {
 protected:
  KernelServices* ks() { return host_.kernel_services(); }
  // The first byte of the request is the initial state and the other 31 are zero, so event(1)
  // tests as set at once. The caller owns the event and releases it.
  HostEvent* event(uint8_t initially_set = 0) {
    uint8_t request[32] = {initially_set};
    return ks()->create_event(ks(), request, 0, 0);
  }
};

TEST_F(KernelServicesTest, EventsCarryTheStatusTheyWereSetWith) {
  HostEvent* e = event();
  HostStatus status = 0;
  EXPECT_EQ(e->test(e, &status), 0);
  e->set(e, kStatusNoKernelInstance);
  EXPECT_NE(e->test(e, &status), 0);
  EXPECT_EQ(status, kStatusNoKernelInstance);
  e->reset(e);
  EXPECT_EQ(e->test(e, &status), 0);
  e->release(e);

  HostEvent* already = event(1);
  // The status pointer may be null when only the state is wanted.
  EXPECT_NE(already->test(already, nullptr), 0);
  already->release(already);
  EXPECT_EQ(host_.threads().live_events(), 0u);
}

TEST_F(KernelServicesTest, InstanceWaitsForAnyOrAllEventsOrTimesOut) {
  KernelInstance* instance = ks()->current_instance(ks());
  ASSERT_NE(instance, nullptr);
  HostEvent* events[2] = {event(), event()};
  int32_t index = -1;

  // The delay lets the wait below normally block before the event is set. That wait has no time
  // limit (-1), so it returns only through this thread, with index 1 for the second event.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    events[1]->set(events[1], 0);
  });
  EXPECT_EQ(instance->wait(instance, 2, events, &index, 0, -1), 0);
  EXPECT_EQ(index, 1);
  setter.join();

  // All: one event is still clear, so the wait runs out.
  EXPECT_EQ(instance->wait(instance, 2, events, &index, 1, 30), rt::kStatusWaitTimedOut);
  // After a timeout the index equals the number of events, here 2, which is no valid position in
  // the array.
  EXPECT_EQ(index, 2);
  // Setting only the first event is enough: events[1] is still set from the setter thread, since
  // neither wait cleared it.
  events[0]->set(events[0], 0);
  EXPECT_EQ(instance->wait(instance, 2, events, &index, 1, -1), 0);

  KernelInstance* fallback = ks()->default_instance;
  // The default instance refuses a wait on no events with a negative status, even without a time
  // limit, and sets the index to 0.
  EXPECT_LT(fallback->wait(fallback, 0, events, &index, 0, -1), 0);
  EXPECT_EQ(index, 0);
  for (HostEvent* e : events) e->release(e);
}

// Written on the started thread and read on the test's thread, hence atomic.
std::atomic<bool> routine_had_instance{false};
void note_instance(void*) {
  KernelServices* ks = module_globals().kernel_services;
  routine_had_instance = ks->current_instance(ks) != nullptr;
}

TEST_F(KernelServicesTest, HostThreadsHaveAnInstanceAndAnnounceTheirEnd) {
  // The module's own thread (loading its BLAS at attach) is not this test's.
  const size_t threads_before = host_.threads().live_threads();
  HostEvent* done = event();
  ThreadStartRequest request{&note_instance, nullptr, done, 0x80000000};
  HostThread* thread = ks()->start_thread(ks(), &request, 0, 0);
  ASSERT_NE(thread, nullptr);
  KernelInstance* instance = ks()->current_instance(ks());
  int32_t index = -1;
  // The routine's flag is read only after this wait, which returns once the thread has announced
  // its end.
  EXPECT_EQ(instance->wait(instance, 1, &done, &index, 0, -1), 0);
  thread->request_end(thread, 0, 0);
  thread->release(thread);
  EXPECT_TRUE(routine_had_instance.load());
  done->release(done);

  // A thread the host did not start has no instance, nor has the kept
  // thread that ran the routine once the routine is over.
  KernelInstance* foreign = reinterpret_cast<KernelInstance*>(1);
  std::thread([&] { foreign = ks()->current_instance(ks()); }).join();
  EXPECT_EQ(foreign, nullptr);
  // Starts as a non-null marker that is never dereferenced, so a null afterwards can only come
  // from the call; foreign above does the same.
  KernelInstance* kept = reinterpret_cast<KernelInstance*>(1);
  rt::KeptThread([&] { kept = ks()->current_instance(ks()); }).join();
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(host_.threads().live_threads(), threads_before);
}

// A routine that releases its own thread object: it cannot be waited for
// there, so the host waits for it when it ends.
std::atomic<HostThread*> own_thread{nullptr};
// The routine can run before start_thread has returned and its result is stored in own_thread, so
// it spins until the pointer appears; otherwise it would call through null.
void release_own_thread(void*) {
  HostThread* thread;
  while ((thread = own_thread.load()) == nullptr) std::this_thread::yield();
  thread->release(thread);
}

TEST_F(KernelServicesTest, ARoutineMayReleaseItsOwnThread) {
  const size_t threads_before = host_.threads().live_threads();
  HostEvent* done = event();
  ThreadStartRequest request{&release_own_thread, nullptr, done, 0x80000000};
  own_thread = ks()->start_thread(ks(), &request, 0, 0);
  // Only the pointer's value is compared: the routine may have released the object already, so the
  // test neither dereferences it nor releases it again.
  ASSERT_NE(own_thread.load(), nullptr);
  KernelInstance* instance = ks()->current_instance(ks());
  int32_t index = -1;
  EXPECT_EQ(instance->wait(instance, 1, &done, &index, 0, -1), 0);
  EXPECT_EQ(host_.threads().live_threads(), threads_before);
  done->release(done);
}

TEST_F(KernelServicesTest, LocksExcludeEachOther) {
  HostLock* lock = ks()->create_lock(ks());
  // A plain integer, guarded by the lock alone: two threads adding 20000 each reach 40000 only if
  // no increment is lost.
  int64_t counter = 0;
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      lock->acquire(lock);
      ++counter;
      lock->release(lock);
    }
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  lock->destroy(lock);
}

// The optimizer bridge is the runtime's own: it loads, and its entry gives
// a handle its records and operations, as do the ROC, engine and
// post-fitting bridges. Any other name is not present.
TEST_F(KernelServicesTest, TheBuiltInBridgesLoadAndOtherNamesAreNotPresent) {
  run_step([&] {
    // A marker value that shows a failed load leaves the caller's slot untouched.
    void* slot = reinterpret_cast<void*>(0x5a);
    EXPECT_EQ(host_load_module(&slot, "qaxnoned", 3, 1, 0, 1), rt::kStatusModuleNotPresent);
    EXPECT_EQ(slot, reinterpret_cast<void*>(0x5a));
    void* module = nullptr;
    ASSERT_EQ(host_load_module(&module, kOptimizerBridgeName, 3, 1, 0, 1), 0);
    void* entry = nullptr;
    ASSERT_EQ(host_get_module_entry(module, &entry), 0);
    OptimizerHandle handle{};
    int64_t work = 0;
    ASSERT_EQ(reinterpret_cast<BridgeEntryFn>(entry)(&handle, &work), 0);
    ASSERT_NE(handle.operations, nullptr);
    EXPECT_NE(handle.options, nullptr);
    EXPECT_NE(handle.results, nullptr);
    // The clean-up constant is a byte offset into the table of 8-byte slots, so dividing by 8
    // gives the index. Cleaning up also sets the handle's operations to null.
    reinterpret_cast<void (*)(OptimizerHandle*)>(handle.operations->slot[kOptimizerCleanUp / 8])(&handle);
    EXPECT_EQ(handle.operations, nullptr);

    void* roc_module = nullptr;
    ASSERT_EQ(host_load_module(&roc_module, kRocBridgeName, 3, 1, 0, 1), 0);
    ASSERT_EQ(host_get_module_entry(roc_module, &entry), 0);
    RocBridge roc{};
    ASSERT_EQ(reinterpret_cast<BridgeEntryFn>(entry)(&roc, &work), 0);
    ASSERT_NE(roc.operations, nullptr);
    // This clean-up takes a second argument and returns a value, unlike the optimizer's, so the
    // slot is cast to a different signature.
    reinterpret_cast<int64_t (*)(RocBridge*, int64_t)>(roc.operations->slot[kRocCleanUp / 8])(&roc, 0);
    EXPECT_EQ(roc.operations, nullptr);

    void* postfit_module = nullptr;
    ASSERT_EQ(host_load_module(&postfit_module, kPostfitBridgeName, 3, 1, 0, 1), 0);
    ASSERT_EQ(host_get_module_entry(postfit_module, &entry), 0);
    PostfitBridge postfit{};
    ASSERT_EQ(reinterpret_cast<BridgeEntryFn>(entry)(&postfit, &work), 0);
    ASSERT_NE(postfit.operations, nullptr);
    EXPECT_NE(postfit.item_store, nullptr);
    EXPECT_NE(postfit.covariance_types, nullptr);
    reinterpret_cast<int64_t (*)(PostfitBridge*, int64_t)>(postfit.operations->slot[kPostfitCleanUp / 8])(&postfit, 0);
    EXPECT_EQ(postfit.operations, nullptr);

    void* none = nullptr;
    // A value that no load returned is refused with a nonzero status.
    EXPECT_NE(host_get_module_entry(reinterpret_cast<void*>(0x5a), &none), 0);
  });
}

}  // namespace
