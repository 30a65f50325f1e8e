/*
 * Turns one body piece into a tagged string: upper case marks the last piece, T for UTF-8 text, B
 * for base64.
 */
#include "shell/http/body_piece.h"

#include "base/utf8.h"
#include "shell/http/base64.h"
#include "shell/json_text.h"

namespace velmora {

std::string body_piece(std::string_view piece, bool done, BodyText mode, JsonScan& scan) {
  std::string answer;
  // A NUL byte sends a piece to base64 even when it is valid UTF-8.
  const bool text = piece.find('\0') == std::string_view::npos && is_well_formed_utf8(piece);
  if (!text) {
    // Binary pieces still go through the scan, so it sees every byte.
    if (mode == BodyText::AsciiJson) read_json_text(piece, scan);
    answer = done ? "B" : "b";
    answer += base64_encode(piece);
    return answer;
  }
  answer.reserve(piece.size() + (mode == BodyText::AsciiJson ? piece.size() / 4 : 0) + 1);
  answer = done ? "T" : "t";
  if (mode == BodyText::AsciiJson) {
    append_ascii_json(answer, piece, scan);
  } else {
    answer.append(piece);
  }
  return answer;
}

}  // namespace velmora
