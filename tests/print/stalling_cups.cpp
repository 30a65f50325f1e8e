/*
 * Implements StallingCups, a unix-socket relay that one background thread runs, together with the
 * per-thread CUPS server switch CupsServerFor. The constructor makes a private temp folder, binds
 * and listens there, and opens a stop pipe before it starts the thread, because serve() polls all
 * of these. serve() forwards bytes both ways between each accepted client and its own upstream
 * connection. When a client's request count passes `answered`, it stops reading that client and
 * sets the atomic `held`, which the test thread reads through stalled(). The destructor wakes the
 * thread through the pipe, joins it, and only then closes the descriptors and removes the folder.
 */
#include "stalling_cups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace velmora::testing {
namespace {

// The zeroed struct plus copying at most size-1 bytes keeps sun_path NUL-terminated.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Returns -1 when connect fails; serve() then polls only that connection's client side.
int connect_to(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops over partial sends and stops quietly on an error or a zero send; MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the test process.
void send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// State of one accepted client; a stalled connection stays open but is never polled again, so its
// client gets neither a reply nor a close until serve() exits.
struct Connection {
  int client = -1;
  int upstream = -1;
  int requests = 0;
  bool stalled = false;
  bool closed = false;
};

}  // namespace

// Aborts on any setup failure, since no test can go on without the socket; the thread is started
// last because serve() uses every descriptor made here.
StallingCups::StallingCups(int answered, std::filesystem::path upstream)
    : answered(answered), upstream(std::move(upstream)) {
  char pattern[] = "/tmp/velmora-stalling-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  folder = pattern;
  socket_path = folder / "cups.sock";
  listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(socket_path);
  if (bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd, 16) != 0)
    std::abort();
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) std::abort();
  server_thread = std::thread([this] { serve(); });
}

// The byte on the stop pipe wakes poll(); joining before closing means the thread never touches a
// closed descriptor.
StallingCups::~StallingCups() {
  (void)!write(stop_pipe[1], "x", 1);
  server_thread.join();
  close(listen_fd);
  close(stop_pipe[0]);
  close(stop_pipe[1]);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The poll set is rebuilt on every pass because connections are added and stop being polled; slot
// 0 is the stop pipe, slot 1 the listener, and owners[n-2] maps each later slot to its connection
// and side.
void StallingCups::serve() {
  constexpr std::string_view request_start = "POST /";
  std::vector<Connection> connections;
  while (true) {
    std::vector<pollfd> fds = {{stop_pipe[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
    std::vector<std::pair<std::size_t, bool>> owners;  // connection, whether the client's side
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const Connection& c = connections[i];
      if (c.stalled || c.closed) continue;
      fds.push_back({c.client, POLLIN, 0});
      owners.emplace_back(i, true);
      if (c.upstream >= 0) {
        fds.push_back({c.upstream, POLLIN, 0});
        owners.emplace_back(i, false);
      }
    }
    // A failed poll, for example one interrupted by a signal, is simply retried.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    // Stop is checked first, so data that is ready in the same pass is left unread.
    if (fds[0].revents) break;
    if (fds[1].revents) {
      Connection c;
      c.client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (answered > 0) c.upstream = connect_to(upstream);
      // With nothing to answer, the connection is held from accept, so stalled() turns true as
      // soon as any client connects.
      if (answered == 0) c.stalled = held = true;  // silent from the first byte
      connections.push_back(c);
    }
    for (std::size_t n = 2; n < fds.size(); ++n) {
      if (!fds[n].revents) continue;
      auto& [index, from_client] = owners[n - 2];
      Connection& c = connections[index];
      // A read earlier in this same pass may have stalled or closed the connection; its other side
      // is then skipped.
      if (c.stalled || c.closed) continue;
      char buffer[65536];
      const ssize_t got = read(fds[n].fd, buffer, sizeof buffer);
      // End of file or an error on either side marks the whole connection closed; its descriptors
      // stay open until serve() exits.
      if (got <= 0) {
        c.closed = true;
        continue;
      }
      std::string_view bytes(buffer, static_cast<std::size_t>(got));
      // Replies from upstream go to the client unchanged and are never counted.
      if (!from_client) {
        send_all(c.client, bytes.data(), bytes.size());
        continue;
      }
      // Requests begin a write of their own: count those that start in this read.
      std::size_t pass = bytes.size();
      // Each "POST /" found in this read counts as one request. With answered=1, a read holding
      // requests at offsets 0 and 300 passes the first, then stops at 300, so only bytes 0..299
      // reach upstream and the connection is held.
      for (std::size_t at = bytes.find(request_start); at != std::string_view::npos;
           at = bytes.find(request_start, at + 1)) {
        if (++c.requests > answered) {
          pass = at;
          c.stalled = held = true;
          break;
        }
      }
      // Sends only the bytes before the first unanswered request, or the whole read if none was
      // found.
      send_all(c.upstream, bytes.data(), pass);
    }
  }
  // All connections are closed here, held and ended ones alike, so held clients see their close
  // only when the object is destroyed.
  for (const Connection& c : connections) {
    close(c.client);
    if (c.upstream >= 0) close(c.upstream);
  }
}

// CUPS treats a server name that starts with '/' as a domain socket path; passing nullptr in the
// destructor restores the default lookup.
CupsServerFor::CupsServerFor(const std::filesystem::path& socket) { cupsSetServer(socket.c_str()); }

CupsServerFor::~CupsServerFor() { cupsSetServer(nullptr); }

}  // namespace velmora::testing
