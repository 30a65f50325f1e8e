// Windows backend of the hand-over: a named pipe of the folder, the user and
// the session (hand_over_win32.h), that only this user may open, and no
// client from another machine.
//
// The owner's pipe lives on a thread of its own from open() on: one
// completion port carries every connection's overlapped I/O, so each is read
// as its bytes arrive and none holds up another. A whole request goes to the
// thread that called serve(), whose message loop runs `present` through a
// message-only window; the answer comes back to the pipe thread to be written.
//
// A connection's stages (the pipe thread alone changes them):
//   Listening   an instance waiting for its client; exactly one at a time -> Reading
//   Reading     until its request is whole (else garbled or too slow: closed) -> Presenting
//   Presenting  its request is with the serving thread -> Answering (Shown), closed (Ending)
//   Answering   "shown" being written -> Draining
//   Draining    until the asker closes its end -> closed
// Every stage but Listening has a deadline, past which the connection is
// closed; past the most kept, the oldest gives way to the newest. A
// connection with an I/O in flight is closed by cancelling it and goes when
// its completion arrives: the system writes to its OVERLAPPED until then.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/win32_text.h"
#include "shell/instance/hand_over.h"
#include "shell/instance/hand_over_line.h"
#include "shell/instance/hand_over_win32.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr ULONG_PTR kPipeKey = 1;
constexpr ULONG_PTR kWakeKey = 2;  // posted: answers to write, or the end
constexpr UINT kPresentMessage = WM_APP + 1;
constexpr DWORD kPipeBuffer = 1024;
constexpr const wchar_t* kWindowClass = L"velmora-pos-hand-over";
constexpr std::chrono::milliseconds kRetryListening{100};
constexpr std::chrono::milliseconds kLongestShutdown{5'000};

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle owned(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

std::string last_cause() { return system_message(GetLastError()); }

// What is left of a deadline, in milliseconds for a wait.
DWORD ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

std::wstring hex(std::uint64_t value) {
  std::wstring text(16, L'0');
  for (auto digit = text.rbegin(); digit != text.rend(); ++digit, value >>= 4)
    *digit = L"0123456789abcdef"[value & 0xf];
  return text;
}

Result<std::wstring> user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return fail(last_cause());
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return fail(last_cause());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return fail(last_cause());
  std::unique_ptr<void, LocalFreer> kept(text);
  return std::wstring(text);
}

struct PipeAddress {
  std::wstring name;
  std::wstring sid;
};

// The folder is named by its volume and file index, which every spelling of
// its path shares; the session and user keep apart what the folder does not.
Result<PipeAddress> pipe_address(const std::filesystem::path& folder) {
  auto folder_failure = [&] {
    return fail("unable to open the folder " + utf8_of(folder.native()) + ": " + last_cause());
  };
  UniqueHandle opened =
      owned(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened) return folder_failure();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info)) return folder_failure();
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return fail(last_cause());
  auto sid = user_sid();
  if (!sid) return fail(sid.error());
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return PipeAddress{L"\\\\.\\pipe\\velmora-pos-instance." + std::to_wstring(session) + L"." + sid.value() + L"." +
                         hex(info.dwVolumeSerialNumber) + L"." + hex(index),
                     std::move(sid.value())};
}

class PipeListener final : public HandOverListener {
 public:
  static Result<std::unique_ptr<HandOverListener>> open(const std::filesystem::path& folder) {
    auto address = pipe_address(folder);
    if (!address) return fail(address.error());
    auto listener = std::unique_ptr<PipeListener>(new PipeListener(std::move(address.value())));
    const std::string at = "unable to listen at " + utf8_of(listener->name_) + ": ";
    // The user alone may open the pipe or make instances of it.
    const std::wstring rules = L"O:" + listener->sid_ + L"D:P(A;;GA;;;" + listener->sid_ + L")";
    void* descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return fail(at + last_cause());
    listener->descriptor_.reset(descriptor);
    // The first instance, refused when the name is already taken.
    UniqueHandle first = listener->make_instance(FILE_FLAG_FIRST_PIPE_INSTANCE);
    if (!first) return fail(at + last_cause());
    listener->port_ = owned(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!listener->port_) return fail(at + last_cause());
    try {
      listener->thread_ =
          std::thread([self = listener.get(), pipe = std::move(first)]() mutable { self->run(std::move(pipe)); });
    } catch (const std::system_error& error) {
      return fail(at + error.what());
    }
    return std::unique_ptr<HandOverListener>(std::move(listener));
  }

  ~PipeListener() override {
    {
      std::lock_guard guard(mutex_);
      ending_ = true;
      window_for_pipe_ = nullptr;
    }
    // Nothing is posted to it from here on: its handle may name another window later.
    if (window_) DestroyWindow(window_);
    if (thread_.joinable()) {
      PostQueuedCompletionStatus(port_.get(), 0, kWakeKey, nullptr);
      thread_.join();
    }
  }

  void serve(Present present) override {
    present_ = std::move(present);
    if (!window_) {
      WNDCLASSEXW kind{};
      kind.cbSize = sizeof kind;
      kind.lpfnWndProc = on_message;
      kind.hInstance = GetModuleHandleW(nullptr);
      kind.lpszClassName = kWindowClass;
      RegisterClassExW(&kind);  // already registered by an earlier listener: as good
      window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
      // Without it, requests wait unanswered and the askers see them queued.
      if (!window_) return;
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      std::lock_guard guard(mutex_);
      window_for_pipe_ = window_;
    }
    // The requests that came before.
    PostMessageW(window_, kPresentMessage, 0, 0);
  }

 private:
  enum class Stage { Listening, Reading, Presenting, Answering, Draining };

  struct Connection;
  // The OVERLAPPED first: a completion hands back its address.
  struct Io {
    OVERLAPPED overlapped{};
    Connection* connection = nullptr;
  };

  struct Connection {
    Io io;
    UniqueHandle pipe;
    std::uint64_t id = 0;
    Stage stage = Stage::Listening;
    bool in_flight = false;
    bool closing = false;
    Clock::time_point deadline = Clock::time_point::max();
    hand_over::RequestReader request;
    char chunk[256];
  };

  struct Request {
    std::uint64_t id;
    std::string startup_id;
  };

  struct Answer {
    std::uint64_t id;
    Presentation presentation;
  };

  explicit PipeListener(PipeAddress address) : name_(std::move(address.name)), sid_(std::move(address.sid)) {}

  UniqueHandle make_instance(DWORD first = 0) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor_.get(), FALSE};
    return owned(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes));
  }

  // The serving thread.

  static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kPresentMessage) return DefWindowProcW(window, message, wparam, lparam);
    if (auto* self = reinterpret_cast<PipeListener*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->present_waiting();
    return 0;
  }

  void present_waiting() {
    std::deque<Request> requests;
    {
      std::lock_guard guard(mutex_);
      requests.swap(waiting_);
    }
    if (requests.empty()) return;
    std::vector<Answer> answers;
    for (const auto& request : requests) answers.push_back({request.id, present_(request.startup_id)});
    {
      std::lock_guard guard(mutex_);
      answers_.insert(answers_.end(), answers.begin(), answers.end());
    }
    PostQueuedCompletionStatus(port_.get(), 0, kWakeKey, nullptr);
  }

  // The pipe thread.

  void run(UniqueHandle first) {
    listen_on(std::move(first));
    for (;;) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* done = nullptr;
      const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &done, next_wait());
      const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      if (done) {
        Connection& connection = *reinterpret_cast<Io*>(done)->connection;
        connection.in_flight = false;
        if (connection.closing) {
          connections_.erase(connection.id);
        } else {
          completed(connection, error, bytes);
        }
      } else if (key == kWakeKey && ok) {
        if (!take_answers()) break;
      } else if (error != WAIT_TIMEOUT) {
        break;  // the port itself failed
      }
      expire();
      if (!listening_) listen_on(make_instance());
    }
    shut_down();
  }

  DWORD next_wait() const {
    Clock::time_point next = listening_ ? Clock::time_point::max() : Clock::now() + kRetryListening;
    for (const auto& [id, connection] : connections_)
      if (!connection->closing) next = std::min(next, connection->deadline);
    return next == Clock::time_point::max() ? INFINITE : ms_until(next);
  }

  void listen_on(UniqueHandle pipe) {
    if (!pipe || !CreateIoCompletionPort(pipe.get(), port_.get(), kPipeKey, 0)) return;  // tried again shortly
    auto connection = std::make_unique<Connection>();
    connection->io.connection = connection.get();
    connection->pipe = std::move(pipe);
    connection->id = next_id_++;
    Connection& added = *connection;
    connections_.emplace(added.id, std::move(connection));
    listening_ = &added;
    if (ConnectNamedPipe(added.pipe.get(), &added.io.overlapped)) {
      added.in_flight = true;
      return;
    }
    switch (GetLastError()) {
      case ERROR_IO_PENDING:
        added.in_flight = true;
        break;
      case ERROR_PIPE_CONNECTED:  // its client came first: no completion follows
        connected(added);
        break;
      default:
        close(added);
    }
  }

  void completed(Connection& connection, DWORD error, DWORD bytes) {
    switch (connection.stage) {
      case Stage::Listening:
        if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED) {
          connected(connection);
        } else {
          close(connection);
        }
        return;
      case Stage::Reading:
        if (error != ERROR_SUCCESS || bytes == 0) return close(connection);
        switch (connection.request.add(std::string_view(connection.chunk, bytes))) {
          case hand_over::RequestReader::State::Incomplete:
            return read(connection);
          case hand_over::RequestReader::State::Complete:
            return to_serving_thread(connection);
          case hand_over::RequestReader::State::Garbled:
            return close(connection);
        }
        return;
      case Stage::Answering:
        if (error != ERROR_SUCCESS) return close(connection);
        connection.stage = Stage::Draining;
        return read(connection);
      case Stage::Presenting:
      case Stage::Draining:
        return close(connection);
    }
  }

  void connected(Connection& connection) {
    if (listening_ == &connection) listening_ = nullptr;
    connection.stage = Stage::Reading;
    connection.deadline = Clock::now() + hand_over::request_within;
    make_room();
    read(connection);
  }

  // Past the most kept, the oldest gives way.
  void make_room() {
    std::size_t kept = 0;
    for (const auto& [id, connection] : connections_)
      if (connection->stage != Stage::Listening && !connection->closing) ++kept;
    for (auto at = connections_.begin(); kept > hand_over::most_pending && at != connections_.end();) {
      Connection& oldest = *(at++)->second;
      if (oldest.stage == Stage::Listening || oldest.closing) continue;
      close(oldest);
      --kept;
    }
  }

  void read(Connection& connection) {
    connection.io.overlapped = OVERLAPPED{};
    began(connection, ReadFile(connection.pipe.get(), connection.chunk, sizeof connection.chunk, nullptr,
                               &connection.io.overlapped));
  }

  void write_shown(Connection& connection) {
    connection.stage = Stage::Answering;
    connection.io.overlapped = OVERLAPPED{};
    began(connection, WriteFile(connection.pipe.get(), hand_over::shown.data(),
                                static_cast<DWORD>(hand_over::shown.size()), nullptr, &connection.io.overlapped));
  }

  // Done at once or pending, its completion comes through the port; refused, the connection is done.
  void began(Connection& connection, BOOL done_at_once) {
    if (done_at_once || GetLastError() == ERROR_IO_PENDING) {
      connection.in_flight = true;
    } else {
      close(connection);
    }
  }

  void to_serving_thread(Connection& connection) {
    connection.stage = Stage::Presenting;
    connection.deadline = Clock::now() + hand_over::request_within;
    std::lock_guard guard(mutex_);
    // A serving thread that long behind gets no more to do.
    if (waiting_.size() >= hand_over::most_pending) return close(connection);
    waiting_.push_back({connection.id, connection.request.startup_id()});
    if (window_for_pipe_) PostMessageW(window_for_pipe_, kPresentMessage, 0, 0);
  }

  // False once the listener is ending.
  bool take_answers() {
    std::vector<Answer> answers;
    {
      std::lock_guard guard(mutex_);
      if (ending_) return false;
      answers.swap(answers_);
    }
    for (const auto& answer : answers) {
      auto found = connections_.find(answer.id);
      // Gone meanwhile: closed for its time, or made room for a newer one.
      if (found == connections_.end() || found->second->closing || found->second->stage != Stage::Presenting) continue;
      if (answer.presentation == Presentation::Shown) {
        write_shown(*found->second);
      } else {
        close(*found->second);
      }
    }
    return true;
  }

  void expire() {
    const auto now = Clock::now();
    std::vector<Connection*> late;
    for (const auto& [id, connection] : connections_)
      if (!connection->closing && connection->deadline <= now) late.push_back(connection.get());
    for (Connection* connection : late) close(*connection);
  }

  void close(Connection& connection) {
    if (listening_ == &connection) listening_ = nullptr;
    if (!connection.in_flight) {
      connections_.erase(connection.id);
      return;
    }
    if (connection.closing) return;
    connection.closing = true;
    CancelIoEx(connection.pipe.get(), &connection.io.overlapped);
  }

  void shut_down() {
    std::vector<Connection*> all;
    for (const auto& [id, connection] : connections_) all.push_back(connection.get());
    for (Connection* connection : all) close(*connection);
    const auto bound = Clock::now() + kLongestShutdown;
    while (!connections_.empty() && Clock::now() < bound) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* done = nullptr;
      GetQueuedCompletionStatus(port_.get(), &bytes, &key, &done, ms_until(bound));
      if (done) connections_.erase(reinterpret_cast<Io*>(done)->connection->id);
    }
    // Never completed: left to the system rather than freed under its writes.
    for (auto& [id, connection] : connections_) (void)connection.release();
  }

  const std::wstring name_;
  const std::wstring sid_;
  std::unique_ptr<void, LocalFreer> descriptor_;
  UniqueHandle port_;
  std::thread thread_;

  // The serving thread's.
  Present present_;
  HWND window_ = nullptr;

  // The pipe thread's. Oldest first.
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t next_id_ = 0;
  Connection* listening_ = nullptr;

  // Between the two.
  std::mutex mutex_;
  std::deque<Request> waiting_;
  std::vector<Answer> answers_;
  HWND window_for_pipe_ = nullptr;
  bool ending_ = false;
};

