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
  if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFL, ::fcntl(m_slave, F_GETFL) | O_NONBLOCK);
  m_port = name;
}

PtyPair::~PtyPair() {
  ::close(m_slave);
  ::close(m_master);
}

void PtyPair::terminal_writes(const std::vector<std::uint8_t>& data) {
  if (::write(m_master, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("terminal side write failed");
  }
  pollfd entry{m_slave, POLLIN, 0};
  if (::poll(&entry, 1, 5000) != 1) throw std::runtime_error("bytes never reached the port side");
  // The pty hands bytes over in chunks; wait until all of them are there.
  for (int rounds = 0; port_input_pending() < static_cast<int>(data.size()) && rounds < 5000; ++rounds) {
    ::poll(nullptr, 0, 1);
  }
}

int PtyPair::port_input_pending() const {
  int pending = 0;
  ::ioctl(m_slave, FIONREAD, &pending);
  return pending;
}

Responder::Responder(int master, Answer answer) : m_master(master), m_answer(std::move(answer)) {
  m_thread = std::thread([this] { run(); });
}

Responder::~Responder() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_thread.join();
}

void Responder::run() {
  std::uint8_t buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) return;
    }
    pollfd entry{m_master, POLLIN, 0};
    if (::poll(&entry, 1, 20) != 1 || !(entry.revents & POLLIN)) continue;
    const ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard lock(m_mutex);
      m_received.insert(m_received.end(), buffer, buffer + got);
      if (!m_answered && m_answer) {
        reply = m_answer(m_received);
        m_answered = !reply.empty();
      }
    }
    m_arrived.notify_all();
    if (!reply.empty()) (void)::write(m_master, reply.data(), reply.size());
  }
}

std::vector<std::uint8_t> Responder::wait_for_bytes(std::size_t count) {
  std::unique_lock lock(m_mutex);
  m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= count; });
  return m_received;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace velmora::testing
