/*
 * Checks the single-instance lock that InstanceLock::try_take takes in a folder. Each attempt
 * carries an outcome (Taken, HeldElsewhere or Unavailable), a reason text and a lock handle. The
 * lock must be released when that handle is reset. Child processes take the lock and report one
 * character back over a Signal, so the parent can compare attempts across processes. The tests
 * cover a hard-killed holder, twelve simultaneous starts, a helper program spawned by the holder,
 * and folders whose lock file cannot be used.
 */
#include "shell/instance/instance_lock.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "secret/scratch_folder.h"
#include "shell/child_process.h"

// The process environment, handed unchanged to the helper that posix_spawnp starts in the third
// test.
extern char** environ;

namespace velmora {
namespace {

using testing::ChildProcess;
using testing::ScratchFolder;
using testing::Signal;

constexpr char kTaken = 'T';
constexpr char kHeldElsewhere = 'H';
constexpr char kUnavailable = 'U';

// Reduces an attempt to one byte so a child can send it through a Signal. Any outcome the switch
// does not name, Unavailable included, falls through to kUnavailable.
char outcome_of(const LockAttempt& attempt) {
  switch (attempt.outcome) {
    case LockOutcome::Taken:
      return kTaken;
    case LockOutcome::HeldElsewhere:
      return kHeldElsewhere;
    case LockOutcome::Unavailable:
      break;
  }
  return kUnavailable;
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstIsKilled) {
  ScratchFolder folder;
  Signal held;
  // The child takes the lock and reports the outcome. It then sleeps in pause(), keeping the lock
  // until the parent kills it.
  ChildProcess first([&] {
    auto attempt = InstanceLock::try_take(folder.path());
    held.send(outcome_of(attempt));
    ::pause();
    return 0;
  });
  ASSERT_TRUE(first.started());
  // Waiting for the report orders the parent's attempt after the child's. Without it the parent
  // could take the lock first.
  ASSERT_EQ(held.receive(), kTaken);

  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);

  // SIGKILL runs nothing of the holder's: the system lets the lock go, and the
  // file it leaves behind stands in nobody's way.
  first.kill_hard();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "instance.lock"));
  // next keeps the lock to the end of the test. So a further attempt from this same process is
  // refused too: a second attempt conflicts even within one process.
  auto next = InstanceLock::try_take(folder.path());
  EXPECT_EQ(next.outcome, LockOutcome::Taken);
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);
}

TEST(InstanceLock, StartsAtTheSameInstantLeaveExactlyOneHolder) {
  ScratchFolder folder;
  constexpr int kStarts = 12;
  Signal go;
  Signal results;
  Signal end;
  std::vector<std::unique_ptr<ChildProcess>> starts;
  for (int n = 0; n < kStarts; ++n) {
    // No one ever sends on go. A child's receive() returns only once every write end is closed, so
    // each child closes the copies of go and end it inherited, and the parent's close_writer
    // releases all twelve together.
    starts.push_back(std::make_unique<ChildProcess>([&] {
      go.close_writer();
      end.close_writer();
      go.receive();
      auto attempt = InstanceLock::try_take(folder.path());
      results.send(outcome_of(attempt));
      end.receive();  // the holder keeps the lock until every start has tried
      return 0;
    }));
  }
  go.close_writer();
  std::string outcomes;
  for (int n = 0; n < kStarts; ++n) outcomes += results.receive();
  // Closed only after all twelve answers are in, so the holder is still alive while the last start
  // tries.
  end.close_writer();
  for (auto& start : starts) EXPECT_EQ(start->wait(), 0);
  std::sort(outcomes.begin(), outcomes.end());
  // With 12 starts the sorted outcomes must be 11 'H' followed by one 'T', since 'H' sorts before
  // 'T'. A second holder or any Unavailable changes the string.
  EXPECT_EQ(outcomes, std::string(kStarts - 1, kHeldElsewhere) + kTaken);
}

TEST(InstanceLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  ScratchFolder folder;
  auto held = InstanceLock::try_take(folder.path());
  ASSERT_EQ(held.outcome, LockOutcome::Taken);
  // As the web and network processes are started by the program.
  pid_t helper = 0;
  char sleep_program[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_program, seconds, nullptr};
  // posix_spawnp searches PATH for sleep. The helper starts while this process holds the lock, so
  // it inherits every descriptor not marked close-on-exec.
  ASSERT_EQ(::posix_spawnp(&helper, "sleep", nullptr, nullptr, argv, environ), 0);
  // Dropping only this process's handle must free the lock. Had the sleeping helper kept the
  // lock's descriptor open, the next attempt would be HeldElsewhere.
  held.lock.reset();
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::Taken);
  ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
}

TEST(InstanceLock, AFolderThatCannotHoldALockSaysWhy) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "a-file";
  std::ofstream(file) << "x";
  const auto with_folder = scratch.path() / "lock-is-a-folder";
  std::filesystem::create_directories(with_folder / "instance.lock");
  const auto with_link = scratch.path() / "lock-is-a-link";
  std::filesystem::create_directories(with_link);
  // The lock path is a symlink to an ordinary file. The expected reason is the symlink refusal,
  // not a lock taken on the file behind it.
  std::filesystem::create_symlink(file, with_link / "instance.lock");
  const auto with_fifo = scratch.path() / "lock-is-a-fifo";
  std::filesystem::create_directories(with_fifo);
  // A FIFO as the lock file must fail with a reason rather than block the attempt; if it blocked,
  // the test would hang.
  ASSERT_EQ(::mkfifo((with_fifo / "instance.lock").c_str(), 0600), 0);

  const struct {
    std::filesystem::path folder;
    const char* reason;
  } cases[] = {
      {scratch.path() / "missing", "No such file or directory"},
      {file, "Not a directory"},
      {with_folder, "Is a directory"},
      {with_link, "Too many levels of symbolic links"},
      {with_fifo, "Invalid argument"},
  };
  for (const auto& c : cases) {
    auto attempt = InstanceLock::try_take(c.folder);
    EXPECT_EQ(attempt.outcome, LockOutcome::Unavailable) << c.folder;
    // Each reason is the full path of instance.lock, a colon, then the C library's English text
    // for the error.
    EXPECT_EQ(attempt.reason, "unable to lock " + (c.folder / "instance.lock").string() + ": " + c.reason);
  }
}

}  // namespace
}  // namespace velmora
