// Windows backend of the serial-port layer: COM ports through CreateFileW, DCB and COMMTIMEOUTS,
// discovery through SetupAPI and the system's list of serial ports. Compiled only on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// clang-format off
#include <initguid.h>  // defines the device class GUIDs that devguid.h declares
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/hex_digit.h"
#include "base/win32_text.h"
#include "terminal/serial_port.h"
#include "terminal/serial_win32.h"

namespace velmora {

struct SerialConnection::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  // The line and time-outs as they were before this connection changed them.
  std::optional<DCB> found_line;
  std::optional<COMMTIMEOUTS> found_timeouts;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (file == INVALID_HANDLE_VALUE) return;
    // Whoever uses the port next finds it as it was; a port that has gone away takes nothing back.
    if (found_line) (void)SetCommState(file, &*found_line);
    if (found_timeouts) (void)SetCommTimeouts(file, &*found_timeouts);
    CloseHandle(file);
  }
};

namespace {

std::string last_cause() { return system_message(GetLastError()); }

}  // namespace

SerialConnection::SerialConnection(std::unique_ptr<Handle> handle) : handle(std::move(handle)) {}
SerialConnection::SerialConnection(SerialConnection&&) noexcept = default;
SerialConnection& SerialConnection::operator=(SerialConnection&&) noexcept = default;
SerialConnection::~SerialConnection() = default;

Result<void> SerialConnection::clear() {
  if (!PurgeComm(handle->file, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
    return fail(last_cause());
  }
  return {};
}

SerialRead SerialConnection::read(std::span<std::uint8_t> buffer) {
  DWORD got = 0;
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (!ReadFile(handle->file, buffer.data(), size, &got, nullptr)) {
    return {SerialRead::Status::failed, 0, last_cause()};
  }
  // The time-outs make ReadFile answer at the first byte, or with none when the time-out passed.
  if (got == 0) return {SerialRead::Status::timed_out, 0, "Operation timed out"};
  return {SerialRead::Status::bytes, got, {}};
}

Result<void> SerialConnection::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (!WriteFile(handle->file, bytes.data(), size, &put, nullptr)) return fail(last_cause());
    if (put == 0) return fail("failed to write whole buffer");
    bytes = bytes.subspan(put);
  }
  return {};
}

Result<void> SerialConnection::flush() {
  if (!FlushFileBuffers(handle->file)) return fail(last_cause());
  return {};
}

DCB serial_line_settings(std::uint32_t baud_rate) {
  // Every other field stays cleared, whatever a driver or an earlier program left set: NUL stripping
  // or error-character replacement would silently drop or change bytes of a reply.
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  dcb.BaudRate = baud_rate;
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // Unused with XON/XOFF off, but SetCommState refuses equal XON and XOFF characters.
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

namespace {

std::optional<std::string> port_name_refusal(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a port name cannot hold a NUL character";
  // A bare device name only: with a separator the name would reach into another namespace
  // (UNC\host\share opens a share, PIPE\x a pipe).
  if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos) return "not a COM port name";
  return std::nullopt;
}

}  // namespace

Result<SerialConnection> open_port(const std::string& name, std::uint32_t baud_rate,
                                   std::chrono::milliseconds timeout) {
  if (auto refusal = port_name_refusal(name)) return fail(*refusal);
  // The device namespace path lets COM10 and above open like the others.
  const std::wstring path = L"\\\\.\\" + utf16_of(name).value_or(L"");
  auto handle = std::make_unique<SerialConnection::Handle>();
  handle->file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle->file == INVALID_HANDLE_VALUE) return fail(last_cause());
  if (GetFileType(handle->file) != FILE_TYPE_CHAR) return fail("not a COM port");

  DCB found{};
  found.DCBlength = sizeof(found);
  if (!GetCommState(handle->file, &found)) return fail(last_cause());
  COMMTIMEOUTS found_timeouts{};
  if (!GetCommTimeouts(handle->file, &found_timeouts)) return fail(last_cause());
  handle->found_line = found;
  handle->found_timeouts = found_timeouts;

  DCB dcb = serial_line_settings(baud_rate);
  if (!SetCommState(handle->file, &dcb)) return fail(last_cause());

  const DWORD ms = static_cast<DWORD>(timeout.count());
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = ms;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = ms;
  if (!SetCommTimeouts(handle->file, &timeouts)) return fail(last_cause());
  return SerialConnection(std::move(handle));
}

namespace {

std::optional<std::string> device_text(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  wchar_t buffer[512];
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(buffer),
                                         sizeof(buffer) - sizeof(wchar_t), nullptr)) {
    return std::nullopt;
  }
  buffer[511] = L'\0';
  return utf8_of(buffer);
}

std::optional<std::uint16_t> hex_after(const std::wstring& text, const std::wstring& key) {
  const auto at = text.find(key);
  if (at == std::wstring::npos || at + key.size() + 4 > text.size()) return std::nullopt;
  std::uint16_t value = 0;
  for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
    const wchar_t c = text[i];
    const int digit = c < 0x80 ? hex_digit_value(static_cast<char>(c)) : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// Every serial port's driver names its port here, also a port without a device of the Ports class
// (a virtual port, and every port under Wine); those are added as ports of unknown kind.
void add_listed_serial_ports(std::vector<SerialPortEntry>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    DWORD value_name_size = 256;
    wchar_t data[256];
    DWORD data_size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, value_name, &value_name_size, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[data_size / sizeof(wchar_t)] = L'\0';
    std::string name = utf8_of(data);
    const bool listed =
        std::any_of(ports.begin(), ports.end(), [&](const SerialPortEntry& e) { return e.name == name; });
    if (!name.empty() && !listed)
      ports.push_back(SerialPortEntry{std::move(name), SerialPortKind::unknown, std::nullopt});
  }
  RegCloseKey(key);
}

}  // namespace

Result<std::vector<SerialPortEntry>> enumerate_ports() {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return fail(last_cause());
  std::vector<SerialPortEntry> ports;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[256];
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    name[size / sizeof(wchar_t)] = L'\0';
    const std::wstring port(name);
    if (port.rfind(L"COM", 0) != 0) continue;  // LPT ports share the class

    wchar_t instance[512];
    std::wstring instance_id;
    if (SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr)) instance_id = instance;

    SerialPortEntry entry;
    entry.name = utf8_of(port);
    const auto vid = hex_after(instance_id, L"VID_");
    const auto pid = hex_after(instance_id, L"PID_");
    if (instance_id.rfind(L"USB\\", 0) == 0 && vid && pid) {
      entry.kind = SerialPortKind::usb;
      UsbPortDetails usb{*vid, *pid, std::nullopt, device_text(set, info, SPDRP_MFG),
                         device_text(set, info, SPDRP_FRIENDLYNAME)};
      // The instance id ends in the device's serial number when it has one ("&" marks a generated id).
      const auto last = instance_id.rfind(L'\\');
      if (last != std::wstring::npos && instance_id.find(L'&', last) == std::wstring::npos) {
        usb.serial_number = utf8_of(instance_id.substr(last + 1));
      }
      entry.usb = std::move(usb);
    } else if (instance_id.rfind(L"PCI\\", 0) == 0) {
      entry.kind = SerialPortKind::pci;
    } else if (instance_id.rfind(L"BTHENUM\\", 0) == 0) {
      entry.kind = SerialPortKind::bluetooth;
    }
    ports.push_back(std::move(entry));
  }
  SetupDiDestroyDeviceInfoList(set);
  add_listed_serial_ports(ports);
  return ports;
}

}  // namespace velmora
