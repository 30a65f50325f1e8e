#include "terminal/reply_window.h"

#include <gtest/gtest.h>

#include "pty_pair.h"

namespace velmora {
namespace {

TEST(ReplyWindow, IsLimitedTo100Through10000AndDefaultsTo2000) {
  const struct {
    std::optional<std::uint64_t> given;
    std::int64_t window;
  } cases[] = {{std::nullopt, 2000}, {0, 100},       {99, 100},      {100, 100},
               {150, 150},           {10000, 10000}, {50000, 10000}, {UINT64_MAX, 10000}};
  for (const auto& c : cases) EXPECT_EQ(reply_window(c.given).count(), c.window);
}

TEST(ReplyWindow, CollectsEveryChunkUntilTheLineFallsSilent) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 9600, std::chrono::milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  // Bytes already waiting, and more than one read buffer of them: every read appends.
  std::vector<std::uint8_t> sent(3000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  pty.terminal_writes(sent);
  auto reply = collect_reply(connection.value(), std::chrono::milliseconds(10000));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->bytes, sent);
  // Ended by the silence after the last chunk (three reads with their pauses, then one 100 ms read), far
  // inside the 10 s window.
  EXPECT_LT(std::chrono::steady_clock::now() - reply->started, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace velmora
