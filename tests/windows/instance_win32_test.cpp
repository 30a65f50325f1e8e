// One program per configuration folder over the Windows backends: the folder's lock and the
// named-pipe hand-over, in this process and in child processes of this test program that claim a
// folder as a start of the program would.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/win32_text.h"
#include "shell/hand_over_cases.h"
#include "shell/instance/hand_over.h"
#include "shell/instance/hand_over_win32.h"
#include "shell/instance/instance_claim.h"
#include "shell/instance/instance_lock.h"
#include "wine_counterparts.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace hand_over_cases = testing::hand_over_cases;

// main checks for this flag to tell whether the process was started as a Start child or as the
// test run.
constexpr const wchar_t* kOwnFolder = L"--own-folder";

// Lets a unique_ptr own a Win32 handle, so CloseHandle runs when the Handle goes out of scope.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A folder of its own in the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  // The name joins the process id, the tick count and a per-process counter. Two folders made in
  // the same tick by one process still differ, and parallel test processes get different names.
  ScratchFolder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static int made = 0;
    path_ = std::filesystem::path(base) / (L"velmora-instance-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made));
    std::filesystem::create_directories(path_);
  }
  // Removal errors are swallowed so that teardown cannot throw from a destructor.
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The owner's side here: its pipe, and this thread's messages as its window loop.
struct PipeOwner {
  using Folder = ScratchFolder;
  using Connection = Handle;

  // Returns null when the folder has no pipe name. Otherwise it tries up to 50 times.
  static Handle connect_to(const std::filesystem::path& folder) {
    auto name = hand_over_pipe_name(folder);
    if (!name) return nullptr;
    for (int tries = 0; tries < 50; ++tries) {
      HANDLE pipe = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) return Handle(pipe);
      // ERROR_PIPE_BUSY means every pipe instance is in use, so the loop waits up to a second for
      // one to free up. Any other error, such as no pipe at all, gives up at once.
      if (GetLastError() != ERROR_PIPE_BUSY) break;
      WaitNamedPipeW(name->c_str(), 1000);
    }
    return nullptr;
  }
  static bool send(const Handle& pipe, std::string_view bytes) {
    DWORD put = 0;
    return WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  }
  static bool reads_a_byte(const Handle& pipe) {
    char byte = 0;
    DWORD got = 0;
    return ReadFile(pipe.get(), &byte, 1, &got, nullptr) && got == 1;
  }
  // PeekNamedPipe fails once the owner has closed its end, so that failure is taken as the close.
  static bool closed_by_owner(const Handle& pipe) {
    DWORD waiting = 0;
    return !PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &waiting, nullptr);
  }
  // Dispatches every message already queued on this thread without waiting for more. Work the
  // owner posts to this thread runs here.
  static void run_loop_once() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
};

// Runs the shared hand-over helper with the Windows pipe side, for the tests in this file.
HandOverAnswer ask_while_serving(const std::filesystem::path& folder) {
  return hand_over_cases::ask_while_serving<PipeOwner>(folder);
}

// A start in a process of its own: it claims the folder, tells its role ('F' first, 'H' handed
// over, 'U' unanswered) and, when first, serves, telling 'P' at each presentation.
class Start {
 public:
  explicit Start(const std::filesystem::path& folder) {
    // bInheritHandle is TRUE, so both ends of the pipe start out inheritable.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return;
    told_.reset(read_end);
    // The test's copy of the write end closes when the constructor returns, on every path. After
    // that, only the child holds a write end. When the child ends, ReadFile in receive fails and
    // receive returns 0.
    Handle child_end(write_end);
    // Only the write end goes to the child. The read end stays with the test.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The program path and the folder are quoted, so paths with spaces come back whole through
    // CommandLineToArgvW in main as exactly three arguments.
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + kOwnFolder + L" \"" + folder.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Handles inherited on purpose, as a careless start of another program would.
    PROCESS_INFORMATION started{};
    // Passing TRUE hands every inheritable handle to the child, not just the standard handles. If
    // this fails, process_ stays empty and receive then returns 0.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
      return;
    process_.reset(started.hProcess);
    // The thread handle is never used, so it is closed at once. The process handle is kept for
    // kill_hard.
    CloseHandle(started.hThread);
  }
  // A child still running when a test ends is killed, so it cannot keep holding the folder for
  // later tests.
  ~Start() {
    if (process_) kill_hard();
  }
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;

