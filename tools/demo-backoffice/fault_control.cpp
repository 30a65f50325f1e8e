/*
 * Keeps one failure plan under a mutex. set checks a control body and replaces the plan; take
 * reads the plan for each /api call and counts counted plans down; pause and hold block the
 * calling worker on the condition variable. Each set bumps generation_ and notifies, which wakes
 * held calls. release_all sets stopping_ for shutdown, after which every wait returns at once.
 */
#include "fault_control.h"

#include <chrono>

namespace velmora::demo {

namespace {

// These names are the wire form of the modes, used both by describe and by mode_of; a value
// outside the enum reads as "off".
const char* mode_name(FaultMode mode) {
  switch (mode) {
    case FaultMode::off:
      return "off";
    case FaultMode::http500_html:
      return "http500_html";
    case FaultMode::success_false:
      return "success_false";
    case FaultMode::status_json:
      return "status_json";
    case FaultMode::redirect:
      return "redirect";
    case FaultMode::delay:
      return "delay";
    case FaultMode::hang:
      return "hang";
  }
  return "off";
}

// A linear scan over the seven modes; an unknown name gives nullopt, which set reports as an
// error.
std::optional<FaultMode> mode_of(const std::string& name) {
  for (FaultMode mode : {FaultMode::off, FaultMode::http500_html, FaultMode::success_false, FaultMode::status_json,
                         FaultMode::redirect, FaultMode::delay, FaultMode::hang}) {
    if (name == mode_name(mode)) return mode;
  }
  return std::nullopt;
}

}  // namespace

Result<void> FaultControl::set(const Json& body) {
  if (!body.is_object() || !body.contains("mode") || !body["mode"].is_string()) return fail("\"mode\" is required");
  const auto mode = mode_of(body["mode"].get<std::string>());
  if (!mode) return fail("unknown mode: " + body["mode"].get<std::string>());
  // count may be absent or null; a count that is present must be a non-negative integer.
  const Json count = body.value("count", Json());
  if (!count.is_null() && (!count.is_number_integer() || count.get<int>() < 0))
    return fail("\"count\" must be a whole number");
  // delay_ms defaults to 2000 when absent and is checked and stored for every mode, though only
  // delay waits on it.
  const Json delay = body.value("delay_ms", Json(2000));
  if (!delay.is_number_integer() || delay.get<int>() < 0) return fail("\"delay_ms\" must be a whole number");
  // The default status is 302 for redirect and 0 otherwise, so status_json without a status fails
  // the range check, while {"mode":"redirect","location":"/x"} passes with 302.
  const Json status = body.value("status", Json(*mode == FaultMode::redirect ? 302 : 0));
  const bool needs_status = *mode == FaultMode::status_json || *mode == FaultMode::redirect;
  if (needs_status && (!status.is_number_integer() || status.get<int>() < 200 || status.get<int>() > 599))
    return fail("\"status\" must be an HTTP status from 200 to 599");
  const Json location = body.value("location", Json(""));
  if (*mode == FaultMode::redirect && (!location.is_string() || location.get<std::string>().empty()))
    return fail("\"location\" is required");
  {
    std::lock_guard lock(mutex_);
    mode_ = *mode;
    // count 0 and an absent count both mean no limit, so the plan holds until the next set.
    remaining_ = count.is_null() || count.get<int>() == 0 ? std::nullopt : std::optional<int>(count.get<int>());
    delay_ms_ = delay.get<int>();
    // A path or message that is not a string becomes empty; an empty path prefix matches every
    // path.
    path_ = body.value("path", Json("")).is_string() ? body.value("path", std::string()) : "";
    message_ = body.value("message", Json("")).is_string() ? body.value("message", std::string()) : "";
    status_ = needs_status ? status.get<int>() : 0;
    location_ = location.is_string() ? location.get<std::string>() : "";
    // generation_ changes on every set, so a held call is released even when the new plan equals
    // the old one.
    ++generation_;
  }
  changed_.notify_all();
  return {};
}

Json FaultControl::describe() const {
  std::lock_guard lock(mutex_);
  return Json{{"mode", mode_name(mode_)}, {"count", remaining_ ? Json(*remaining_) : Json()},
              {"delay_ms", delay_ms_},    {"path", path_},
              {"status", status_},        {"location", location_}};
}

Fault FaultControl::take(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Starts-with test: with path_ "/products", "/products/5" matches and "/sales" does not.
  if (mode_ == FaultMode::off || path.rfind(path_, 0) != 0) return Fault{};
  // An empty message falls back to the fixed default text.
  Fault fault{mode_, delay_ms_, message_.empty() ? "تعذر تنفيذ الطلب في الخادم التجريبي" : message_, status_,
              location_};
  // With count 3, remaining_ goes 2, 1, 0, and the third matching call turns the plan off.
  // Unlimited plans stay until the next set.
  if (remaining_ && --*remaining_ == 0) {
    mode_ = FaultMode::off;
    remaining_.reset();
  }
  return fault;
}

void FaultControl::pause(int delay_ms) {
  std::unique_lock lock(mutex_);
  // Returns after delay_ms or as soon as stopping_ is set, whichever comes first. The lock is
  // released while waiting, so set and take can go on.
  changed_.wait_for(lock, std::chrono::milliseconds(delay_ms), [&] { return stopping_; });
}

void FaultControl::hold() {
  std::unique_lock lock(mutex_);
  // The generation at entry is captured, so any later set releases this call, not only one that
  // changes the mode.
  const unsigned generation = generation_;
  changed_.wait(lock, [&] { return stopping_ || generation_ != generation; });
}

void FaultControl::release_all() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is never cleared here, so from now on pause and hold return without waiting.
    stopping_ = true;
  }
  changed_.notify_all();
}

}  // namespace velmora::demo
