#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velmora::testing {

PtyPair::PtyPair() {
  termios raw{};
  ::cfmakeraw(&raw);
  char name[128] = {};
  if (::openpty(&master_fd, &slave_fd, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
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
    if (::poll(&entry, 1, 20) != 1 || !(entry.revents & POLLIN)) continue;
    const ssize_t got = ::read(master_fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard lock(mutex);
      received.insert(received.end(), buffer, buffer + got);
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
  arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; });
  return received;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace velmora::testing
