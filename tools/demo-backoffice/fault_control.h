#pragma once
// Failure injection for tests: makes the next calls under /api fail on purpose.
//
// Modes: "off" (answer normally), "http500_html" (500 with an HTML page),
// "success_false" (200 with success false), "status_json" (`status` with a
// JSON refusal), "redirect" (`status`, default 302, to `location`, no body),
// "delay" (wait, then answer normally), "hang" (answer nothing until the plan
// changes or the server stops; then answer normally). A plan applies to the next `count` calls whose
// path starts with `path` (all calls under /api when absent), or to every such
// call until the next plan when `count` is absent or 0.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace velmora::demo {

enum class FaultMode { off, http500_html, success_false, status_json, redirect, delay, hang };

struct Fault {
  FaultMode mode = FaultMode::off;
  int delay_ms = 0;
  std::string message;
  int status = 0;
  std::string location;
};

class FaultControl {
 public:
  // Replaces the plan from the control call's body; a held call is let go.
  Result<void> set(const Json& body);
  Json describe() const;

  // The fault of one call to `path`, counting it against the plan.
  Fault take(const std::string& path);
  // Waits out a delay; ends early when the server stops.
  void pause(int delay_ms);
  // Holds a hung call until the plan changes or the server stops.
  void hold();
  // At shutdown: lets every waiting call go and makes later waits return at once.
  void release_all();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  FaultMode mode_ = FaultMode::off;
  std::optional<int> remaining_;
  int delay_ms_ = 0;
  std::string path_;
  std::string message_;
  int status_ = 0;
  std::string location_;
  unsigned generation_ = 0;
  bool stopping_ = false;
};

}  // namespace velmora::demo
