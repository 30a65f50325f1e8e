/*
 * Builds the hand-over's request line and reads requests and answers as their bytes arrive: each
 * reader keeps appending bytes until a line end, then judges only the first line.
 */
#include "shell/instance/hand_over_line.h"

#include <algorithm>

namespace velmora::hand_over {
namespace {

constexpr std::string_view kRequest = "present";
constexpr std::size_t kLongestStartupId = 256;

// The startup id of a request line, empty when it carries none; nothing when
// the line is not a request.
std::optional<std::string> startup_id_of(std::string_view line) {
  if (!line.starts_with(kRequest)) return std::nullopt;
  line.remove_prefix(kRequest.size());
  if (line.empty()) return std::string();
  // Rejects a longer word such as "presently": only a space may follow "present".
  if (line.front() != ' ') return std::nullopt;
  line.remove_prefix(1);
  // An invalid id still makes a request, just one with no id: "present a\tb" is answered like
  // "present".
  return valid_startup_id(line) ? std::string(line) : std::string();
}

}  // namespace

bool valid_startup_id(std::string_view id) {
  return !id.empty() && id.size() <= kLongestStartupId &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::string request_line(std::string_view startup_id) {
  std::string line(kRequest);
  if (valid_startup_id(startup_id)) line.append(" ").append(startup_id);
  return line + "\n";
}

RequestReader::State RequestReader::add(std::string_view bytes) {
  received_.append(bytes);
  const auto end = received_.find('\n');
  // Bytes after the first line end are ignored; with no line end, past 512 bytes the line can no
  // longer be a request.
  if (end == std::string::npos) return received_.size() <= longest_line ? State::Incomplete : State::Garbled;
  auto id = startup_id_of(std::string_view(received_).substr(0, end));
  if (!id) return State::Garbled;
  startup_id_ = std::move(*id);
  return State::Complete;
}

std::optional<HandOverAnswer> AnswerReader::add(std::string_view bytes) {
  received_.append(bytes);
  // Matches "shown\n" with its line end, so "shownx\n" counts as nobody listening.
  if (received_.find('\n') != std::string::npos)
    return received_.starts_with(shown) ? HandOverAnswer::Shown : HandOverAnswer::NotListening;
  if (received_.size() > longest_line) return HandOverAnswer::NotListening;
  return std::nullopt;
}

}  // namespace velmora::hand_over
