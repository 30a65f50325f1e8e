#pragma once
// One call from the pages and the one answer it gets.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace velmora {

struct IpcCall {
  std::string name;  // "plugin:<service>|<command>" or a native command name
  // Members the page passed as a Uint8Array are JSON binary values (see call_message.h).
  Json args = Json::object();
  // Set when the page passed raw bytes (a Uint8Array) instead of an object of arguments.
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string window_label;  // "main"
  std::string origin;        // origin of the calling page, e.g. "velmora://localhost"
  bool top_frame = false;    // made by the page itself, not by a frame inside it
};

// Answers one call exactly once. Copies share the answer; any thread may answer
// (the sink decides how the answer reaches the page). A call dropped without an
// answer is rejected so the page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(Result<Json>)>;
  explicit Reply(Sink sink);

  void resolve(Json value) const;
  void reject(std::string text) const;
  void answer(Result<Json> result) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A shell service addressed as "plugin:<name>|<command>".
class Service {
 public:
  virtual ~Service() = default;
  // `command` is the part after the bar. The gate has already allowed the call.
  virtual void handle(const std::string& command, const IpcCall& call, Reply reply) = 0;
};

}  // namespace velmora
