#pragma once
// Hands work from any thread to the thread that runs a GLib main context, in
// the order it was handed over, ahead of that loop's idle and redraw work: an
// answer made on a worker reaches the page in the loop's next turn instead of
// waiting behind everything else that loop has to do.
#include <glib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace velmora {

class MainLoopQueue {
 public:
  // `context` null: the default main context.
  explicit MainLoopQueue(GMainContext* context = nullptr);
  // Jobs still queued are dropped without running. Nothing may post once it is gone.
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Any thread; wakes the context. Jobs run one after the other on its thread.
  void post(std::function<void()> job);
  // On the context's own thread: runs every job queued so far, now.
  void run_queued();

 private:
  static gboolean prepare(GSource* source, gint* timeout);
  static gboolean check(GSource* source);
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<bool> waiting_ = false;  // jobs are queued; set and cleared under the mutex
  GMainContext* context_;
  GSource* source_ = nullptr;
};

}  // namespace velmora
