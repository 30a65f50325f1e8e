#pragma once
// A print server that stops answering: on its own unix socket it passes the first `answered` requests
// of each connection through to a real CUPS server, then holds that connection: it reads nothing more
// from it and never answers. With no request answered it is a listener that accepts and stays silent.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace velmora::testing {

class StallingCups {
 public:
  // `upstream`: the real server's socket; not used when `answered` is 0.
  StallingCups(int answered, std::filesystem::path upstream = {});
  StallingCups(const StallingCups&) = delete;
  StallingCups& operator=(const StallingCups&) = delete;
  ~StallingCups();

  const std::filesystem::path& socket() const { return socket_path; }
  // Whether a request has been held.
  bool stalled() const { return held.load(); }

 private:
  void serve();

  int answered;
  std::filesystem::path upstream;
  std::filesystem::path folder;
  std::filesystem::path socket_path;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::atomic<bool> held = false;
  std::thread server_thread;
};

// Points this thread's CUPS calls at `socket` for its life, then back at CUPS_SERVER.
class CupsServerFor {
 public:
  explicit CupsServerFor(const std::filesystem::path& socket);
  CupsServerFor(const CupsServerFor&) = delete;
  CupsServerFor& operator=(const CupsServerFor&) = delete;
  ~CupsServerFor();
};

}  // namespace velmora::testing
