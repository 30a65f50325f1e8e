#include "shell/call_message.h"

#include "shell/json_text.h"

namespace velmora {

Result<IpcCall> decode_call_message(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("invalid call message");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("invalid call message");
  IpcCall call;
  call.name = cmd->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return fail("invalid call message");
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail("invalid call message");
      data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.bytes = std::move(data);
    call.args = Json::object();
  } else if (auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  }
  return call;
}

Result<IpcCall> decode_bridge_message(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return fail("invalid call message");
  const std::string_view line = text.substr(0, end);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return fail("invalid call message");
  const std::string_view where = line.substr(0, space);
  if (where != "top" && where != "frame") return fail("invalid call message");
  auto call = decode_call_message(text.substr(end + 1));
  if (!call) return call;
  call->top_frame = where == "top";
  call->origin = std::string(line.substr(space + 1));
  return call;
}

std::string encode_answer(const Json& value) {
  // A service that wrote its answer as JSON text hands it over as bytes (see encoded_json).
  if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora
