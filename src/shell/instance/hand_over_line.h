#pragma once
// The hand-over's one-line request and answer (see hand_over.h), read as their
// bytes arrive, and the rules every owner keeps for its connections.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/instance/hand_over.h"

namespace velmora::hand_over {

// A connection that has not sent its whole request by then is closed: idle
// connections cannot pile up in front of a real start.
inline constexpr std::chrono::milliseconds request_within{2'000};

// Connections still sending their request that an owner keeps at once; a
// newer one takes the place of the oldest.
inline constexpr std::size_t most_pending = 64;

inline constexpr std::string_view shown = "shown\n";

inline constexpr std::size_t longest_line = 512;

// A launcher's startup id that can travel in a request: printable, no spaces.
bool valid_startup_id(std::string_view id);

// "present", or "present <id>" when the id is valid, with its line end.
std::string request_line(std::string_view startup_id);

// The owner's side: a request as its bytes arrive.
class RequestReader {
 public:
  enum class State {
    Incomplete,  // no line end yet
    Complete,    // a request: startup_id() holds its id, empty when it carries none
    Garbled,     // not a request, or a line too long for one: close unanswered
  };

  State add(std::string_view bytes);
  const std::string& startup_id() const { return startup_id_; }

 private:
  std::string received_;
  std::string startup_id_;
};

// The asker's side: the owner's answer as its bytes arrive, nothing while it
// is incomplete. Any line but "shown" counts as nobody listening.
class AnswerReader {
 public:
  std::optional<HandOverAnswer> add(std::string_view bytes);

 private:
  std::string received_;
};

}  // namespace velmora::hand_over
