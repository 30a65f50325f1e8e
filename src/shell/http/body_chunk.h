#pragma once
// The answer of one body read, as the page reads it: not JSON, but a tag
// followed by the chunk, so that a catalogue crosses as the text it is and
// the page never parses it twice.
//   't' text, more follows    'T' text, the last chunk
//   'b' base64, more follows  'B' base64, the last chunk
// Text is well-formed UTF-8 without NUL; any other chunk goes as base64.
#include <string>
#include <string_view>

#include "shell/json_text.h"

namespace velmora {

enum class BodyText {
  AsIs,
  // The body is read as JSON: a non-ASCII character inside a JSON string is
  // written as \u escapes, the same value to a JSON reader. The text then
  // stays one byte a character in the page's script engine (Arabic names take
  // two otherwise, for the whole text). Everything else is copied as it is,
  // so a body that is not valid JSON stays invalid.
  AsciiJson,
};

// The answer for `chunk` (cut at a UTF-8 boundary where it is text); `scan`
// carries the JSON reading from one chunk to the next.
std::string body_chunk(std::string_view chunk, bool done, BodyText mode, JsonScan& scan);

}  // namespace velmora
