/*
 * Reads a command's named arguments from the IPC call's JSON and turns each mismatch into the
 * shell's refusal text. Every typed reader first goes through member(), which refuses a
 * bytes-payload call or a missing key. It then checks the JSON kind, and for numbers the range,
 * through plain_unsigned. describe_found, float_text and quoted_text show the offending value
 * inside the reason, e.g. "invalid type: string \"9600\", expected u32".
 */
#include "lib/command_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "base/utf8.h"

namespace velmora {
namespace {

constexpr std::string_view expected_text = "a string";
constexpr std::string_view expected_u32 = "u32";
constexpr std::string_view expected_u64 = "u64";
constexpr std::string_view expected_sequence = "a sequence";
constexpr std::string_view expected_u8 = "u8";

// "invalid type" is for a value of the wrong JSON kind; "invalid value" from out_of_range is for
// the right kind outside its range.
std::string wrong_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string out_of_range(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

// An integer written without point or exponent, checked against [0, max]; a failure is the bare reason.
Result<std::uint64_t> plain_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  // A float such as 5.0 is neither unsigned nor integer here, so it falls to wrong_type: "invalid
  // type: floating point `5.0`, expected u32".
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // With max 0xFF, 300 gives "invalid value: integer `300`, expected u8".
    if (number > max) return fail(out_of_range(value, expected));
    return number;
  }
  if (value.is_number_integer()) {  // parsed negatives, or a value built from a signed type
    // A negative is of the right kind but below zero, so -1 gives "invalid value: integer `-1`,
    // expected u32".
    if (value.get<std::int64_t>() >= 0) {
      const auto number = static_cast<std::uint64_t>(value.get<std::int64_t>());
      if (number > max) return fail(out_of_range(value, expected));
      return number;
    }
    return fail(out_of_range(value, expected));
  }
  return fail(wrong_type(value, expected));
}

// Characters that would be invisible or move text around when shown: controls
// and the bidirectional and zero-width format characters.
bool needs_escape(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0xAD || point == 0x061C ||
         (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2060 && point <= 0x2069) || point == 0xFEFF;
}

}  // namespace

// Traced: 9600.0 is written "9.6e+03", giving digits "96" and exponent 3; 0.05 is written "5e-02",
// giving digits "5" and exponent -2.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, then written out without an exponent.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc{}) return "0.0";
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e_at = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e_at);
  // std::stoi takes the signed exponent after 'e', so "+03" gives 3 and "-02" gives -2.
  const int exponent = std::stoi(std::string(scientific.substr(e_at + 1)));

  std::string text;
  if (!mantissa.empty() && mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // The value is 0.digits × 10^(exponent + 1).
  const int point = exponent + 1;
  // For 0.05 the point is -1, so "0.", one zero and then "5" give "0.05".
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    // A point inside the digits splits them: 1.5 has digits "15" and point 1, giving "1.5".
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const Utf8Sequence sequence = utf8_sequence_at(text, at);
    at += sequence.well_formed ? sequence.length : 1;  // each ill-formed byte shows as one U+FFFD
    const char32_t point = sequence.point;
    switch (point) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_escape(point)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(point));
      out += hex;
    } else if (!sequence.well_formed) {
      out += replacement_character;
    } else {
      out += text.substr(start, at - start);
    }
  }
  return out + "\"";
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value falls through to "unit value".
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

CommandArgs::CommandArgs(std::string_view command, const IpcCall& call) : command_name(command), call(call) {}

Failure CommandArgs::refuse(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_name) +
              "`: " + std::string(reason));
}

Result<const Json*> CommandArgs::member(std::string_view key) const {
  // On a bytes-payload call every key is refused with this text before any lookup, e.g. "invalid
  // args `data` for command `print_raw`: command print_raw expected a value for key data but the
  // IPC call used a bytes payload".
  if (call.bytes)
    return refuse(key, "command " + std::string(command_name) + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  if (const Json* found = optional_member(key)) return found;
  return refuse(key, "command " + std::string(command_name) + " missing required key " + std::string(key));
}

const Json* CommandArgs::optional_member(std::string_view key) const {
  // Args that are not an object, such as an array or null, leave every key absent.
  if (!call.args.is_object()) return nullptr;
  const auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto found = member(key);
  if (!found) return fail(found.error());
  const Json& value = *found.value();
  if (!value.is_string()) return refuse(key, wrong_type(value, expected_text));
  return value.get<std::string>();
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  auto found = member(key);
  if (!found) return fail(found.error());
  auto number = plain_unsigned(*found.value(), std::numeric_limits<std::uint32_t>::max(), expected_u32);
  if (!number) return refuse(key, number.error());
  return static_cast<std::uint32_t>(number.value());
}

// An absent or null key gives an empty optional only on a JSON call. A bytes call goes on to
// text(), which refuses it through member(). A present value that is not a string is refused by
// text().
Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (!call.bytes) {
    const Json* value = optional_member(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  }
  auto decoded = text(key);
  if (!decoded) return fail(decoded.error());
  return std::optional<std::string>(std::move(decoded).value());
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
  auto found = member(key);
  // member() runs first. On a JSON call, its missing-key failure and a null both become none; a
  // bytes call returns member's refusal on the next line.
  if (!call.bytes && (!found || found.value()->is_null())) return std::optional<std::uint64_t>{};
  if (!found) return fail(found.error());
  auto number = plain_unsigned(*found.value(), std::numeric_limits<std::uint64_t>::max(), expected_u64);
  if (!number) return refuse(key, number.error());
  return std::optional<std::uint64_t>(number.value());
}

Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  auto found = member(key);
  if (!found) return fail(found.error());
  const Json& value = *found.value();
  // Bytes that the bridge carried beside the JSON (see call_message.h) are already bytes.
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary());
  // Each element must be a plain integer in 0..255, and the first that is not refuses the whole
  // array: [1, 256] gives "invalid value: integer `256`, expected u8".
  if (!value.is_array()) return refuse(key, wrong_type(value, expected_sequence));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto byte = plain_unsigned(element, 0xFF, expected_u8);
    if (!byte) return refuse(key, byte.error());
    out.push_back(static_cast<std::uint8_t>(byte.value()));
  }
  return out;
}

}  // namespace velmora
