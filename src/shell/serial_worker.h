#pragma once
// One thread that runs its jobs one at a time, in the order they were posted.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

class SerialWorker {
 public:
  SerialWorker();
  // Runs the jobs still queued, then joins: a statement that was accepted is not lost.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);
  // Jobs posted and not yet started.
  std::size_t queued();
  // Lets go of the jobs not started yet without running them; the one running goes on.
  void drop_queued();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the queue exists
};

}  // namespace velmora
