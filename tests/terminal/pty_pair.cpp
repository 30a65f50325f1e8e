/*
 * Test fixtures on Linux pseudo-terminals. PtyPair opens a pair whose slave name serves as the
 * port under test and whose master plays the terminal. SessionTerminal forks a child that makes a
 * cooked pair its controlling terminal and, over two pipes, runs a callback there on request.
 * Responder reads the master on its own thread, records every byte, and writes one reply once its
 * answer function gives bytes.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace velmora::testing {

PtyPair::PtyPair(PtyLine line) {
  termios raw{};
  ::cfmakeraw(&raw);
  char name[128] = {};
  // Only a raw line gets the cfmakeraw settings; nullptr leaves the kernel's defaults for a new
  // terminal.
  if (::openpty(&master_fd, &slave_fd, name, line == PtyLine::raw ? &raw : nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_fd, F_SETFL, ::fcntl(slave_fd, F_GETFL) | O_NONBLOCK);
  port_name = name;
}

PtyPair::~PtyPair() {
  ::close(slave_fd);
  ::close(master_fd);
}

void PtyPair::terminal_writes(const std::vector<std::uint8_t>& data) {
  if (::write(master_fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("terminal side write failed");
  }
  pollfd entry{slave_fd, POLLIN, 0};
  if (::poll(&entry, 1, 5000) != 1) throw std::runtime_error("bytes never reached the port side");
  // The pty hands bytes over in chunks; wait until all of them are there.
  for (int rounds = 0; port_input_pending() < static_cast<int>(data.size()) && rounds < 5000; ++rounds) {
    ::poll(nullptr, 0, 1);
  }
}

int PtyPair::port_input_pending() const {
  int pending = 0;
  ::ioctl(slave_fd, FIONREAD, &pending);
  return pending;
}

std::vector<std::uint8_t> PtyPair::terminal_reads(std::chrono::milliseconds quiet) {
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[4096];
  for (;;) {
    pollfd entry{master_fd, POLLIN, 0};
    // Returns what it has once `quiet` passes with nothing readable.
    if (::poll(&entry, 1, static_cast<int>(quiet.count())) != 1 || !(entry.revents & POLLIN)) return got;
    const ssize_t count = ::read(master_fd, buffer, sizeof buffer);
    if (count <= 0) return got;
    got.insert(got.end(), buffer, buffer + count);
  }
}

SessionTerminal::SessionTerminal(InSession in_session) : in_session(std::move(in_session)) {
  int ask[2];
  int answer[2];
  if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ask[1]);
    ::close(answer[0]);
    // setsid makes the child a session leader and TIOCSCTTY takes the slave as its controlling
    // terminal; R or E tells the parent which.
    const char ready = ::setsid() >= 0 && ::ioctl(pair.slave(), TIOCSCTTY, 0) == 0 ? 'R' : 'E';
    if (::write(answer[1], &ready, 1) != 1 || ready != 'R') ::_exit(1);
    char request = 0;
    // Each request byte runs the callback and sends its text with the NUL; when the parent closes
    // its end, read gives 0 and the child exits, ending the session.
    while (::read(ask[0], &request, 1) == 1) {
      const std::string text = this->in_session ? this->in_session(pair.port()) : std::string();
      (void)!::write(answer[1], text.c_str(), text.size() + 1);  // the NUL ends it
    }
    ::_exit(0);
  }
  ::close(ask[0]);
  ::close(answer[1]);
  to_child = ask[1];
  from_child = answer[0];
  char ready = 0;
  // The constructor throws here, so the destructor will not run; end() reaps the child first.
  if (::read(from_child, &ready, 1) != 1 || ready != 'R') {
    end();
    throw std::runtime_error("the child could not make the terminal its own");
  }
}

SessionTerminal::~SessionTerminal() { end(); }

std::string SessionTerminal::run_in_session() {
  const char request = 'X';
  if (::write(to_child, &request, 1) != 1) throw std::runtime_error("the session is gone");
  std::string text;
  char c = 0;
  while (::read(from_child, &c, 1) == 1 && c != '\0') text += c;
  return text;
}

void SessionTerminal::end() {
  // child is -1 once ended, so the destructor after an explicit end() does nothing more.
  if (child < 0) return;
  ::close(to_child);
  ::close(from_child);
  ::waitpid(child, nullptr, 0);
  child = -1;
}

Responder::Responder(int master, Answer answer) : master_fd(master), answer(std::move(answer)) {
  reader = std::thread([this] { run(); });
}

Responder::~Responder() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  reader.join();
}

void Responder::run() {
  std::uint8_t buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stop) return;
    }
    pollfd entry{master_fd, POLLIN, 0};
    // The 20 ms poll bounds how long the destructor's join waits after stop is set.
    if (::poll(&entry, 1, 20) != 1 || !(entry.revents & POLLIN)) continue;
    const ssize_t got = ::read(master_fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard lock(mutex);
      received.insert(received.end(), buffer, buffer + got);
      // The answer sees every byte so far; once it gives a non-empty reply, later bytes are only
      // recorded.
      if (!answered && answer) {
        reply = answer(received);
        answered = !reply.empty();
      }
    }
    arrived.notify_all();
    if (!reply.empty()) (void)::write(master_fd, reply.data(), reply.size());
  }
}

std::vector<std::uint8_t> Responder::wait_for_bytes(std::size_t count) {
  std::unique_lock lock(mutex);
  // Gives up after 10 s and returns whatever arrived, even if fewer than `count` bytes.
  arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; });
  return received;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace velmora::testing
