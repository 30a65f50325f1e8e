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
  return reinterpret_cast<QueueSource*>(source)->queue->m_waiting.load();
}

gboolean MainLoopQueue::check(GSource* source) {
  return reinterpret_cast<QueueSource*>(source)->queue->m_waiting.load();
}

gboolean MainLoopQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->queue->run_queued();
  return G_SOURCE_CONTINUE;
}

MainLoopQueue::MainLoopQueue(GMainContext* context)
    : m_context(g_main_context_ref(context ? context : g_main_context_default())) {
  static GSourceFuncs funcs = {
      &MainLoopQueue::prepare, &MainLoopQueue::check, &MainLoopQueue::dispatch, nullptr, nullptr, nullptr};
  m_source = g_source_new(&funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(m_source)->queue = this;
  g_source_set_priority(m_source, G_PRIORITY_HIGH);
  g_source_set_static_name(m_source, "velmora answers");
  g_source_attach(m_source, m_context);
}

MainLoopQueue::~MainLoopQueue() {
  g_source_destroy(m_source);
  g_source_unref(m_source);
  g_main_context_unref(m_context);
}

void MainLoopQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_waiting.exchange(true)) return;  // the loop is already woken for the jobs before it
  }
  g_main_context_wakeup(m_context);
}

void MainLoopQueue::run_queued() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(m_mutex);
    if (!m_waiting.exchange(false)) return;
    jobs.swap(m_jobs);
  }
  for (auto& job : jobs) job();
}

}  // namespace velmora
