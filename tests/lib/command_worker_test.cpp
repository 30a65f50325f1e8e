/*
 * Drives a CommandWorker with bodies that log to a shared Journal instead of touching devices, and
 * reads from that log the order, the thread and the overlap of the commands the worker runs.
 * Replies log their answers to the same journal, so each body's run and its answer interleave in
 * one list. The journal's gate holds print_raw, which keeps the worker busy while later calls are
 * queued behind it. Bodies is built before the worker and outlives it in both tests, because the
 * worker's thread runs bodies that write into its journal.
 */
#include "lib/command_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/program_commands.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// What the bodies and the answers did, in the order they did it, with the threads they did it on.
struct Journal {
  // Guards every field below; changed is signalled on each new event and when the gate opens,
  // which is what wait_for and wait_at_gate sleep on.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::thread::id> body_threads;
  // running counts bodies between enter and leave and most_running keeps its peak, so a value
  // above 1 would mean two bodies overlapped.
  int running = 0;
  int most_running = 0;
  bool gate_open = false;

  void note(const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  }
  // Bodies call these around their work.
  void enter(const std::string& body) {
    std::lock_guard lock(mutex);
    events.push_back(body + " runs");
    body_threads.push_back(std::this_thread::get_id());
    most_running = std::max(most_running, ++running);
    changed.notify_all();
  }
  // Does not signal, since no waiter looks at running.
  void leave() {
    std::lock_guard lock(mutex);
    --running;
  }
  void wait_at_gate() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return gate_open; });
  }
  void open_gate() {
    std::lock_guard lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
  // Returns false if the event has not appeared within 10 s, so a stuck worker fails the test
  // instead of hanging it.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// print_raw waits at the journal's gate, as a print would on a silent server; the other bodies answer at
// once, list_printers by throwing.
struct Bodies {
  Journal journal;
  TerminalState* state_seen = nullptr;
  decltype(program_command_rows()) rows = without_bodies(program_command_rows());

  Bodies() {
    // Holds its thread until the gate opens, so the worker stays on this call while later ones are
    // dispatched; the printer name "refuse" then yields a failure.
    body_of<"print_raw">(rows) = [this](const std::string& printer, const std::vector<std::uint8_t>&) -> Result<void> {
      journal.enter("print_raw " + printer);
      journal.wait_at_gate();
      journal.leave();
      if (printer == "refuse") return fail("تعذر فتح الطابعة: refuse");
      return {};
    };
    body_of<"terminal_connection_status">(rows) = [this](TerminalState& state) -> Result<TerminalConnectionStatus> {
      journal.enter("terminal_connection_status");
      // Keeps the address of the state the worker handed over, for the ending test to compare.
      state_seen = &state;
      journal.leave();
      return TerminalConnectionStatus{};
    };
    body_of<"connect_terminal">(rows) = [this](TerminalState&, const std::string&,
                                               std::uint32_t) -> Result<TerminalConnectionStatus> {
      journal.enter("connect_terminal");
      journal.leave();
      return TerminalConnectionStatus{};
    };
    body_of<"list_printers">(rows) = [this]() -> Result<std::vector<std::string>> {
      journal.enter("list_printers");
      journal.leave();
      // Throws after leave, so running is back to 0 and the exception's text must come back as the
      // refusal.
      throw std::runtime_error("spooler exploded");
    };
  }
  CommandTable table() const { return CommandTable(rows); }

  // A reply that writes its answer into the journal.
  Reply reply_for(const std::string& call) {
    return Reply([this, call](Result<Json> answer) {
      // Logs "<call> answered <JSON>" or "<call> refused <error>", the exact forms the expected
      // lists match.
      journal.note(call + (answer.ok() ? " answered " + answer.value().dump() : " refused " + answer.error()));
    });
  }
};

IpcCall call_of(const std::string& name, const char* args) { return IpcCall{.name = name, .args = Json::parse(args)}; }

TEST(CommandWorker, RunsTheCommandsOneAtATimeInTheirOrderAwayFromTheCallersThread) {
  Bodies bodies;
  const CommandTable table = bodies.table();
  CommandWorker worker(table);

  // Each call is taken at once, also while the first waits on its "device".
  EXPECT_TRUE(worker.dispatch(call_of("print_raw", R"({"printerName":"P1","data":[1]})"), bodies.reply_for("p1")));
  // Waiting here makes P1 the running body before the rest are queued, so the order checked below
  // does not race the first dispatch.
  ASSERT_TRUE(bodies.journal.wait_for("print_raw P1 runs"));
  EXPECT_TRUE(worker.dispatch(call_of("terminal_connection_status", "{}"), bodies.reply_for("status")));
  EXPECT_TRUE(worker.dispatch(call_of("print_raw", R"({"printerName":"refuse","data":[]})"), bodies.reply_for("p2")));
  EXPECT_TRUE(worker.dispatch(call_of("connect_terminal", R"({"baudRate":9600})"), bodies.reply_for("connect")));
  EXPECT_TRUE(worker.dispatch(call_of("list_printers", "{}"), bodies.reply_for("list")));
  // A name that is no command is left to the caller, untouched.
  Reply untouched([](Result<Json>) {});
  // Differs from a command only in case; dispatch returns false and the reply stays unanswered.
  EXPECT_FALSE(worker.dispatch(call_of("Print_raw", "{}"), untouched));
  EXPECT_FALSE(untouched.answered());

  // With the gate shut, 100 ms in which any queued body overtaking P1 would show up in the log.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(bodies.journal.snapshot(), std::vector<std::string>{"print_raw P1 runs"}) << "a later command overtook";
  bodies.journal.open_gate();
  ASSERT_TRUE(bodies.journal.wait_for("list refused spooler exploded"));

  // P1's void result answers null; p2 reaches the already open gate and passes its failure
  // through; connect is refused before its body because portName is missing; list_printers' throw
  // becomes list's refusal.
  EXPECT_EQ(bodies.journal.snapshot(), (std::vector<std::string>{
                                           "print_raw P1 runs",
                                           "p1 answered null",
                                           "terminal_connection_status runs",
                                           "status answered " + to_json(TerminalConnectionStatus{}).dump(),
                                           "print_raw refuse runs",
                                           "p2 refused تعذر فتح الطابعة: refuse",
                                           "connect refused invalid args `portName` for command `connect_terminal`: "
                                           "command connect_terminal missing required key portName",
                                           "list_printers runs",
                                           "list refused spooler exploded",
                                       }));
  // Together these show one body at a time, all on a single thread that is not the test's.
  EXPECT_EQ(bodies.journal.most_running, 1);
  const auto& threads = bodies.journal.body_threads;
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), static_cast<long>(threads.size()));
}

