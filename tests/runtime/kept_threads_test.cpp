// The runtime's kept threads and the task queue on them: work split again
// and again runs on the same few threads instead of new ones, every piece
// runs once, a piece that fails is reported without losing the others, work
// that splits itself again from inside a piece finishes instead of waiting
// for threads that are all busy, a stop drops what no helper has taken,
// tasks that wait on one another each get a thread, and a job nobody joins
// gives its thread back by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "threads/kept_threads.h"
#include "threads/task_queue.h"

namespace {

TEST(KeptThreads, RepeatedSplitsReuseTheSameThreads) {
  constexpr size_t kPieces = 6;
  ASSERT_TRUE(rt::run_pieces(kPieces, [](size_t) {}));
  const size_t kept = rt::KeptThread::kept_count();
  for (int round = 0; round < 50; ++round) {
    std::vector<std::atomic<int>> runs(kPieces);
    ASSERT_TRUE(rt::run_pieces(kPieces, [&](size_t piece) { ++runs[piece]; }));
    for (size_t piece = 0; piece < kPieces; ++piece) ASSERT_EQ(runs[piece].load(), 1) << round << " " << piece;
    rt::TaskQueue workers({.helpers = 4, .most_waiting = 8});
    std::atomic<int> tasks{0};
    for (int t = 0; t < 40; ++t) workers.add([&tasks] { return ++tasks > 0; });
    ASSERT_TRUE(workers.wait());
    ASSERT_EQ(tasks.load(), 40);
  }
  // The workers' four threads at most besides the pieces' own.
  EXPECT_LE(rt::KeptThread::kept_count(), kept + 4);
}

// A job nobody joins gives its thread back by itself once it has run, and
// says so once the thread is idle: jobs started one after another, each
// after the last said so, take no thread more, and joined jobs find the
// threads idle too.
TEST(KeptThreads, UnjoinedJobsGiveTheirThreadsBack) {
  ASSERT_TRUE(rt::run_pieces(4, [](size_t) {}));
  const size_t kept = rt::KeptThread::kept_count();
  std::atomic<int> done{0};
  for (int round = 1; round <= 200; ++round) {
    ASSERT_TRUE(rt::KeptThread::start_unjoined([] {}, [&done] { ++done; }));
    while (done.load() < round) std::this_thread::yield();
    if (round % 20 == 0) {
      ASSERT_TRUE(rt::run_pieces(4, [](size_t) {}));
    }
  }
  EXPECT_EQ(rt::KeptThread::kept_count(), kept);
}

TEST(KeptThreads, PieceOutOfMemoryFailsTheSplitAndTheOthersStillRun) {
  std::vector<std::atomic<int>> runs(5);
  EXPECT_FALSE(rt::run_pieces(5, [&](size_t piece) {
    ++runs[piece];
    if (piece == 2) throw std::bad_alloc();
  }));
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  rt::TaskQueue workers({.helpers = 3});
  workers.add([]() -> bool { throw std::bad_alloc(); });
  workers.add([] { return true; });
  EXPECT_FALSE(workers.wait());
  // The failure is reported once: the next wait sees only what ran since.
  workers.add([] { return true; });
  EXPECT_TRUE(workers.wait());
  workers.add([] { return false; });
  EXPECT_FALSE(workers.wait());
}

// Tasks taken in order run once each, on as many threads as asked at most
// (one: the calling thread alone, in order), and one that runs out of
// memory fails the run without keeping the others from running.
TEST(KeptThreads, TasksTakenInOrderRunOnceEach) {
  for (const int threads : {1, 2, 8}) {
    for (const size_t tasks : {size_t{0}, size_t{1}, size_t{3}, size_t{200}}) {
      std::vector<std::atomic<int>> runs(tasks);
      std::vector<size_t> order;
      std::atomic<int> running{0};
      std::atomic<int> most_running{0};
      ASSERT_TRUE(rt::run_tasks_in_order(tasks, threads, [&](size_t k) {
        const int now = ++running;
        for (int most = most_running.load(); now > most && !most_running.compare_exchange_weak(most, now);) {
        }
        ++runs[k];
        if (threads == 1) order.push_back(k);
        --running;
      }));
      for (size_t k = 0; k < tasks; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " " << k;
      EXPECT_LE(most_running.load(), threads);
      if (threads == 1) {
        for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
      }
    }
  }
  std::vector<std::atomic<int>> runs(20);
  EXPECT_FALSE(rt::run_tasks_in_order(20, 4, [&](size_t k) {
    ++runs[k];
    if (k == 3) throw std::bad_alloc();
  }));
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
}

// Every piece splits again while all its siblings hold their threads: the
// inner pieces get threads of their own (or run on the piece's thread).
TEST(KeptThreads, SplitsInsidePiecesFinish) {
  std::atomic<int> inner{0};
  rt::TaskQueue workers({.helpers = 3});
  for (int t = 0; t < 6; ++t)
    workers.add([&inner] {
      return rt::run_pieces(4, [&inner](size_t) {
        EXPECT_TRUE(rt::run_pieces(3, [&inner](size_t) { ++inner; }));
      });
    });
  ASSERT_TRUE(workers.wait());
  EXPECT_EQ(inner.load(), 6 * 4 * 3);
}

// A job's thread is waited for when its handle ends or is assigned over,
// and a moved handle leaves nothing to wait for.
TEST(KeptThreads, HandlesWaitForTheirJobs) {
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_done{false};
  {
    rt::KeptThread first([&first_done] { first_done = true; });
    rt::KeptThread moved(std::move(first));
    EXPECT_FALSE(first.joinable());
    moved = rt::KeptThread([&second_done] { second_done = true; });
    EXPECT_TRUE(first_done.load());
  }
  EXPECT_TRUE(second_done.load());
}

// A stop drops the tasks not taken yet, from one of the queue's tasks or
// from outside, and the queue takes no task after it; the task in hand
// runs to its end. One helper, or the calling thread when there is none,
// takes the tasks one after another.
TEST(KeptThreads, AStopDropsTheTasksNotTaken) {
  std::atomic<int> ran{0};
  for (const int helpers : {1, 0}) {
    ran = 0;
    rt::TaskQueue queue({.helpers = helpers});
    rt::TaskQueue* const stopped = &queue;
    ASSERT_TRUE(queue.add_numbered(1000, [&ran, stopped](size_t k) {
      ++ran;
      if (k == 10) stopped->stop();
      return true;
    }));
    EXPECT_TRUE(queue.wait());
    EXPECT_EQ(ran.load(), 11) << helpers;
    EXPECT_FALSE(queue.add([] { return true; }));
  }
  ran = 0;
  std::atomic<bool> released{false};
  rt::TaskQueue queue({.helpers = 1});
  ASSERT_TRUE(queue.add_numbered(1000, [&ran, &released](size_t) {
    ++ran;
    while (!released.load()) std::this_thread::yield();
    return true;
  }));
  while (ran.load() == 0) std::this_thread::yield();
  queue.stop();
  released = true;
  EXPECT_TRUE(queue.wait());
  EXPECT_EQ(ran.load(), 1);
  queue.close();
  EXPECT_EQ(queue.helper_count(), 0u);
}

// With a thread for each task, tasks that each wait until all of them have
// started finish; a closed queue refuses further tasks. With no helper at
// all, every task runs inside add(), in the order added.
TEST(KeptThreads, EveryTaskGetsAThreadWhenTheyWaitOnOneAnother) {
  constexpr int kTasks = 12;
  rt::TaskQueue queue({.helper_per_task = true});
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> arrived{0};
    for (int t = 0; t < kTasks; ++t)
      ASSERT_TRUE(queue.add([&arrived] {
        ++arrived;
        while (arrived.load() < kTasks) std::this_thread::yield();
        return true;
      }));
    EXPECT_TRUE(queue.wait());
  }
  EXPECT_GE(queue.helper_count(), static_cast<size_t>(kTasks));
  queue.close();
  EXPECT_TRUE(queue.closed());
  EXPECT_FALSE(queue.add([] { return true; }));

  std::vector<int> order;
  rt::TaskQueue inline_queue({});
  for (int t = 0; t < 5; ++t)
    inline_queue.add([&order, t] {
      order.push_back(t);
      return true;
    });
  EXPECT_TRUE(inline_queue.wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
