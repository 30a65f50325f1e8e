// JSON forms of the terminal records: keys in the order of each record, none as null.
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

// An empty optional becomes JSON null and a filled one its value, so each optional field still
// appears as a key.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// vid, pid and the three texts become null when unset, so a reader finds all seven keys for every
// port.
Json to_json(const TerminalPortInfo& info) {
  Json out = Json::object();
  out["port_name"] = info.port_name;
  out["port_type"] = info.port_type;
  out["vid"] = or_null(info.vid);
  out["pid"] = or_null(info.pid);
  out["serial_number"] = or_null(info.serial_number);
  out["manufacturer"] = or_null(info.manufacturer);
  out["product"] = or_null(info.product);
  return out;
}

// The port name and speed come out null when the status does not carry them, as in the empty
// state.
Json to_json(const TerminalConnectionStatus& status) {
  Json out = Json::object();
  out["connected"] = status.connected;
  out["port_name"] = or_null(status.port_name);
  out["baud_rate"] = or_null(status.baud_rate);
  return out;
}

// No field here is optional, so no key is null. Fields the caller did not set keep their defaults:
// success true, empty texts and zero counts.
Json to_json(const TerminalWriteResult& result) {
  Json out = Json::object();
  out["success"] = result.success;
  out["port_name"] = result.port_name;
  out["baud_rate"] = result.baud_rate;
  out["sent_text"] = result.sent_text;
  out["sent_hex"] = result.sent_hex;
  out["bytes_written"] = result.bytes_written;
  out["response_received"] = result.response_received;
  out["response_text"] = result.response_text;
  out["response_hex"] = result.response_hex;
  out["response_bytes"] = result.response_bytes;
  out["elapsed_ms"] = result.elapsed_ms;
  return out;
}

}  // namespace velmora