TEST(CommandWorker, EndingLetsTheQueuedCommandsGoAndWaitsForTheRunningOne) {
  Bodies bodies;
  const CommandTable table = bodies.table();
  TerminalState* worker_state = nullptr;
  std::thread device;
  {
    // Ends at the closing brace of this block while P1 is still held at the gate.
    CommandWorker worker(table);
    worker.dispatch(call_of("terminal_connection_status", "{}"), bodies.reply_for("status"));
    ASSERT_TRUE(bodies.journal.wait_for("status answered " + to_json(TerminalConnectionStatus{}).dump()));
    worker_state = bodies.state_seen;
    worker.dispatch(call_of("print_raw", R"({"printerName":"P1","data":[]})"), bodies.reply_for("p1"));
    ASSERT_TRUE(bodies.journal.wait_for("print_raw P1 runs"));
    worker.dispatch(call_of("print_raw", R"({"printerName":"P2","data":[]})"), bodies.reply_for("p2"));
    worker.dispatch(call_of("terminal_connection_status", "{}"), bodies.reply_for("status again"));
    // The window closes while P1 waits on its device; the device answers a little later.
    device = std::thread([&bodies] {
      std::this_thread::sleep_for(200ms);
      bodies.journal.open_gate();
    });
  }
  // Joined after the worker has ended; the thread uses bodies, which outlives both.
  device.join();
  const auto events = bodies.journal.snapshot();
  // P1 ended before the worker did; what was queued behind it never ran, and its calls were answered as dropped.
  EXPECT_EQ(std::count(events.begin(), events.end(), "p1 answered null"), 1);
  // P2 and the second status were queued behind P1, so they are answered as dropped instead of
  // being run.
  EXPECT_EQ(std::count(events.begin(), events.end(), "print_raw P2 runs"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "p2 refused the call was dropped without an answer"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "status again refused the call was dropped without an answer"), 1);
  // Only a state body run with another state could change state_seen; the second status never ran,
  // so it still holds the first call's address.
  EXPECT_EQ(bodies.state_seen, worker_state) << "the state commands use the worker's own state";
}

}  // namespace
}  // namespace velmora
