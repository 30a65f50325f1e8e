#pragma once
// The text a page sends for one call. Its first line is JSON:
//   {"cmd": name, "args": {...}}                         named arguments
//   {"cmd": name, "args": {...}, "binary": [key, ...]}   and members holding bytes
//   {"cmd": name, "bytes": true}                         a raw bytes payload instead
// Bytes follow the JSON, one line of base64 for each key of "binary" in its
// order (or one for the payload), so a large buffer is never read as one JSON
// number per byte. A member carried so reaches the call as a JSON binary value;
// it names no key that "args" holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.h"

namespace velmora {

Result<IpcCall> decode_call_message(std::string_view text);

// What the bridge's own script, which the pages cannot reach, tells of the
// frame a call comes from: "top <origin>" or "frame <origin>" on the first
// line, then the call's text. The call comes back with `top_frame` and
// `origin` set from that line.
Result<IpcCall> decode_bridge_message(std::string_view text);

// The answer's JSON text; invalid UTF-8 in strings is replaced, never thrown on.
// An answer already written as text (encoded_json) goes out as it is.
std::string encode_answer(const Json& value);

// The same text, owned, for handing on: an answer already written as text is
// taken over as it is, not copied (a catalogue's part is a megabyte).
class AnswerText {
 public:
  explicit AnswerText(std::string text) : text_(std::move(text)) {}
  explicit AnswerText(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const char* data() const { return bytes_.empty() ? text_.data() : reinterpret_cast<const char*>(bytes_.data()); }
  std::size_t size() const { return bytes_.empty() ? text_.size() : bytes_.size(); }

 private:
  std::string text_;
  std::vector<std::uint8_t> bytes_;
};

AnswerText take_answer(Json value);

}  // namespace velmora
