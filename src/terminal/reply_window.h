#pragma once
// Collecting the terminal's reply within a bounded window.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "terminal/serial_port.h"

namespace velmora {

inline constexpr std::uint64_t kDefaultReplyWindowMs = 2000;
inline constexpr std::uint64_t kMinReplyWindowMs = 100;
inline constexpr std::uint64_t kMaxReplyWindowMs = 10000;
inline constexpr std::size_t kReplyReadBufferSize = 1024;
inline constexpr std::chrono::milliseconds kReplyPause{50};

// timeoutMs limited to 100..10000; 2000 when absent.
std::chrono::milliseconds reply_window(std::optional<std::uint64_t> timeout_ms);

struct CollectedReply {
  std::vector<std::uint8_t> bytes;
  std::chrono::steady_clock::time_point started;
};

// Reads until, after at least one byte, one read waits its whole time-out silent, or until the window has
// run out or the program is ending (looked at between reads only). A read failure other than a time-out
// fails with its cause.
Result<CollectedReply> collect_reply(SerialConnection& connection, std::chrono::milliseconds window);

}  // namespace velmora