  // What it told next; 0 once it has ended.
  char receive() {
    char byte = 0;
    DWORD got = 0;
    // Blocks until one byte arrives. Returns 0 if construction failed (told_ empty) or once every
    // write end is closed.
    return told_ && ReadFile(told_.get(), &byte, 1, &got, nullptr) && got == 1 ? byte : 0;
  }

  // As the task manager ends a process: nothing of its own runs.
  void kill_hard() {
    // None of the child's own cleanup runs. The wait ensures the process is gone before the test
    // goes on, and with it everything the system releases for it.
    TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), INFINITE);
    process_.reset();
  }

 private:
  Handle told_;
  Handle process_;
};

// In a Start child, standard output is the pipe the parent reads, so each call is one byte of what
// the child tells.
void tell(char byte) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &put, nullptr);
}

int own_folder(const std::filesystem::path& folder) {
  // The child waits up to 2 seconds for the lock and 500 ms for an answer from an owner.
  InstanceClaim claim = claim_instance(folder, {.lock = 2s, .answer = 500ms});
  const char roles[] = {'F', 'H', 'U'};
  // The enum's numeric value is the index, so the letters must follow StartRole's order: First,
  // HandedOver, then the unanswered role.
  tell(roles[static_cast<int>(claim.role)]);
  // A start that was not first, or got no listener, ends right after telling its role.
  if (claim.role != StartRole::First || !claim.listener) return 0;
  // Each presentation request is reported to the parent as 'P'.
  claim.listener->serve([](const std::string&) {
    tell('P');
    return Presentation::Shown;
  });
  // Keeps the child alive and dispatches messages for the listener. Nothing here posts a quit, so
  // the loop runs until kill_hard.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

TEST(WindowsInstanceLock, ASecondHolderIsRefusedAndAKilledHolderLetsGo) {
  ScratchFolder folder;
  Start first(folder.path());
  ASSERT_EQ(first.receive(), 'F');
  // The child holds the lock, so taking it from this process must fail.
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);

  // A later start reaches the first in its process, and ends.
  InstanceClaim second = claim_instance(folder.path(), {.lock = 5s, .answer = 2s});
  // The second start is handed over to the child and gets no lock of its own.
  EXPECT_EQ(second.role, StartRole::HandedOver);
  EXPECT_FALSE(second.lock);
  // The hand-over made the child tell 'P' before the claim returned, so this read does not wait on
  // a later event.
  EXPECT_EQ(first.receive(), 'P');

  // Nothing of the holder's runs: the system lets the lock and the pipe go, and the file left behind
  // stands in nobody's way.
  first.kill_hard();
  // The lock file is still there after the kill. The claim below shows that the file alone does
  // not make a folder held.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "instance.lock"));
  InstanceClaim next = claim_instance(folder.path());
  EXPECT_EQ(next.role, StartRole::First);
  EXPECT_TRUE(next.lock);
  EXPECT_TRUE(next.listener) << next.note;
  // next still holds the lock, so a fresh take is refused.
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);
}

// The holder's child inherits every inheritable handle. Releasing the lock must free it even
// though that child still runs.
TEST(WindowsInstanceLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  ScratchFolder folder;
  ScratchFolder elsewhere;
  auto held = InstanceLock::try_take(folder.path());
  ASSERT_EQ(held.outcome, LockOutcome::Taken);
  Start started(elsewhere.path());
  ASSERT_EQ(started.receive(), 'F');
  // The child is still running at this point. Had it inherited the lock's handle, the take below
  // would be refused.
  held.lock.reset();
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::Taken);
}

// Three folders cannot hold the lock: one that is missing, a regular file, and a folder whose
// instance.lock is itself a folder. Each reason must give the lock path and then some cause after
// the prefix.
TEST(WindowsInstanceLock, AFolderThatCannotHoldALockSaysWhy) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "a-file";
  std::ofstream(file) << "x";
  const auto with_folder = scratch.path() / "lock-is-a-folder";
  std::filesystem::create_directories(with_folder / "instance.lock");
  for (const auto& folder : {scratch.path() / "missing", file, with_folder}) {
    auto attempt = InstanceLock::try_take(folder);
    EXPECT_EQ(attempt.outcome, LockOutcome::Unavailable) << utf8_of(folder.native());
    const std::string prefix = "unable to lock " + utf8_of((folder / "instance.lock").native()) + ": ";
    EXPECT_TRUE(attempt.reason.starts_with(prefix)) << attempt.reason;
    EXPECT_GT(attempt.reason.size(), prefix.size());
  }
}

