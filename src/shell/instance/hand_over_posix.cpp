#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "shell/instance/hand_over.h"
#include "shell/instance/hand_over_line.h"

namespace velmora {
namespace {

constexpr const char* kSocketFile = "instance.sock";

std::string reason() { return std::strerror(errno); }

// The address of the socket file in a folder. A path too long for an address
// is reached through a descriptor of the folder instead.
class SocketPath {
 public:
  static Result<SocketPath> in(const std::filesystem::path& folder) {
    SocketPath socket_path;
    socket_path.shown = (folder / kSocketFile).string();
    std::string path = socket_path.shown;
    if (path.size() >= sizeof(socket_path.address.sun_path)) {
      socket_path.folder = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!socket_path.folder) return fail("unable to open the folder " + folder.string() + ": " + reason());
      path = "/proc/self/fd/" + std::to_string(socket_path.folder.get()) + "/" + kSocketFile;
    }
    socket_path.address.sun_family = AF_UNIX;
    std::memcpy(socket_path.address.sun_path, path.c_str(), path.size() + 1);
    socket_path.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return socket_path;
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
  socklen_t length() const { return size; }
  const char* path() const { return address.sun_path; }
  const std::string& name() const { return shown; }

 private:
  UniqueFd folder;
  sockaddr_un address{};
  socklen_t size = 0;
  std::string shown;
};

// The id a launcher gives the program it starts, so that the desktop lets
// the window it asked for come to the front.
std::string launcher_startup_id() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && hand_over::valid_startup_id(value)) return value;
  }
  return {};
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Each connection is read on its own as its bytes arrive, so none holds up
// another; one that has not sent its whole request in time is closed, and
// past the most kept the oldest gives way to the newest, so that idle
// connections never stand between a later start and its answer.
class UnixListener final : public HandOverListener {
 public:
  UnixListener(UniqueFd socket, SocketPath path) : socket(std::move(socket)), path(std::move(path)) {}

  ~UnixListener() override {
    if (source) g_source_remove(source);
    connections.clear();
    socket = UniqueFd();
    // Ours alone to remove: we still hold the folder's lock.
    ::unlink(path.path());
  }

  void serve(Present callback) override {
    present = std::move(callback);
    if (!source) source = g_unix_fd_add(socket.get(), G_IO_IN, on_incoming, this);
  }

 private:
  struct Connection {
    UnixListener* owner = nullptr;
    UniqueFd fd;
    hand_over::RequestReader request;
    guint source = 0;
    guint timer = 0;
    ~Connection() {
      if (source) g_source_remove(source);
      if (timer) g_source_remove(timer);
    }
  };

  static gboolean on_incoming(int fd, GIOCondition, gpointer data) {
    auto* self = static_cast<UnixListener*>(data);
    for (;;) {
      UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!client) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      if (!same_user(client.get())) continue;
      auto connection = std::make_unique<Connection>();
      connection->owner = self;
      connection->fd = std::move(client);
      // A start sends its request as soon as it connects: most are answered here, at once.
      if (read_request(*connection)) continue;
      if (self->connections.size() >= hand_over::most_pending) self->connections.erase(self->connections.begin());
      connection->source = g_unix_fd_add(connection->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         on_readable, connection.get());
      connection->timer =
          g_timeout_add(static_cast<guint>(hand_over::request_within.count()), on_too_slow, connection.get());
      self->connections.push_back(std::move(connection));
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(int, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    if (!read_request(*connection)) return G_SOURCE_CONTINUE;
    // The source ends with this return.
    connection->source = 0;
    connection->owner->drop(connection);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_too_slow(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->timer = 0;
    connection->owner->drop(connection);
    return G_SOURCE_REMOVE;
  }

  // Reads what has arrived; true once done with the connection: answered,
  // closed or garbled.
  static bool read_request(Connection& connection) {
    char chunk[256];
    const ssize_t got = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (got <= 0) return true;
    switch (connection.request.add(std::string_view(chunk, static_cast<std::size_t>(got)))) {
      case hand_over::RequestReader::State::Incomplete:
        return false;
      case hand_over::RequestReader::State::Complete:
        connection.owner->answer(connection);
        return true;
      case hand_over::RequestReader::State::Garbled:
        break;
    }
    return true;
  }

  void answer(const Connection& connection) {
    if (!present) return;
    if (present(connection.request.startup_id()) == Presentation::Shown)
      ::send(connection.fd.get(), hand_over::shown.data(), hand_over::shown.size(), MSG_NOSIGNAL);
  }

  void drop(const Connection* connection) {
    std::erase_if(connections, [connection](const auto& kept) { return kept.get() == connection; });
  }

  UniqueFd socket;
  SocketPath path;
  Present present;
  guint source = 0;
  // Oldest first.
  std::vector<std::unique_ptr<Connection>> connections;
};

}  // namespace

Result<std::unique_ptr<HandOverListener>> HandOverListener::open(const std::filesystem::path& folder) {
  auto path = SocketPath::in(folder);
  if (!path) return fail(path.error());
  // A socket left by an earlier owner answers nobody; only the lock's holder gets here.
  if (::unlink(path->path()) != 0 && errno != ENOENT)
    return fail("unable to replace " + path->name() + ": " + reason());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return fail("unable to make a socket: " + reason());
  if (::bind(socket.get(), path->get(), path->length()) != 0)
    return fail("unable to listen at " + path->name() + ": " + reason());
  if (::listen(socket.get(), SOMAXCONN) != 0) return fail("unable to listen at " + path->name() + ": " + reason());
  return std::unique_ptr<HandOverListener>(std::make_unique<UnixListener>(std::move(socket), std::move(path.value())));
}

HandOverAnswer ask_owner_to_present(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  auto path = SocketPath::in(folder);
  if (!path) return HandOverAnswer::NotListening;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return HandOverAnswer::NotListening;
  // Refused, missing, or a full queue: nobody takes the request now.
  if (::connect(socket.get(), path->get(), path->length()) != 0) return HandOverAnswer::NotListening;
  const std::string request = hand_over::request_line(launcher_startup_id());
  if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return HandOverAnswer::NotListening;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  hand_over::AnswerReader answer;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return HandOverAnswer::Queued;
    pollfd ready{socket.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return HandOverAnswer::Queued;
    char chunk[64];
    const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Closed unanswered: the owner is ending.
    if (got <= 0) return HandOverAnswer::NotListening;
    if (auto answered = answer.add(std::string_view(chunk, static_cast<std::size_t>(got)))) return *answered;
  }
}

}  // namespace velmora
