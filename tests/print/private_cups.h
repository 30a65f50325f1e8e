#pragma once
// A CUPS server of the test's own: its own ServerRoot in a temp folder and a unix
// socket there, plus a "printer" that is a TCP listener on 127.0.0.1 capturing the bytes
// the socket backend delivers.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// Accepts connections on 127.0.0.1 at a free port; each connection's bytes are kept until it closes.
class ByteListener {
 public:
  ByteListener();
  ByteListener(const ByteListener&) = delete;
  ByteListener& operator=(const ByteListener&) = delete;
  ~ByteListener();

  int port() const { return port_number; }
  // The bytes of the next connection that ends, or none within the time.
  std::optional<std::vector<std::uint8_t>> next_delivery(std::chrono::seconds within);

 private:
  void serve();

  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  int port_number = 0;
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<std::vector<std::uint8_t>> deliveries;
  std::thread server_thread;
};

class PrivateCups {
 public:
  // Empty when the CUPS server programs are not installed.
  static std::string missing_programs();

  PrivateCups();  // starts cupsd and points this process's CUPS clients (CUPS_SERVER) at it
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups();

  bool ready() const { return is_ready; }
  const std::string& failure() const { return failure_text; }
  const std::filesystem::path& folder() const { return server_folder; }
  // Runs a CUPS client program (lpadmin, lpoptions) against this server; its exit status.
  int run(const std::vector<std::string>& argv);

 private:
  std::filesystem::path server_folder;
  pid_t cupsd = -1;
  bool is_ready = false;
  std::string failure_text;
};

}  // namespace velmora::testing
