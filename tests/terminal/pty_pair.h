#pragma once
// A pseudo-terminal pair standing in for a serial port, and a terminal that answers on its far side.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// How the pair's line starts: raw, or cooked with echo as the kernel sets up a new terminal for a shell.
enum class PtyLine { raw, cooked };

// The port side is the slave (opened by name, as the commands do); the terminal side is the master.
// One slave descriptor stays open for the pair's life so the master never sees a hang-up between opens.
class PtyPair {
 public:
  explicit PtyPair(PtyLine line = PtyLine::raw);
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair();

  const std::string& port() const { return port_name; }
  int master() const { return master_fd; }
  int slave() const { return slave_fd; }

  // Writes from the terminal side and waits until the port side can read it.
  void terminal_writes(const std::vector<std::uint8_t>& bytes);
  // Bytes waiting on the port side (shared by every descriptor of the slave); on a cooked line, those
  // of whole lines.
  int port_input_pending() const;
  // What reaches the terminal side until it has stayed silent for `quiet`.
  std::vector<std::uint8_t> terminal_reads(std::chrono::milliseconds quiet);

 private:
  int master_fd = -1;
  int slave_fd = -1;
  std::string port_name;
};

// A cooked pseudo-terminal that a child process has made the controlling terminal of a session of its
// own, as a login shell has its /dev/pts/N. The child never reads or writes the terminal: it only runs
// `in_session` when asked (code that then has this terminal as its own; it is given the terminal's
// name), and ends the session when told.
class SessionTerminal {
 public:
  using InSession = std::function<std::string(const std::string& port)>;
  explicit SessionTerminal(InSession in_session = {});
  SessionTerminal(const SessionTerminal&) = delete;
  SessionTerminal& operator=(const SessionTerminal&) = delete;
  ~SessionTerminal();

  PtyPair& pty() { return pair; }
  // Runs `in_session` in the session's leader; answers its text.
  std::string run_in_session();
  // The leader exits, and with it the session: the terminal is no one's again.
  void end();

 private:
  PtyPair pair{PtyLine::cooked};
  InSession in_session;
  int child = -1;
  int to_child = -1;  // a byte asks for `in_session`; closing it ends the session
  int from_child = -1;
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
