/*
 * Runs the hand-over between a listening owner and later starts over a Unix socket named
 * instance.sock in a given folder, with GLib's default main context standing in for the owner's
 * window loop. UnixOwner gives the shared cases in hand_over_cases.h their raw socket operations.
 * The local tests cover the startup id passed on, an owner whose window has closed, a socket left
 * by a killed owner, and a folder path longer than a socket address holds. A request is answered
 * only while the loop turns, so asks run on a thread of their own.
 */
#include "shell/instance/hand_over.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/unique_fd.h"
#include "secret/scratch_folder.h"
#include "shell/child_process.h"
#include "shell/hand_over_cases.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace hand_over_cases = testing::hand_over_cases;
using testing::ChildProcess;
using testing::ScratchFolder;
using testing::Signal;

// The owner's side here: its socket, and the thread-default main loop as its window loop.
struct UnixOwner {
  using Folder = ScratchFolder;
  using Connection = UniqueFd;

  // Connects a fresh stream socket to instance.sock in the folder; on failure it returns an empty
  // descriptor, which the shared cases check with ASSERT_TRUE.
  static UniqueFd connect_to(const std::filesystem::path& folder) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
    return fd;
  }
  // MSG_NOSIGNAL keeps a send to a peer that has closed from raising SIGPIPE; anything short of
  // all the bytes counts as failure.
  static bool send(const UniqueFd& fd, std::string_view bytes) {
    return ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  static bool reads_a_byte(const UniqueFd& fd) {
    char byte = 0;
    return ::recv(fd.get(), &byte, 1, 0) == 1;
  }
  // A non-blocking read that returns 0 means the owner closed its end; with no data yet it returns
  // -1, so the result is false.
  static bool closed_by_owner(const UniqueFd& fd) {
    char byte = 0;
    return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
  // One non-blocking pass of the default main context dispatches whatever the listener has ready,
  // and returns at once if nothing is.
  static void run_loop_once() { g_main_context_iteration(nullptr, FALSE); }
};

HandOverAnswer ask_while_the_loop_runs(const std::filesystem::path& folder, std::chrono::milliseconds wait = 5s) {
  return hand_over_cases::ask_while_serving<UnixOwner>(folder, wait);
}

// Sets DESKTOP_STARTUP_ID, or clears it for null, for the span of one ask; the destructor always
// clears it, so it cannot carry into later tests.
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
  // Each ask runs with its own launcher id. A missing, empty or space-containing id arrives as an
  // empty string, and the final size check shows every ask presented exactly once.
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
  // A presentation that returns Ending gives the asker NotListening rather than Shown.
  listener.value()->serve([](const std::string&) { return Presentation::Ending; });
  EXPECT_EQ(ask_while_the_loop_runs(folder.path()), HandOverAnswer::NotListening);
}

TEST(HandOver, AnOwnerNotServingYetHasTheRequestQueued) {
  hand_over_cases::an_owner_not_serving_yet_has_the_request_queued<UnixOwner>();
}

TEST(HandOver, ASocketLeftByAKilledOwnerAnswersNobodyAndIsReplaced) {
  ScratchFolder folder;
  Signal listening;
  // The child opens a listener and reports L or F through the pipe before pausing. SIGKILL then
  // leaves instance.sock behind with nobody accepting, so an ask gets NotListening within its
  // one-second wait, and a new listener can still open over the left file.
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
  // This first confirms that the socket path is longer than sun_path can hold; the listener must
  // still create instance.sock in that folder and answer an ask through it.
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
  hand_over_cases::a_garbled_request_is_closed_and_the_next_one_answered<UnixOwner>();
}

TEST(HandOver, IdleConnectionsNeverStandBetweenALaterStartAndItsAnswer) {
  hand_over_cases::idle_connections_never_stand_between_a_later_start_and_its_answer<UnixOwner>();
}

TEST(HandOver, AConnectionThatHasNotSentItsWholeRequestIsClosedAfterTwoSeconds) {
  hand_over_cases::a_connection_that_has_not_sent_its_whole_request_is_closed_after_two_seconds<UnixOwner>();
}

}  // namespace
}  // namespace velmora
