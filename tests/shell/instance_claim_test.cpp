#include "shell/instance/instance_claim.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "secret/scratch_folder.h"
#include "shell/child_process.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScratchFolder;
using testing::Signal;

int role_code(StartRole role) { return static_cast<int>(role) + 10; }

// A later start in a process of its own, ending with its role. It is forked
// before this process takes anything of the folder (a forked child shares its
// parent's lock) and claims the folder when told to.
class LaterStart {
 public:
  explicit LaterStart(const std::filesystem::path& folder, ClaimPatience patience = {})
      : process([this, folder, patience] {
          go.receive();
          return role_code(claim_instance(folder, patience).role);
        }) {}
  void begin() { go.send('g'); }

  Signal go;
  ChildProcess process;
};

// The child's status, turning this process's main loop meanwhile as the owner's window loop would.
int wait_serving(ChildProcess& child) {
  int status = 0;
  while (!child.poll(status)) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return status;
}

TEST(InstanceClaim, ASecondStartHandsOverToTheFirstWhichPresents) {
  ScratchFolder folder;
  LaterStart second(folder.path());
  LaterStart next(folder.path());
  InstanceClaim first = claim_instance(folder.path());
  ASSERT_EQ(first.role, StartRole::First);
  ASSERT_TRUE(first.lock);
  ASSERT_TRUE(first.listener) << first.note;
  EXPECT_EQ(first.note, "");
  int presented = 0;
  first.listener->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });

  second.begin();
  EXPECT_EQ(wait_serving(second.process), role_code(StartRole::HandedOver));
  EXPECT_EQ(presented, 1);

  // The first gone, the next start is first.
  first = InstanceClaim{};
  next.begin();
  EXPECT_EQ(next.process.wait(), role_code(StartRole::First));
}

TEST(InstanceClaim, AStartWhileTheFirstIsEndingTakesTheFolderOnceItIsLetGo) {
  ScratchFolder folder;
  LaterStart second(folder.path());
  InstanceClaim first = claim_instance(folder.path());
  ASSERT_EQ(first.role, StartRole::First);
  first.listener.reset();  // its window has closed; its services are finishing
  second.begin();
  // Whether the second start is still trying or has not begun yet, it is first
  // once the lock is let go.
  std::this_thread::sleep_for(200ms);
  first.lock.reset();
  EXPECT_EQ(second.process.wait(), role_code(StartRole::First));
}

TEST(InstanceClaim, AFirstThatHoldsTheFolderAndNeverListensLeavesTheStartUnanswered) {
  ScratchFolder folder;
  LaterStart second(folder.path(), {.lock = 300ms, .answer = 100ms});
  InstanceClaim first = claim_instance(folder.path());
  ASSERT_EQ(first.role, StartRole::First);
  first.listener.reset();
  second.begin();
  EXPECT_EQ(second.process.wait(), role_code(StartRole::Unanswered));
}

TEST(InstanceClaim, AKilledFirstLeavesItsLockAndSocketToTheNextStart) {
  ScratchFolder folder;
  Signal claimed;
  ChildProcess first([&] {
    InstanceClaim claim = claim_instance(folder.path());
    claimed.send(claim.role == StartRole::First && claim.listener ? 'F' : '?');
    ::pause();
    return 0;
  });
  ASSERT_EQ(claimed.receive(), 'F');
  first.kill_hard();
  ASSERT_TRUE(std::filesystem::exists(folder.path() / "instance.lock"));
  ASSERT_TRUE(std::filesystem::exists(folder.path() / "instance.sock"));

  InstanceClaim next = claim_instance(folder.path(), {.lock = 1s, .answer = 100ms});
  EXPECT_EQ(next.role, StartRole::First);
  EXPECT_TRUE(next.lock);
  EXPECT_TRUE(next.listener) << next.note;
}

TEST(InstanceClaim, AFolderThatCannotHoldALockStartsUnguardedAndSaysWhy) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "not-a-folder";
  std::ofstream(file) << "x";
  InstanceClaim claim = claim_instance(file, {.lock = 300ms, .answer = 100ms});
  EXPECT_EQ(claim.role, StartRole::First);
  EXPECT_FALSE(claim.lock);
  EXPECT_FALSE(claim.listener);
  EXPECT_EQ(claim.note, "starting without the one-program guard: unable to lock " + (file / "instance.lock").string() +
                            ": Not a directory");
}

}  // namespace
}  // namespace velmora
