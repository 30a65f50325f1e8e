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

Reply::Reply(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

void Reply::answer(Result<Json> result) const {
  if (m_state->done.exchange(true)) return;
  if (m_state->sink) m_state->sink(std::move(result));
}

void Reply::resolve(Json value) const { answer(Result<Json>(std::move(value))); }
void Reply::reject(std::string text) const { answer(fail(std::move(text))); }
bool Reply::answered() const { return m_state->done.load(); }

}  // namespace velmora
