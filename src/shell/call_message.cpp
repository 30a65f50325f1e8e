/*
 * Turns the text of one page call into an IpcCall. decode_call_message reads the JSON first line
 * and the base64 lines after it, and decode_bridge_message strips a leading "top|frame <origin>"
 * line before passing the rest on. encode_answer and take_answer turn a service's Json answer back
 * into text, and an answer already held as bytes passes through unchanged.
 */
#include "shell/call_message.h"

#include <vector>

#include "base/base64.h"
#include "shell/json_text.h"

namespace velmora {
namespace {

// Every malformed case gives this same failure, with no detail of which rule was broken.
Failure invalid() { return fail("invalid call message"); }

// The lines after the JSON line: none when the text has a single line.
std::vector<std::string_view> lines_after_first(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return lines;
  std::string_view rest = text.substr(end + 1);
  // A trailing newline yields a final empty line. So "J\n" gives one line "", and "J\nA\nB" gives
  // "A" and "B".
  for (;;) {
    end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) return lines;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

Result<IpcCall> decode_call_message(std::string_view text) {
  // Parsing with exceptions off returns a discarded value for bad JSON instead of throwing. With
  // no newline, the whole text is taken as the JSON line.
  Json message = Json::parse(text.substr(0, text.find('\n')), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return invalid();
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return invalid();
  const auto lines = lines_after_first(text);

  IpcCall call;
  call.name = cmd->get<std::string>();
  const auto bytes = message.find("bytes");
  const auto binary = message.find("binary");
  if (bytes != message.end()) {
    // The bytes form needs "bytes" to be exactly true, no "binary", and exactly one line after the
    // JSON.
    if (!bytes->is_boolean() || !bytes->get<bool>() || binary != message.end() || lines.size() != 1) return invalid();
    auto payload = base64_decode(lines.front());
    if (!payload) return invalid();
    call.bytes = std::move(*payload);
    return call;
  }
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  if (binary == message.end()) {
    if (!lines.empty()) return invalid();
    return call;
  }
  // Each "binary" key needs its own line, in order, and goes into an args object that must already
  // exist.
  if (!binary->is_array() || !call.args.is_object() || binary->size() != lines.size()) return invalid();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json& key = (*binary)[i];
    // A key already in args, including one that an earlier "binary" entry added, fails. Base64
    // data therefore never replaces a member and never repeats.
    if (!key.is_string() || call.args.contains(key.get_ref<const std::string&>())) return invalid();
    auto data = base64_decode(lines[i]);
    if (!data) return invalid();
    call.args[key.get_ref<const std::string&>()] = Json::binary(std::move(*data));
  }
  return call;
}

Result<IpcCall> decode_bridge_message(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return invalid();
  const std::string_view line = text.substr(0, end);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return invalid();
  const std::string_view where = line.substr(0, space);
  if (where != "top" && where != "frame") return invalid();
  // A failed decode is returned as it is, with no frame or origin set.
  auto call = decode_call_message(text.substr(end + 1));
  if (!call) return call;
  call->top_frame = where == "top";
  call->origin = std::string(line.substr(space + 1));
  return call;
}

std::string encode_answer(const Json& value) {
  // A service that wrote its answer as JSON text hands it over as bytes (see encoded_json).
  if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
  // Compact output with no indent. Invalid UTF-8 in strings is replaced, so dump never throws for
  // it.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

AnswerText take_answer(Json value) {
  // `value` is taken by value, so its byte buffer can be moved out without touching the caller's
  // Json.
  if (value.is_binary()) return AnswerText(std::move(static_cast<std::vector<std::uint8_t>&>(value.get_binary())));
  return AnswerText(encode_answer(value));
}

}  // namespace velmora
