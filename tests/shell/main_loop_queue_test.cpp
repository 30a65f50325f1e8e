/*
 * Checks MainLoopQueue, which runs posted jobs on the thread that iterates a given GLib main
 * context. Jobs posted from several threads must all run on that thread, each poster's in the
 * order it posted them. Queued jobs must run ahead of an idle source on the same turn. run_queued
 * lets the loop's own thread run what is queued at once.
 */
#include "shell/main_loop_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// A context of the test's own, run on this thread.
struct Loop {
  GMainContext* context = g_main_context_new();
  ~Loop() { g_main_context_unref(context); }
};

TEST(MainLoopQueue, JobsFromManyThreadsRunOnTheLoopEachThreadsInItsOrder) {
  Loop loop;
  MainLoopQueue queue(loop.context);
  // 4 threads of 2000 jobs make 8000 jobs in all; each thread numbers its own 0 to 1999.
  constexpr int kThreads = 4, kJobs = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done = 0;
  const auto loop_thread = std::this_thread::get_id();
  std::atomic<bool> elsewhere = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        queue.post([&, t, i] {
          // Only records a job run on another thread; asserting from there would not report
          // through the test's own thread.
          if (std::this_thread::get_id() != loop_thread) elsewhere = true;
          seen[t].push_back(i);
          ++done;
        });
      }
    });
  }
  // Blocking turns: only the posts wake the loop.
  const gint64 give_up = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (done < kThreads * kJobs && g_get_monotonic_time() < give_up) g_main_context_iteration(loop.context, TRUE);
  // The give-up time bounds the wait at 20 seconds, so a lost wake-up fails the count check below
  // instead of hanging.
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(done, kThreads * kJobs);
  EXPECT_FALSE(elsewhere);
  for (const auto& jobs : seen) {
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(kJobs));
    // Each thread's jobs must appear as 0, 1, 2 … in its own slot. Order across threads is not
    // checked.
    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(jobs[i], i);
  }
}

// Returns G_SOURCE_CONTINUE, so the idle source stays attached and fires on each turn with nothing
// else ready.
gboolean note_idle(gpointer data) {
  static_cast<std::vector<std::string>*>(data)->push_back("idle");
  return G_SOURCE_CONTINUE;
}

TEST(MainLoopQueue, JobsGoAheadOfIdleWorkAndCanBeRunAtOnce) {
  Loop loop;
  MainLoopQueue queue(loop.context);
  std::vector<std::string> order;
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, note_idle, &order, nullptr);
  g_source_attach(idle, loop.context);

  // One job is posted from another thread and one from the loop's own thread, both before the
  // turn.
  std::thread([&] { queue.post([&] { order.push_back("job 1"); }); }).join();
  queue.post([&] { order.push_back("job 2"); });
  // One non-blocking turn runs both jobs and not the idle callback: the queue's work outranks the
  // idle source.
  g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(order, (std::vector<std::string>{"job 1", "job 2"}));
  // With the queue empty, the next turn runs the idle.
  g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(order.back(), "idle");

  // Run at once by the loop's own thread: nothing is left for the next turn.
  order.clear();
  queue.post([&] { order.push_back("job 3"); });
  queue.run_queued();
  EXPECT_EQ(order, (std::vector<std::string>{"job 3"}));
  g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(order, (std::vector<std::string>{"job 3", "idle"}));

  // The callback points at order without owning it, so the source is destroyed before order goes
  // out of scope.
  g_source_destroy(idle);
  g_source_unref(idle);
}

}  // namespace
}  // namespace velmora
