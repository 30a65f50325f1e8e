#pragma once
// When the statement running on a connection must stop: once it has run for
// its time limit, or once the connection's owner is ending. SQLite's progress
// handler asks every few thousand steps of the statement; a stopped statement
// fails with SQLITE_INTERRUPT, and SQLite rolls back what it has to.
//
// Only the connection's worker starts statements and asks; the end may be set
// from any thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace velmora {

// How long one statement of the pages may run. Their own take far less: a whole
// catalogue of 50,000 products is cached in about a second.
inline constexpr std::chrono::milliseconds kStatementTimeLimit{30'000};
// Once the owner is ending, how long one statement may hold the queue behind
// it: a statement without end running at the close is stopped after this,
// and what the page queued behind it is still written.
inline constexpr std::chrono::milliseconds kEndingStatementLimit{500};

inline constexpr const char* kStoppedForEnding = "the program is ending: the statement was stopped";
inline constexpr const char* kNotRunForEnding = "the program is ending: the statement was not run";

class StatementClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether a statement is held to the time limit or only to the end.
  enum class Bound { time_limit, end_only };

  explicit StatementClock(std::chrono::milliseconds limit = kStatementTimeLimit,
                          std::chrono::milliseconds ending_limit = kEndingStatementLimit)
      : limit_(limit), ending_limit_(ticks(Clock::duration(ending_limit))) {}
  StatementClock(const StatementClock&) = delete;
  StatementClock& operator=(const StatementClock&) = delete;

  // A statement starts now; false once the end has passed, and then it must not run.
  bool start(Bound bound = Bound::time_limit) {
    stopped_ = Stop::no;
    const Ticks now = ticks(Clock::now());
    started_ = now;
    deadline_ = bound == Bound::time_limit ? now + ticks(Clock::duration(limit_)) : kNever;
    return now < end_.load(std::memory_order_relaxed);
  }

  // From any thread: a statement still running at `when` stops then, and none starts after it.
  void end_at(Clock::time_point when) {
    ending_since_.store(ticks(Clock::now()), std::memory_order_relaxed);
    end_.store(ticks(when), std::memory_order_relaxed);
  }
  // Whether the owner's end has been set: it is ending.
  bool ending() const { return end_.load(std::memory_order_relaxed) != kNever; }

  // The progress handler's question: one clock read.
  bool must_stop() {
    const Ticks now = ticks(Clock::now());
    if (now >= deadline_) {
      stopped_ = Stop::too_long;
    } else if (const Ticks end = end_.load(std::memory_order_relaxed); end != kNever) {
      const Ticks since = std::max(started_, ending_since_.load(std::memory_order_relaxed));
      if (now >= end || now - since >= ending_limit_) stopped_ = Stop::ending;
    }
    return stopped_ != Stop::no;
  }

  // The failure text of the statement just run when this clock stopped it.
  std::optional<std::string> stop_text() const {
    switch (stopped_) {
      case Stop::no:
        break;
      case Stop::too_long:
        return "the statement ran longer than " + limit_text() + " and was stopped";
      case Stop::ending:
        return kStoppedForEnding;
    }
    return std::nullopt;
  }

 private:
  using Ticks = std::int64_t;
  static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();
  enum class Stop { no, too_long, ending };

  static Ticks ticks(Clock::time_point at) { return ticks(at.time_since_epoch()); }
  static Ticks ticks(Clock::duration span) { return static_cast<Ticks>(span.count()); }

  std::string limit_text() const {
    const auto ms = limit_.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  }

  const std::chrono::milliseconds limit_;
  const Ticks ending_limit_;
  Ticks started_ = 0;        // the running statement's, worker only
  Ticks deadline_ = kNever;  // the running statement's, worker only
  Stop stopped_ = Stop::no;  // worker only
  std::atomic<Ticks> ending_since_{kNever};
  std::atomic<Ticks> end_{kNever};
};

}  // namespace velmora
