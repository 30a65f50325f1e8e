#pragma once
// The text a page sends for one call: {"cmd": name, "args": {...}} or, for a
// raw bytes payload, {"cmd": name, "bytes": [...]}.
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace velmora {

Result<IpcCall> decode_call_message(std::string_view text);

// The answer's JSON text; invalid UTF-8 in strings is replaced, never thrown on.
std::string encode_answer(const Json& value);

}  // namespace velmora
