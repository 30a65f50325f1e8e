#pragma once
// A pseudo-terminal pair standing in for a serial port, and a terminal that answers on its far side.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// The port side is the slave (opened by name, as the commands do); the terminal side is the master.
// One slave descriptor stays open for the pair's life so the master never sees a hang-up between opens.
class PtyPair {
 public:
  PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair();

  const std::string& port() const { return port_name; }
  int master() const { return master_fd; }
  int slave() const { return slave_fd; }

  // Writes from the terminal side and waits until the port side can read it.
  void terminal_writes(const std::vector<std::uint8_t>& bytes);
  // Bytes waiting on the port side (shared by every descriptor of the slave).
  int port_input_pending() const;

 private:
  int master_fd = -1;
  int slave_fd = -1;
  std::string port_name;
};

// Reads what the port sends; once `answer` gives bytes for what has arrived so far, writes them back once.
class Responder {
 public:
  using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& received)>;
  Responder(int master, Answer answer);
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Waits (generously) until at least `count` bytes have arrived; answers what has.
  std::vector<std::uint8_t> wait_for_bytes(std::size_t count);

 private:
  void run();

  int master_fd;
  Answer answer;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint8_t> received;
  bool answered = false;
  bool stop = false;
  std::thread reader;
};

std::vector<std::uint8_t> bytes(const std::string& text);

}  // namespace velmora::testing
