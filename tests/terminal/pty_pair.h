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

  const std::string& port() const { return m_port; }
  int master() const { return m_master; }
  int slave() const { return m_slave; }

  // Writes from the terminal side and waits until the port side can read it.
  void terminal_writes(const std::vector<std::uint8_t>& bytes);
  // Bytes waiting on the port side (shared by every descriptor of the slave).
  int port_input_pending() const;

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_port;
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

  int m_master;
  Answer m_answer;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<std::uint8_t> m_received;
  bool m_answered = false;
  bool m_stop = false;
  std::thread m_thread;
};

std::vector<std::uint8_t> bytes(const std::string& text);

}  // namespace velmora::testing
