/*
 * Builds one body-read answer. A chunk that is well-formed UTF-8 without NUL goes out as text,
 * either as is or ASCII-escaped as JSON. Any other chunk goes out as base64. `done` chooses the
 * capital tag.
 */
#include "shell/http/body_chunk.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "shell/json_text.h"

namespace velmora {

std::string body_chunk(std::string_view chunk, bool done, BodyText mode, JsonScan& scan) {
  std::string answer;
  const bool text = chunk.find('\0') == std::string_view::npos && is_well_formed_utf8(chunk);
  if (!text) {
    // A base64 chunk still goes through the JSON reading, so `scan` stays in step for the next
    // chunk.
    if (mode == BodyText::AsciiJson) read_json_text(chunk, scan);
    answer = done ? "B" : "b";
    answer += base64_encode(chunk);
    return answer;
  }
  answer.reserve(chunk.size() + (mode == BodyText::AsciiJson ? chunk.size() / 4 : 0) + 1);
  answer = done ? "T" : "t";
  if (mode == BodyText::AsciiJson) {
    append_ascii_json(answer, chunk, scan);
  } else {
    answer.append(chunk);
  }
  return answer;
}

}  // namespace velmora
