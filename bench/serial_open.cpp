// What the check that a port is no session's terminal costs per open: the median time of the check
// alone and of a whole open and close of a free pseudo-terminal (the check's worst case: every process
// /proc shows is read), with as many processes as the machine runs plus `extra` idle ones.
//   bench_serial_open [opens] [extra]
//   prints "processes: <n>", "session check median: <µs> us" and "open + close median: <µs> us"
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/serial_port.h"
#include "terminal/session_terminal_linux.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int processes() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
  ::closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::atoi(argv[1]) : 200;
  const int extra = argc > 2 ? std::atoi(argv[2]) : 0;
  std::vector<pid_t> idle;
  for (int i = 0; i < extra; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    if (child > 0) idle.push_back(child);
  }

  int master = -1;
  int slave = -1;
  char name[128] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
  std::vector<double> checks;
  std::vector<double> whole;
  for (int i = 0; i < opens; ++i) {
    auto start = Clock::now();
    auto owned = velmora::is_session_terminal(slave);
    checks.push_back(micros_since(start));
    if (!owned || owned.value()) return 1;
    start = Clock::now();
    {
      auto connection = velmora::open_port(name, 9600, std::chrono::milliseconds(100));
      if (!connection) return 1;
    }
    whole.push_back(micros_since(start));
  }
  std::printf("processes: %d\n", processes());
  std::printf("session check median: %.0f us\n", median(checks));
  std::printf("open + close median: %.0f us\n", median(whole));

  for (const pid_t child : idle) ::kill(child, SIGKILL);
  for (const pid_t child : idle) ::waitpid(child, nullptr, 0);
  ::close(slave);
  ::close(master);
}