enum class IoEnd { Done, TimedOut, Failed };

// Waits for an overlapped I/O until the deadline; cancelled past it.
IoEnd finish(HANDLE pipe, OVERLAPPED& io, BOOL started, Clock::time_point deadline, DWORD& bytes) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return IoEnd::Failed;
  if (WaitForSingleObject(io.hEvent, ms_until(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &io);
    GetOverlappedResult(pipe, &io, &bytes, TRUE);
    return IoEnd::TimedOut;
  }
  return GetOverlappedResult(pipe, &io, &bytes, FALSE) ? IoEnd::Done : IoEnd::Failed;
}

}  // namespace

Result<std::wstring> hand_over_pipe_name(const std::filesystem::path& folder) {
  auto address = pipe_address(folder);
  if (!address) return fail(address.error());
  return std::move(address->name);
}

Result<std::unique_ptr<HandOverListener>> HandOverListener::open(const std::filesystem::path& folder) {
  return PipeListener::open(folder);
}

HandOverAnswer ask_owner_to_present(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  auto address = pipe_address(folder);
  if (!address) return HandOverAnswer::NotListening;
  const auto deadline = Clock::now() + wait;
  UniqueHandle pipe;
  for (;;) {
    // Identification only: the pipe's server may learn who asks, never act as this user.
    pipe = owned(CreateFileW(address->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    // Missing, or refused: nobody takes the request now. Every instance busy is
    // a passing moment: the owner makes the next one at once.
    if (GetLastError() != ERROR_PIPE_BUSY || ms_until(deadline) == 0) return HandOverAnswer::NotListening;
    WaitNamedPipeW(address->name.c_str(), std::max<DWORD>(ms_until(deadline), 1));
  }
  // The desktop lets a window come to the front when the start the user made names its process.
  ULONG owner = 0;
  if (GetNamedPipeServerProcessId(pipe.get(), &owner)) AllowSetForegroundWindow(owner);

  UniqueHandle event = owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return HandOverAnswer::NotListening;
  OVERLAPPED io{};
  io.hEvent = event.get();
  DWORD bytes = 0;
  const std::string request = hand_over::request_line({});
  const BOOL sent = WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), nullptr, &io);
  switch (finish(pipe.get(), io, sent, deadline, bytes)) {
    case IoEnd::Done:
      if (bytes != request.size()) return HandOverAnswer::NotListening;
      break;
    case IoEnd::TimedOut:
      return HandOverAnswer::Queued;
    case IoEnd::Failed:
      return HandOverAnswer::NotListening;
  }

  hand_over::AnswerReader answer;
  for (;;) {
    char chunk[64];
    io = OVERLAPPED{};
    io.hEvent = event.get();
    const BOOL got = ReadFile(pipe.get(), chunk, sizeof chunk, nullptr, &io);
    switch (finish(pipe.get(), io, got, deadline, bytes)) {
      case IoEnd::Done:
        break;
      case IoEnd::TimedOut:
        return HandOverAnswer::Queued;
      case IoEnd::Failed:  // closed unanswered: the owner is ending
        return HandOverAnswer::NotListening;
    }
    if (bytes == 0) return HandOverAnswer::NotListening;
    if (auto answered = answer.add(std::string_view(chunk, bytes))) return *answered;
  }
}

}  // namespace velmora
