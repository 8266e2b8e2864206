#include "threads/kept_threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rt {
namespace {
// Puts a worker among the idle ones.
void make_idle(KeptThread::Worker* worker);
}  // namespace

// One kept thread and the job handed to it. The job goes from handed over
// (kHanded) to finished (kFinished) on the thread; the join that sees it
// finished makes the thread idle again. A job nobody joins (`unjoined`)
// makes its thread idle itself once it has run, then tells so (`when_idle`).
struct KeptThread::Worker {
  enum class State { kIdle, kHanded, kFinished };

  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> job;
  std::function<void()> when_idle;
  State state = State::kIdle;
  bool unjoined = false;
  bool ending = false;
  std::thread thread;

  // Runs the jobs handed over until the process ends.
  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return state == State::kHanded || ending; });
      if (state != State::kHanded) return;
      std::function<void()> current = std::move(job);
      lock.unlock();
      current();
      // What the job holds is let go before the joiner hears it finished.
      current = nullptr;
      lock.lock();
      if (unjoined) {
        // Idle before it is among the idle ones, so that the next job
        // handed over finds it waiting for one.
        unjoined = false;
        state = State::kIdle;
        std::function<void()> told = std::move(when_idle);
        lock.unlock();
        make_idle(this);
        told();
        told = nullptr;
        lock.lock();
        continue;
      }
      state = State::kFinished;
      changed.notify_all();
    }
  }
};

namespace {

using Worker = KeptThread::Worker;

// Every kept thread of the process, and the idle ones among them.
class ThreadSet {
 public:
  static ThreadSet& shared() {
    static ThreadSet set;
    return set;
  }

  // The threads are joined outside the set's lock: one that ends an
  // unjoined job takes the lock to go back among the idle ones.
  ~ThreadSet() {
    std::vector<Worker*> ending;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const std::unique_ptr<Worker>& worker : workers_) {
        {
          const std::lock_guard<std::mutex> worker_lock(worker->mutex);
          worker->ending = true;
        }
        worker->changed.notify_all();
        ending.push_back(worker.get());
      }
    }
    for (Worker* worker : ending) worker->thread.join();
  }

  Worker* start(std::function<void()> job, std::function<void()> when_idle = nullptr) {
    const bool unjoined = when_idle != nullptr;
    Worker* worker = take_idle();
    if (worker != nullptr) {
      {
        const std::lock_guard<std::mutex> lock(worker->mutex);
        worker->job = std::move(job);
        worker->when_idle = std::move(when_idle);
        worker->unjoined = unjoined;
        worker->state = Worker::State::kHanded;
      }
      worker->changed.notify_all();
      return worker;
    }
    // A new thread starts with its first job already handed over.
    auto fresh = std::make_unique<Worker>();
    fresh->job = std::move(job);
    fresh->when_idle = std::move(when_idle);
    fresh->unjoined = unjoined;
    fresh->state = Worker::State::kHanded;
    const std::lock_guard<std::mutex> lock(mutex_);
    return add(std::move(fresh));
  }

  void give_back(Worker* worker) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(worker);
  }

  size_t count() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
  }

 private:
  ThreadSet() = default;

  // Starts the thread of a new worker and counts it among the set's, under
  // the caller's lock; throws, the worker dropped, when the system refuses.
  Worker* add(std::unique_ptr<Worker> fresh) {
    workers_.reserve(workers_.size() + 1);
    idle_.reserve(workers_.size() + 1);  // give_back never allocates
    fresh->thread = std::thread([w = fresh.get()] { w->serve(); });
    workers_.push_back(std::move(fresh));
    return workers_.back().get();
  }

  // The thread idle the shortest time: its stack and allocator's memory
  // are the likeliest still to be at hand.
  Worker* take_idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return nullptr;
    Worker* worker = idle_.back();
    idle_.pop_back();
    return worker;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
};

void make_idle(KeptThread::Worker* worker) { ThreadSet::shared().give_back(worker); }

}  // namespace

KeptThread::KeptThread(std::function<void()> job) : worker_(ThreadSet::shared().start(std::move(job))) {}

KeptThread::~KeptThread() {
  if (joinable()) join();
}

KeptThread& KeptThread::operator=(KeptThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    worker_ = std::exchange(other.worker_, nullptr);
  }
  return *this;
}

void KeptThread::join() {
  {
    std::unique_lock<std::mutex> lock(worker_->mutex);
    worker_->changed.wait(lock, [this] { return worker_->state == Worker::State::kFinished; });
    worker_->state = Worker::State::kIdle;
  }
  ThreadSet::shared().give_back(std::exchange(worker_, nullptr));
}

bool start_kept_thread(std::vector<KeptThread>& threads, std::function<void()> job) {
  try {
    threads.emplace_back(std::move(job));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool KeptThread::start_unjoined(std::function<void()> job, std::function<void()> when_idle) {
  try {
    ThreadSet::shared().start(std::move(job), std::move(when_idle));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

size_t KeptThread::kept_count() { return ThreadSet::shared().count(); }

}  // namespace rt
