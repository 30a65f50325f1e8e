#include "shell/instance/hand_over.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "secret/scratch_folder.h"
#include "shell/child_process.h"
#include "shell/instance/hand_over_line.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScratchFolder;
using testing::Signal;

// Asks on a thread of its own while this thread turns the main loop, as the
// owner's window loop would.
HandOverAnswer ask_while_the_loop_runs(const std::filesystem::path& folder, std::chrono::milliseconds wait = 5s) {
  auto asked = std::async(std::launch::async, [&] { return ask_owner_to_present(folder, wait); });
  while (asked.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  return asked.get();
}

// A connection to the owner's socket that sends nothing of its own.
UniqueFd connect_to(const std::filesystem::path& folder) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "instance.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

// Whether the owner has closed the connection: its end reads as ended.
bool closed_by_owner(const UniqueFd& fd) {
  char byte = 0;
  return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
}

// Turns the main loop for a while, as the owner's window loop would.
void serve_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
}

class StartupId {
 public:
  explicit StartupId(const char* value) {
    if (value) {
      ::setenv("DESKTOP_STARTUP_ID", value, 1);
    } else {
      ::unsetenv("DESKTOP_STARTUP_ID");
    }
  }
  ~StartupId() { ::unsetenv("DESKTOP_STARTUP_ID"); }
};

TEST(HandOver, TheOwnerPresentsForEachRequestWithTheLaunchersStartupId) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::vector<std::string> asked_with;
  listener.value()->serve([&](const std::string& startup_id) {
    asked_with.push_back(startup_id);
    return Presentation::Shown;
  });
  const struct {
    const char* launcher_id;
    const char* passed_on;
  } cases[] = {
      {"launcher-42-host-velmora_TIME1234", "launcher-42-host-velmora_TIME1234"},
      {nullptr, ""},
      {"two words", ""},  // not an id: presented without one
      {"", ""},
  };
  for (const auto& c : cases) {
    StartupId id(c.launcher_id);
    EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown);
    ASSERT_FALSE(asked_with.empty());
    EXPECT_EQ(asked_with.back(), c.passed_on);
  }
  EXPECT_EQ(asked_with.size(), std::size(cases));
}

TEST(HandOver, AnOwnerWhoseWindowHasClosedAnswersNothing) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  listener.value()->serve([](const std::string&) { return Presentation::Ending; });
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::NotListening);
}

TEST(HandOver, AnOwnerNotServingYetHasTheRequestQueued) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  EXPECT_EQ(ask_owner_to_present(folder.path(), 50ms), HandOverAnswer::Queued);

  // Once its loop turns, the queued request is presented too.
  int presented = 0;
  listener.value()->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 2);
}

TEST(HandOver, ASocketLeftByAKilledOwnerAnswersNobodyAndIsReplaced) {
  ScratchFolder folder;
  Signal listening;
  ChildProcess owner([&] {
    auto listener = HandOverListener::open(folder.path());
    listening.send(listener.ok() ? 'L' : 'F');
    ::pause();
    return 0;
  });
  ASSERT_EQ(listening.receive(), 'L');
  owner.kill_hard();
  ASSERT_TRUE(std::filesystem::exists(folder.path() / "instance.sock"));
  EXPECT_EQ(ask_owner_to_present(folder.path(), 1s), HandOverAnswer::NotListening);

  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  listener.value()->serve([](const std::string&) { return Presentation::Shown; });
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown);

  // A closed listener takes its socket with it.
  listener.value().reset();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "instance.sock"));
  EXPECT_EQ(ask_owner_to_present(folder.path(), 1s), HandOverAnswer::NotListening);
}

TEST(HandOver, AFolderTooDeepForASocketAddressStillHandsOver) {
  ScratchFolder scratch;
  const auto folder = scratch.path() / std::string(120, 'd') / "com.velmora.pos";
  std::filesystem::create_directories(folder);
  ASSERT_GT((folder / "instance.sock").string().size(), sizeof(sockaddr_un::sun_path));
  auto listener = HandOverListener::open(folder);
  ASSERT_TRUE(listener.ok()) << listener.error();
  int presented = 0;
  listener.value()->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });
  EXPECT_TRUE(std::filesystem::exists(folder / "instance.sock"));
  EXPECT_EQ(ask_while_the_loop_runs(folder), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 1);
}

TEST(HandOver, AGarbledRequestIsClosedAndTheNextOneAnswered) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  int presented = 0;
  listener.value()->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });
  for (const std::string& garbled :
       {std::string("open the till\n"), std::string("presently\n"), std::string(4096, 'p')}) {
    UniqueFd fd = connect_to(folder.path());
    ASSERT_TRUE(fd);
    ASSERT_EQ(::send(fd.get(), garbled.data(), garbled.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbled.size()));
    // The owner closes it unanswered.
    char answer = 0;
    auto read = std::async(std::launch::async, [&] { return ::recv(fd.get(), &answer, 1, 0); });
    while (read.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
    EXPECT_LE(read.get(), 0) << garbled.substr(0, 20);
  }
  EXPECT_EQ(presented, 0);
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 1);
}

TEST(HandOver, IdleConnectionsNeverStandBetweenALaterStartAndItsAnswer) {
  // As many as a script could open at once, and more than the owner keeps.
  for (const std::size_t idle : {std::size_t{50}, 3 * hand_over::most_pending}) {
    ScratchFolder folder;
    auto listener = HandOverListener::open(folder.path());
    ASSERT_TRUE(listener.ok()) << listener.error();
    int presented = 0;
    listener.value()->serve([&](const std::string&) {
      ++presented;
      return Presentation::Shown;
    });
    std::vector<UniqueFd> held;
    for (std::size_t n = 0; n < idle; ++n) {
      held.push_back(connect_to(folder.path()));
      ASSERT_TRUE(held.back()) << n;
      g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown) << idle;
    EXPECT_EQ(presented, 1);
    // Past the most kept, the oldest has given way to the newest.
    if (idle > hand_over::most_pending) {
      EXPECT_TRUE(closed_by_owner(held.front()));
      EXPECT_FALSE(closed_by_owner(held.back()));
    }
  }
}

TEST(HandOver, AConnectionThatHasNotSentItsWholeRequestIsClosedAfterTwoSeconds) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  listener.value()->serve([](const std::string&) { return Presentation::Shown; });
  static_assert(hand_over::request_within == 2s);

  UniqueFd first = connect_to(folder.path());
  ASSERT_TRUE(first);
  ASSERT_EQ(::send(first.get(), "pres", 4, MSG_NOSIGNAL), 4);
  serve_for(1s);
  EXPECT_FALSE(closed_by_owner(first));
  UniqueFd second = connect_to(folder.path());
  ASSERT_TRUE(second);
  // Both still open: a real request is answered meanwhile.
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::Shown);

  // Each is closed in its turn, the one made first first, long before a generous bound.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!closed_by_owner(first) && std::chrono::steady_clock::now() < bound) serve_for(1ms);
  EXPECT_TRUE(closed_by_owner(first));
  EXPECT_FALSE(closed_by_owner(second));
  while (!closed_by_owner(second) && std::chrono::steady_clock::now() < bound) serve_for(1ms);
  EXPECT_TRUE(closed_by_owner(second));
}

}  // namespace
}  // namespace velmora
