/*
 * Jobs posted from any thread wait in a deque under a mutex. The first post after the queue was
 * empty sets waiting_ and wakes the context. A custom GSource reports itself ready while waiting_
 * is set, and its dispatch calls run_queued on the context's thread, which takes the whole deque
 * at once and runs it in posting order. The source is attached at high priority, so in a turn
 * where it is ready it dispatches before default and idle sources.
 */
#include "shell/main_loop_queue.h"

namespace velmora {
namespace {

struct QueueSource {
  GSource base;
  MainLoopQueue* queue;
};

}  // namespace

// Ready exactly while jobs wait; never a file descriptor or a time-out to poll.
gboolean MainLoopQueue::prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  // A timeout of -1 lets the poll block with no deadline; the wakeup from post makes the context
  // ask again.
  return reinterpret_cast<QueueSource*>(source)->queue->waiting_.load();
}

gboolean MainLoopQueue::check(GSource* source) {
  return reinterpret_cast<QueueSource*>(source)->queue->waiting_.load();
}

gboolean MainLoopQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->queue->run_queued();
  return G_SOURCE_CONTINUE;
}

MainLoopQueue::MainLoopQueue(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {
  static GSourceFuncs funcs = {
      &MainLoopQueue::prepare, &MainLoopQueue::check, &MainLoopQueue::dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->queue = this;
  g_source_set_priority(source_, G_PRIORITY_HIGH);
  g_source_set_static_name(source_, "velmora answers");
  g_source_attach(source_, context_);
}

MainLoopQueue::~MainLoopQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_context_unref(context_);
}

void MainLoopQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // For example, three posts before the loop turns give one wakeup, and all three jobs run in a
    // single dispatch.
    if (waiting_.exchange(true)) return;  // the loop is already woken for the jobs before it
  }
  g_main_context_wakeup(context_);
}

void MainLoopQueue::run_queued() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    if (!waiting_.exchange(false)) return;
    jobs.swap(jobs_);
  }
  // Jobs run outside the mutex, so a job may post again; that sets waiting_ anew, and its job runs
  // in a later dispatch rather than this one.
  for (auto& job : jobs) job();
}

}  // namespace velmora
