// Telling a session's terminal: the /proc stat line read, and the look-up's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pty_pair.h"
#include "terminal/session_terminal_linux.h"

namespace velmora {
namespace {

TEST(SessionTerminal, TheStatLineGivesTheControllingTerminalWhateverTheProcessIsCalled) {
  const struct {
    std::string line;
    std::optional<std::uint32_t> terminal;
  } cases[] = {
      {"1234 (bash) S 1 1234 1234 34816 1234 4194560 1 0 0 0\n", 34816},
      // A name may imitate the fields that follow it: only the last ")" ends it.
      {"99 (x) S 1 1 1 34821) S 10 99 99 0 -1 4194560\n", 0},
      {"7 (a (b) c) R 1 7 7 34817 7 0\n", 34817},
      // A large minor number sets the sign bit of the signed field.
      {"5 (w) S 2 0 0 -2146402304 -1 0\n", static_cast<std::uint32_t>(-2146402304)},
      {"8 (x) S 1 8 8 34816", 34816},
      {"8 (x) S 1 8 8", std::nullopt},
      {"8 (x) S 1 8 8 pts 8", std::nullopt},
      {"no name at all", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stat_terminal_field(c.line), c.terminal) << c.line;
  }
}

TEST(SessionTerminal, ALookUpThatOutlastsItsBoundTellsNothing) {
  testing::PtyPair free_terminal;
  auto answer = is_session_terminal(free_terminal.slave(), std::chrono::milliseconds(0));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "cannot tell whether a session holds the terminal: the processes took too long to read");
  EXPECT_TRUE(is_session_terminal(free_terminal.slave()).ok());
}

}  // namespace
}  // namespace velmora
