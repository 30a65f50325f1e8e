/*
 * Every copy of a Reply shares one state holding the sink and a done flag. Only the first answer
 * to swap that flag to true reaches the sink. When the last copy is destroyed without an answer,
 * the call is rejected.
 */
#include "shell/ipc.h"

#include <atomic>
#include <mutex>

namespace velmora {

struct Reply::State {
  Sink sink;
  std::atomic<bool> done{false};
  ~State() {
    if (!done.exchange(true) && sink) sink(fail("the call was dropped without an answer"));
  }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::answer(Result<Json> result) const {
  if (state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(result));
}

void Reply::resolve(Json value) const { answer(Result<Json>(std::move(value))); }
void Reply::reject(std::string text) const { answer(fail(std::move(text))); }
bool Reply::answered() const { return state_->done.load(); }

}  // namespace velmora
