#pragma once
// A plain HTTP/1.1 server on a loopback port that reads each request by its
// Content-Length, as a back office does, and writes down every request line
// with the number of the connection it came on. A GET is answered with its
// path on a kept-alive connection (a HEAD with the head of that answer). A
// POST is read whole and recorded, then answered the same way, or, with
// `Posts::dropped`, its connection is closed without an answer: the back
// office that took a request and dropped the line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.h"

namespace velmora::testing {

class RawServer {
 public:
  enum class Posts { answered, dropped };
  struct Request {
    int connection;  // 1 for the first connection accepted
    std::string line;
  };

  explicit RawServer(Posts posts = Posts::answered) : posts_answer(posts) {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd, 16) != 0)
      return;
    socklen_t len = sizeof addr;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound_port = ntohs(addr.sin_port);
    acceptor = std::thread([this] { accept_loop(); });
  }

  ~RawServer() {
    shutdown(listen_fd, SHUT_RDWR);
    if (acceptor.joinable()) acceptor.join();
    {
      std::lock_guard lock(mutex);
      for (int fd : open_fds) shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers) worker.join();
    close(listen_fd);
  }

  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return bound_port; }
  int connections() const { return accepted; }
  std::vector<std::string> posts() const {
    std::lock_guard lock(mutex);
    return received_posts;
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex);
    return received_requests;
  }
  std::size_t bytes() const { return received_bytes; }

 private:
  void accept_loop() {
    for (;;) {
      int fd = accept(listen_fd, nullptr, nullptr);
      if (fd < 0) return;
      const int connection = ++accepted;
      std::lock_guard lock(mutex);
      open_fds.push_back(fd);
      workers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
  }

  void serve(int fd, int connection) {
    std::string buffer;
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!receive(fd, buffer)) return finish(fd);
      std::string head = buffer.substr(0, head_end);
      std::size_t length = content_length(head);
      while (buffer.size() < head_end + 4 + length)
        if (!receive(fd, buffer)) return finish(fd);
      std::string body = buffer.substr(head_end + 4, length);
      buffer.erase(0, head_end + 4 + length);
      const std::string line = head.substr(0, head.find("\r\n"));
      const bool post = head.rfind("POST ", 0) == 0;
      {
        std::lock_guard lock(mutex);
        received_requests.push_back({connection, line});
        if (post) received_posts.push_back(body);
      }
      if (post && posts_answer == Posts::dropped) return finish(fd);
      const std::size_t path_start = line.find(' ') + 1;
      const std::string path = line.substr(path_start, line.find(' ', path_start) - path_start);
      const bool head_only = line.rfind("HEAD ", 0) == 0;
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" +
          (head_only ? "" : path);
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
        return finish(fd);
    }
  }

  bool receive(int fd, std::string& buffer) {
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    received_bytes += static_cast<std::size_t>(n);
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  static std::size_t content_length(const std::string& head) {
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
      std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
      if (ascii::starts_with_ignoring_case(line, "content-length:"))
        return std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    return 0;
  }

  void finish(int fd) {
    std::lock_guard lock(mutex);
    std::erase(open_fds, fd);
    close(fd);
  }

  Posts posts_answer;
  int listen_fd = -1;
  int bound_port = 0;
  std::atomic<int> accepted{0};
  std::atomic<std::size_t> received_bytes{0};
  mutable std::mutex mutex;
  std::vector<int> open_fds;
  std::vector<std::string> received_posts;
  std::vector<Request> received_requests;
  std::vector<std::thread> workers;
  std::thread acceptor;
};

}  // namespace velmora::testing
