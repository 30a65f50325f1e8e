#pragma once
// Calls a shell service the way the router does and waits for its one answer.
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/ipc.h"
#include "shell/json_text.h"

namespace velmora::testing {

class PendingAnswer {
 public:
  explicit PendingAnswer(std::future<Result<Json>> future) : future_(std::move(future)) {}
  // The answer as the page reads it: one written as JSON text is parsed again.
  Result<Json> get() {
    if (future_.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error("no answer within 60 s");
    Result<Json> answer = future_.get();
    if (!answer) return answer;
    return decoded_json(answer.value());
  }
  // The answer of a command that answers a text of its own, not JSON (a body read).
  Result<std::string> get_text() {
    if (future_.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error("no answer within 60 s");
    Result<Json> answer = future_.get();
    if (!answer) return fail(answer.error());
    if (!answer.value().is_binary()) throw std::runtime_error("the answer is not a text of its own");
    const auto& bytes = answer.value().get_binary();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::future<Result<Json>> future_;
};

inline PendingAnswer start_call(Service& service, const std::string& command, Json args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  Reply reply([promise](Result<Json> result) { promise->set_value(std::move(result)); });
  IpcCall call;
  call.name = command;  // services read the command they are handed, not the full name
  call.args = std::move(args);
  call.window_label = "main";
  service.handle(command, call, reply);
  return PendingAnswer(std::move(future));
}

inline Result<Json> call(Service& service, const std::string& command, Json args) {
  return start_call(service, command, std::move(args)).get();
}

inline Result<std::string> call_text(Service& service, const std::string& command, Json args) {
  return start_call(service, command, std::move(args)).get_text();
}

}  // namespace velmora::testing
