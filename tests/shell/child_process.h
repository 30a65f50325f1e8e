#pragma once
// A forked child for the tests of one program per folder: it runs a body and
// ends with the body's status, never returning into the test runner.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace velmora::testing {

class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body) : pid(::fork()) {
    if (pid == 0) ::_exit(body());
  }
  ~ChildProcess() {
    if (pid > 0 && !ended) {
      ::kill(pid, SIGKILL);
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid > 0; }

  // The exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Without waiting: whether it has ended, and then its status.
  bool poll(int& status_out) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    ended = true;
    status_out = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  void kill_hard() {
    ::kill(pid, SIGKILL);
    wait();
  }

 private:
  pid_t pid;
  bool ended = false;
};

// One byte through a pipe: a child tells the test it has reached a point.
class Signal {
 public:
  Signal() {
    if (::pipe(ends) != 0) ends[0] = ends[1] = -1;
  }
  ~Signal() {
    for (int end : ends)
      if (end >= 0) ::close(end);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void send(char byte) const { (void)!::write(ends[1], &byte, 1); }
  // The next byte; 0 when every writer has gone.
  char receive() const {
    char byte = 0;
    return ::read(ends[0], &byte, 1) == 1 ? byte : 0;
  }
  // Lets every reader go at once: a read of a pipe without writers ends.
  void close_writer() {
    if (ends[1] >= 0) ::close(ends[1]);
    ends[1] = -1;
  }

 private:
  int ends[2];
};

}  // namespace velmora::testing