TEST(WindowsHandOver, TheOwnerPresentsOnTheThreadThatServesForEachRequest) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::vector<DWORD> presented_on;
  // The request carries an empty startup id. The thread of each call is recorded to compare with
  // this test's thread.
  listener.value()->serve([&](const std::string& startup_id) {
    EXPECT_EQ(startup_id, "");
    presented_on.push_back(GetCurrentThreadId());
    return Presentation::Shown;
  });
  for (int n = 0; n < 3; ++n) EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented_on, std::vector<DWORD>(3, GetCurrentThreadId()));

  // Its window gone, the owner answers nothing.
  listener.value()->serve([](const std::string&) { return Presentation::Ending; });
  EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::NotListening);

  // A closed listener takes its pipe with it.
  listener.value().reset();
  // A 1 second bound, with no serving loop, still gets NotListening once the listener is
  // destroyed.
  EXPECT_EQ(ask_owner_to_present(folder.path(), 1s), HandOverAnswer::NotListening);
}

TEST(WindowsHandOver, AnOwnerNotServingYetHasTheRequestQueued) {
  hand_over_cases::an_owner_not_serving_yet_has_the_request_queued<PipeOwner>();
}

TEST(WindowsHandOver, AGarbledRequestIsClosedAndTheNextOneAnswered) {
  hand_over_cases::a_garbled_request_is_closed_and_the_next_one_answered<PipeOwner>();
}

TEST(WindowsHandOver, IdleConnectionsNeverStandBetweenALaterStartAndItsAnswer) {
  hand_over_cases::idle_connections_never_stand_between_a_later_start_and_its_answer<PipeOwner>();
}

TEST(WindowsHandOver, AConnectionThatHasNotSentItsWholeRequestIsClosedAfterTwoSeconds) {
  hand_over_cases::a_connection_that_has_not_sent_its_whole_request_is_closed_after_two_seconds<PipeOwner>();
}

TEST(WindowsHandOver, ThePipeIsTheFoldersAndAdmitsItsUserAlone) {
  ScratchFolder folder;
  ScratchFolder other;
  auto name = hand_over_pipe_name(folder.path());
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_TRUE(name->starts_with(L"\\\\.\\pipe\\")) << utf8_of(name.value());
  // The folder, whatever the spelling of its path; another folder, another pipe.
  std::wstring upper = folder.path().native();
  // Upper-cases the path in place. Windows paths ignore case, so this spelling must map to the
  // same pipe.
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  // The upper-cased path and the path with "." appended must both give the same name.
  for (const auto& spelling : {std::filesystem::path(upper), folder.path() / "."}) {
    auto same = hand_over_pipe_name(spelling);
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(same.value(), name.value()) << utf8_of(spelling.native());
  }
  EXPECT_NE(hand_over_pipe_name(other.path()).value(), name.value());

  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  Handle pipe = PipeOwner::connect_to(folder.path());
  ASSERT_TRUE(pipe);
  PACL rules = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // rules points inside descriptor, so descriptor is freed only when the test ends.
  std::unique_ptr<void, decltype(&LocalFree)> kept(descriptor, &LocalFree);
  ASSERT_NE(rules, nullptr);
  // A single entry that allows the current user is the whole DACL.
  ASSERT_EQ(rules->AceCount, 1);
  void* rule = nullptr;
  ASSERT_TRUE(GetAce(rules, 0, &rule));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(rule);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE raw_token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token));
  Handle token(raw_token);
  char user[256];
  DWORD size = 0;
  // The buffer receives a TOKEN_USER followed by the SID it points to, which EqualSid compares
  // with the entry's SID.
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size));
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &allowed->SidStart));
}

// Opening a second listener on the same folder must fail, because the pipe name is already taken.
TEST(WindowsHandOver, APipeNameAlreadyTakenIsNotListenedOn) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine lets a pipe's first instance be made twice";
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  auto taken = HandOverListener::open(folder.path());
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(taken.error().starts_with("unable to listen at \\\\.\\pipe\\")) << taken.error();
}

}  // namespace
}  // namespace velmora

// Run with exactly the flag and a folder, the program acts as a Start child instead of running the
// tests.
int main(int argc, char** argv) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  // count must be 3: the program, the flag and the folder.
  if (args && count == 3 && std::wstring_view(args[1]) == velmora::kOwnFolder) {
    const std::filesystem::path folder(args[2]);
    LocalFree(args);
    return velmora::own_folder(folder);
  }
  LocalFree(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
