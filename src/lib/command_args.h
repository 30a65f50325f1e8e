#pragma once
// Decoding of a native command's named arguments, with the shell's refusal texts.
//
// Each read either yields the value or fails with the whole rejection text
// ("invalid args `key` for command `name`: reason"), so a command reads its
// arguments in table order and stops at the first failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/ipc.h"

namespace velmora {

// What was found where another value was expected, e.g. "integer `-1`",
// "floating point `9600.0`", "string \"9600\"", "null", "sequence", "map".
std::string describe_found(const Json& value);

// Shortest decimal that reads back as `value`, in plain notation, with ".0"
// when it has no point (9600.0 → "9600.0", 1e21 → "1000000000000000000000.0").
std::string float_text(double value);

// `text` between double quotes with quotes, backslashes and invisible
// characters escaped by a backslash.
std::string quoted_text(std::string_view text);

class CommandArgs {
 public:
  // `command` is the matched command name; the call must outlive the reader.
  CommandArgs(std::string_view command, const IpcCall& call);

  Result<std::string> text(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

 private:
  // The member under `key`, or a failure when it is absent (or the call has no object to look in).
  Result<const Json*> member(std::string_view key) const;
  const Json* optional_member(std::string_view key) const;
  Failure refuse(std::string_view key, std::string_view reason) const;

  std::string_view command_name;
  const IpcCall& call;
};

}  // namespace velmora
