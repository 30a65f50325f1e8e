/*
 * reply_window turns the caller's optional time-out into a bounded window, and collect_reply reads
 * the terminal's answer within it. The exchange commands call both after their write and flush, so
 * the window starts after the request has been transmitted.
 */
#include "terminal/reply_window.h"

#include <algorithm>
#include <array>
#include <thread>

#include "base/program_ending.h"

namespace velmora {

std::chrono::milliseconds reply_window(std::optional<std::uint64_t> timeout_ms) {
  // 50 becomes 100, 0 becomes 100, 60000 becomes 10000, and an absent value gives 2000.
  const std::uint64_t ms =
      timeout_ms ? std::clamp(*timeout_ms, kMinReplyWindowMs, kMaxReplyWindowMs) : kDefaultReplyWindowMs;
  return std::chrono::milliseconds(ms);
}

Result<CollectedReply> collect_reply(SerialConnection& connection, std::chrono::milliseconds window) {
  CollectedReply reply;
  reply.started = std::chrono::steady_clock::now();
  std::array<std::uint8_t, kReplyReadBufferSize> buffer{};
  // Once the program is ending nobody waits for the reply: the window ends there.
  while (!program_ending() && std::chrono::steady_clock::now() - reply.started < window) {
    const SerialRead read = connection.read(buffer);
    switch (read.status) {
      case SerialRead::Status::bytes:
        // A read with no bytes just loops until the window ends.
        if (read.count > 0) {
          reply.bytes.insert(reply.bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(read.count));
          std::this_thread::sleep_for(kReplyPause);  // let the rest of the answer arrive
        }
        break;
      case SerialRead::Status::timed_out:
        // A time-out before any byte keeps waiting, so a slow terminal still has the rest of the
        // window to start answering.
        if (!reply.bytes.empty()) return reply;
        break;
      case SerialRead::Status::failed:
        return fail(read.cause);
    }
  }
  // An ended window or an ending program returns what has arrived, possibly nothing, as a success.
  return reply;
}

}  // namespace velmora
