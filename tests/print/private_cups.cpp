/*
 * Provides the test helpers behind the CUPS tests. ByteListener accepts one connection at a time
 * on a loopback port and queues each connection's full byte stream as one delivery for
 * next_delivery. PrivateCups writes a cupsd configuration whose paths all lie under a fresh temp
 * folder and points CUPS_SERVER and HOME there. It then starts cupsd in the foreground and waits
 * until its Unix socket accepts. run resolves a program on PATH and returns its exit status.
 */
#include "private_cups.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

extern char** environ;

namespace velmora::testing {
namespace {

// Searches PATH followed by /usr/sbin and /sbin, since cupsd and lpadmin often live in sbin
// folders missing from a user's PATH. Empty segments are skipped by the end > start check; an
// unset PATH yields ":/usr/sbin:/sbin", whose first, empty segment is passed over.
std::optional<std::string> find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// posix_spawn takes args[0] as a path and does no PATH search, so callers must pass a resolved
// program. Returns -1 when the spawn fails; quiet sends the child's stdout and stderr to
// /dev/null.
pid_t spawn(const std::vector<std::string>& argv, bool quiet) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A successful connect is the sign that cupsd has started listening; the probe connection is
// closed at once.
bool socket_accepts(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

ByteListener::ByteListener() {
  listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port
  bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listen_fd, 4);
  socklen_t length = sizeof address;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_number = ntohs(address.sin_port);
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  server_thread = std::thread([this] { serve(); });
}

// The byte on the stop pipe wakes serve's poll so the thread leaves its loop before join.
ByteListener::~ByteListener() {
  if (stop_pipe[1] >= 0) (void)!write(stop_pipe[1], "x", 1);
  server_thread.join();
  close(listen_fd);
  close(stop_pipe[0]);
  close(stop_pipe[1]);
}

// Polls the stop pipe together with either the listening socket or the open connection, so only
// one connection is served at a time. Reads append to bytes until read returns 0 or an error. The
// connection then closes and its bytes become one queued delivery. Bytes of a connection still
// open at stop are dropped.
void ByteListener::serve() {
  int connection = -1;
  std::vector<std::uint8_t> bytes;
  while (true) {
    pollfd fds[2] = {{stop_pipe[0], POLLIN, 0}, {connection >= 0 ? connection : listen_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) break;
    if (!fds[1].revents) continue;
    if (connection < 0) {
      connection = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      bytes.clear();
      continue;
    }
    std::uint8_t buffer[8192];
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
      continue;
    }
    close(connection);
    connection = -1;
    std::lock_guard lock(mutex);
    deliveries.push_back(std::move(bytes));
    delivered.notify_all();
  }
  if (connection >= 0) close(connection);
}

// Waits up to within for a delivery and hands them out in arrival order; nullopt means none came
// in time.
std::optional<std::vector<std::uint8_t>> ByteListener::next_delivery(std::chrono::seconds within) {
  std::unique_lock lock(mutex);
  if (!delivered.wait_for(lock, within, [this] { return !deliveries.empty(); })) return std::nullopt;
  auto bytes = std::move(deliveries.front());
  deliveries.erase(deliveries.begin());
  return bytes;
}

// Empty when both programs are found; otherwise the missing names joined by ", ", for the skip
// message.
std::string PrivateCups::missing_programs() {
  std::string missing;
  for (const char* name : {"cupsd", "lpadmin"})
    if (!find_program(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
  return missing;
}

// On any failure, failure_text is set and is_ready stays false, which SetUp reports through
// ready() and failure().
PrivateCups::PrivateCups() {
  char pattern[] = "/tmp/velmora-cups-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    failure_text = "cannot create a temp folder";
    return;
  }
  server_folder = pattern;
  for (const char* sub : {"log", "spool", "cache", "state", "tmp", "home"})
    std::filesystem::create_directory(server_folder / sub);
  const std::string root = server_folder.string();
  std::ofstream(server_folder / "cups-files.conf")
      << "ServerRoot " << root << "\nRequestRoot " << root << "/spool\nCacheDir " << root << "/cache\nStateDir " << root
      << "/state\nTempDir " << root << "/tmp\nAccessLog " << root << "/log/access_log\nErrorLog " << root
      << "/log/error_log\nPageLog " << root << "/log/page_log\nSystemGroup root\n";
  std::ofstream(server_folder / "cupsd.conf")
      << "Listen " << root << "/cups.sock\n"
      << "Browsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
      << "PreserveJobFiles No\nPreserveJobHistory No\n"
      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
      << "  </Limit>\n</Policy>\n";
  // Before any CUPS call of this process: clients follow CUPS_SERVER, instances live under HOME.
  setenv("CUPS_SERVER", (server_folder / "cups.sock").c_str(), 1);
  setenv("HOME", (server_folder / "home").c_str(), 1);

  // -f keeps cupsd in the foreground as this process's child, so waitpid can notice an early exit
  // and the destructor can stop it.
  cupsd = spawn({*find_program("cupsd"), "-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"}, true);
  if (cupsd < 0) {
    failure_text = "cannot start cupsd";
    return;
  }
  // Each round first checks whether cupsd has already exited, then probes the socket, then sleeps
  // 20 ms, for at most 30 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(cupsd, &status, WNOHANG) == cupsd) {
      cupsd = -1;
      failure_text = "cupsd ended at start-up; see " + root + "/log/error_log";
      return;
    }
    if (socket_accepts(server_folder / "cups.sock")) {
      is_ready = true;
      return;
    }
    poll(nullptr, 0, 20);  // the socket appears in milliseconds
  }
  failure_text = "cupsd did not open its socket within 30 s";
}

// cupsd is stopped and reaped before its folder, and the socket and spool inside it, are removed.
PrivateCups::~PrivateCups() {
  if (cupsd > 0) {
    kill(cupsd, SIGTERM);
    int status = 0;
    waitpid(cupsd, &status, 0);
  }
  if (!server_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(server_folder, ignored);
  }
}

// Returns 127 when the program cannot be found or started, 128 when it did not exit normally, for
// example when killed by a signal, and otherwise its exit status.
int PrivateCups::run(const std::vector<std::string>& argv) {
  std::vector<std::string> command = argv;
  const auto program = find_program(command[0]);
  if (!program) return 127;
  command[0] = *program;
  const pid_t pid = spawn(command, false);
  if (pid < 0) return 127;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace velmora::testing
