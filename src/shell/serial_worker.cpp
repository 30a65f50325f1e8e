#include "shell/serial_worker.h"

namespace velmora {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::size_t SerialWorker::queued() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void SerialWorker::drop_queued() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }
  // Released outside the lock: a dropped job's reply answers as it goes.
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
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
