#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "shell/instance/hand_over.h"

namespace velmora {
namespace {

constexpr const char* kSocketFile = "instance.sock";
constexpr const char* kRequest = "present";
constexpr const char* kShown = "shown\n";
constexpr std::size_t kLongestLine = 512;
constexpr std::size_t kLongestStartupId = 256;
constexpr int kQueue = 16;
constexpr std::size_t kMostConnections = 16;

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

bool valid_startup_id(std::string_view id) {
  return !id.empty() && id.size() <= kLongestStartupId &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The startup id of a request line, empty when it carries none; nothing when
// the line is not a request.
std::optional<std::string> startup_id_of(std::string_view line) {
  const std::string_view request = kRequest;
  if (!line.starts_with(request)) return std::nullopt;
  line.remove_prefix(request.size());
  if (line.empty()) return std::string();
  if (line.front() != ' ') return std::nullopt;
  line.remove_prefix(1);
  return valid_startup_id(line) ? std::string(line) : std::string();
}

// The id a launcher gives the program it starts, so that the desktop lets
// the window it asked for come to the front.
std::string launcher_startup_id() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && valid_startup_id(value)) return value;
  }
  return {};
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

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
    std::string received;
    guint source = 0;
    ~Connection() {
      if (source) g_source_remove(source);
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
      if (!same_user(client.get()) || self->connections.size() >= kMostConnections) continue;
      auto connection = std::make_unique<Connection>();
      connection->owner = self;
      connection->fd = std::move(client);
      connection->source = g_unix_fd_add(connection->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         on_readable, connection.get());
      self->connections.push_back(std::move(connection));
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(int fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    char chunk[256];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (got > 0) {
      connection->received.append(chunk, static_cast<std::size_t>(got));
      const auto end = connection->received.find('\n');
      if (end == std::string::npos && connection->received.size() <= kLongestLine) return G_SOURCE_CONTINUE;
      if (end != std::string::npos) connection->owner->answer(*connection, connection->received.substr(0, end));
    }
    // Answered, closed or garbled: done with it. The source ends with this return.
    connection->source = 0;
    connection->owner->drop(connection);
    return G_SOURCE_REMOVE;
  }

  void answer(const Connection& connection, std::string_view line) {
    auto startup_id = startup_id_of(line);
    if (!startup_id || !present) return;
    if (present(*startup_id) == Presentation::Shown)
      ::send(connection.fd.get(), kShown, std::strlen(kShown), MSG_NOSIGNAL);
  }

  void drop(const Connection* connection) {
    std::erase_if(connections, [connection](const auto& kept) { return kept.get() == connection; });
  }

  UniqueFd socket;
  SocketPath path;
  Present present;
  guint source = 0;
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
  if (::listen(socket.get(), kQueue) != 0) return fail("unable to listen at " + path->name() + ": " + reason());
  return std::unique_ptr<HandOverListener>(std::make_unique<UnixListener>(std::move(socket), std::move(path.value())));
}

HandOverAnswer ask_owner_to_present(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  auto path = SocketPath::in(folder);
  if (!path) return HandOverAnswer::NotListening;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return HandOverAnswer::NotListening;
  // Refused, missing, or a full queue: nobody takes the request now.
  if (::connect(socket.get(), path->get(), path->length()) != 0) return HandOverAnswer::NotListening;
  const std::string id = launcher_startup_id();
  const std::string request = std::string(kRequest) + (id.empty() ? "" : " " + id) + "\n";
  if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return HandOverAnswer::NotListening;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string answer;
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
    answer.append(chunk, static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos)
      return answer.starts_with(kShown) ? HandOverAnswer::Shown : HandOverAnswer::NotListening;
    if (answer.size() > kLongestLine) return HandOverAnswer::NotListening;
  }
}

}  // namespace velmora
