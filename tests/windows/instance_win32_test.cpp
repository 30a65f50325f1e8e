// One program per configuration folder over the Windows backends: the folder's lock and the
// named-pipe hand-over, in this process and in child processes of this test program that claim a
// folder as a start of the program would.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/win32_text.h"
#include "shell/instance/hand_over.h"
#include "shell/instance/hand_over_line.h"
#include "shell/instance/hand_over_win32.h"
#include "shell/instance/instance_claim.h"
#include "shell/instance/instance_lock.h"
#include "wine_counterparts.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kOwnFolder = L"--own-folder";

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A folder of its own in the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static int made = 0;
    path_ = std::filesystem::path(base) / (L"velmora-instance-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made));
    std::filesystem::create_directories(path_);
  }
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

// What a window's loop does: runs the messages that have come for this thread.
void run_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void serve_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    run_messages();
    std::this_thread::sleep_for(1ms);
  }
}

// Asks on a thread of its own while this thread runs its messages, as the owner's window loop would.
HandOverAnswer ask_while_serving(const std::filesystem::path& folder, std::chrono::milliseconds wait = 5s) {
  auto asked = std::async(std::launch::async, [&] { return ask_owner_to_present(folder, wait); });
  while (asked.wait_for(1ms) != std::future_status::ready) run_messages();
  return asked.get();
}

// A connection to the owner's pipe that sends nothing of its own.
Handle connect_to(const std::filesystem::path& folder) {
  auto name = hand_over_pipe_name(folder);
  if (!name) return nullptr;
  for (int tries = 0; tries < 50; ++tries) {
    HANDLE pipe = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return Handle(pipe);
    if (GetLastError() != ERROR_PIPE_BUSY) break;
    WaitNamedPipeW(name->c_str(), 1000);
  }
  return nullptr;
}

bool closed_by_owner(const Handle& pipe) {
  DWORD waiting = 0;
  return !PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &waiting, nullptr);
}

// A start in a process of its own: it claims the folder, tells its role ('F' first, 'H' handed
// over, 'U' unanswered) and, when first, serves, telling 'P' at each presentation.
class Start {
 public:
  explicit Start(const std::filesystem::path& folder) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return;
    told_.reset(read_end);
    Handle child_end(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + kOwnFolder + L" \"" + folder.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Handles inherited on purpose, as a careless start of another program would.
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
      return;
    process_.reset(started.hProcess);
    CloseHandle(started.hThread);
  }
  ~Start() {
    if (process_) kill_hard();
  }
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;

  // What it told next; 0 once it has ended.
  char receive() {
    char byte = 0;
    DWORD got = 0;
    return told_ && ReadFile(told_.get(), &byte, 1, &got, nullptr) && got == 1 ? byte : 0;
  }

  // As the task manager ends a process: nothing of its own runs.
  void kill_hard() {
    TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), INFINITE);
    process_.reset();
  }

 private:
  Handle told_;
  Handle process_;
};

void tell(char byte) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &put, nullptr);
}

int own_folder(const std::filesystem::path& folder) {
  InstanceClaim claim = claim_instance(folder, {.lock = 2s, .answer = 500ms});
  const char roles[] = {'F', 'H', 'U'};
  tell(roles[static_cast<int>(claim.role)]);
  if (claim.role != StartRole::First || !claim.listener) return 0;
  claim.listener->serve([](const std::string&) {
    tell('P');
    return Presentation::Shown;
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

TEST(WindowsInstanceLock, ASecondHolderIsRefusedAndAKilledHolderLetsGo) {
  ScratchFolder folder;
  Start first(folder.path());
  ASSERT_EQ(first.receive(), 'F');
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);

  // A later start reaches the first in its process, and ends.
  InstanceClaim second = claim_instance(folder.path(), {.lock = 5s, .answer = 2s});
  EXPECT_EQ(second.role, StartRole::HandedOver);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(first.receive(), 'P');

  // Nothing of the holder's runs: the system lets the lock and the pipe go, and the file left behind
  // stands in nobody's way.
  first.kill_hard();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "instance.lock"));
  InstanceClaim next = claim_instance(folder.path());
  EXPECT_EQ(next.role, StartRole::First);
  EXPECT_TRUE(next.lock);
  EXPECT_TRUE(next.listener) << next.note;
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::HeldElsewhere);
}

TEST(WindowsInstanceLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  ScratchFolder folder;
  ScratchFolder elsewhere;
  auto held = InstanceLock::try_take(folder.path());
  ASSERT_EQ(held.outcome, LockOutcome::Taken);
  Start started(elsewhere.path());
  ASSERT_EQ(started.receive(), 'F');
  held.lock.reset();
  EXPECT_EQ(InstanceLock::try_take(folder.path()).outcome, LockOutcome::Taken);
}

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
  EXPECT_EQ(ask_owner_to_present(folder.path(), 1s), HandOverAnswer::NotListening);
}

