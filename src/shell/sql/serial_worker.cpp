#include "shell/sql/serial_worker.h"

namespace velmora {

SerialWorker::SerialWorker() : m_thread([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

std::size_t SerialWorker::queued() {
  std::lock_guard lock(m_mutex);
  return m_jobs.size();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // A job answers its own call; one that throws drops its reply, which then
    // rejects on its own, and the thread goes on with the next.
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace velmora
