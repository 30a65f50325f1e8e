#pragma once
// The demo back office: routes over the in-memory state, served by cpp-httplib
// on 127.0.0.1 only, with failure injection in front of every /api call.
#include <httplib.h>

#include <atomic>
#include <thread>

#include "backoffice_state.h"
#include "base/result.h"
#include "fault_control.h"

namespace velmora::demo {

class DemoServer {
 public:
  explicit DemoServer(Seed seed);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own; answers the port.
  Result<int> start(int port);
  // Lets held calls go, stops serving and joins the thread. Safe to call twice.
  void stop();

 private:
  void install_routes();

  BackofficeState state_;
  FaultControl faults_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> loop_ended_{false};
};

}  // namespace velmora::demo