TEST(WindowsHandOver, AnOwnerNotServingYetHasTheRequestQueued) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  EXPECT_EQ(ask_owner_to_present(folder.path(), 50ms), HandOverAnswer::Queued);

  // Once it serves, the queued request is presented too.
  int presented = 0;
  listener.value()->serve([&](const std::string&) {
    ++presented;
    return Presentation::Shown;
  });
  EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 2);
}

TEST(WindowsHandOver, AGarbledRequestIsClosedAndTheNextOneAnswered) {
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
    Handle pipe = connect_to(folder.path());
    ASSERT_TRUE(pipe);
    // The owner closes it unanswered: the write stops short or the read finds the end.
    auto answered = std::async(std::launch::async, [&] {
      DWORD put = 0;
      WriteFile(pipe.get(), garbled.data(), static_cast<DWORD>(garbled.size()), &put, nullptr);
      char byte = 0;
      DWORD got = 0;
      return ReadFile(pipe.get(), &byte, 1, &got, nullptr) && got == 1;
    });
    while (answered.wait_for(1ms) != std::future_status::ready) run_messages();
    EXPECT_FALSE(answered.get()) << garbled.substr(0, 20);
  }
  EXPECT_EQ(presented, 0);
  EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::Shown);
  EXPECT_EQ(presented, 1);
}

TEST(WindowsHandOver, IdleConnectionsNeverStandBetweenALaterStartAndItsAnswer) {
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
    std::vector<Handle> held;
    for (std::size_t n = 0; n < idle; ++n) {
      held.push_back(connect_to(folder.path()));
      ASSERT_TRUE(held.back()) << n;
    }
    EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::Shown) << idle;
    EXPECT_EQ(presented, 1);
    // Past the most kept, the oldest has given way to the newest.
    if (idle > hand_over::most_pending) {
      EXPECT_TRUE(closed_by_owner(held.front()));
      EXPECT_FALSE(closed_by_owner(held.back()));
    }
  }
}

TEST(WindowsHandOver, AConnectionThatHasNotSentItsWholeRequestIsClosedAfterTwoSeconds) {
  ScratchFolder folder;
  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  listener.value()->serve([](const std::string&) { return Presentation::Shown; });
  static_assert(hand_over::request_within == 2s);

  Handle first = connect_to(folder.path());
  ASSERT_TRUE(first);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(first.get(), "pres", 4, &put, nullptr));
  serve_for(1s);
  EXPECT_FALSE(closed_by_owner(first));
  Handle second = connect_to(folder.path());
  ASSERT_TRUE(second);
  // Both still open: a real request is answered meanwhile.
  EXPECT_EQ(ask_while_serving(folder.path()), HandOverAnswer::Shown);

  // Each is closed in its turn, the one made first first, long before a generous bound.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!closed_by_owner(first) && std::chrono::steady_clock::now() < bound) serve_for(1ms);
  EXPECT_TRUE(closed_by_owner(first));
  EXPECT_FALSE(closed_by_owner(second));
  while (!closed_by_owner(second) && std::chrono::steady_clock::now() < bound) serve_for(1ms);
  EXPECT_TRUE(closed_by_owner(second));
}

TEST(WindowsHandOver, ThePipeIsTheFoldersAndAdmitsItsUserAlone) {
  ScratchFolder folder;
  ScratchFolder other;
  auto name = hand_over_pipe_name(folder.path());
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_TRUE(name->starts_with(L"\\\\.\\pipe\\")) << utf8_of(name.value());
  // The folder, whatever the spelling of its path; another folder, another pipe.
  std::wstring upper = folder.path().native();
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  for (const auto& spelling : {std::filesystem::path(upper), folder.path() / "."}) {
    auto same = hand_over_pipe_name(spelling);
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(same.value(), name.value()) << utf8_of(spelling.native());
  }
  EXPECT_NE(hand_over_pipe_name(other.path()).value(), name.value());

  auto listener = HandOverListener::open(folder.path());
  ASSERT_TRUE(listener.ok()) << listener.error();
  Handle pipe = connect_to(folder.path());
  ASSERT_TRUE(pipe);
  PACL rules = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&LocalFree)> kept(descriptor, &LocalFree);
  ASSERT_NE(rules, nullptr);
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
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size));
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &allowed->SidStart));
}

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

int main(int argc, char** argv) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args && count == 3 && std::wstring_view(args[1]) == velmora::kOwnFolder) {
    const std::filesystem::path folder(args[2]);
    LocalFree(args);
    return velmora::own_folder(folder);
  }
  LocalFree(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
