#pragma once
// What tests/windows/with_counterparts.py sets up around the Windows tests: a private CUPS queue whose
// printer is a listener of the test, and pseudo-terminals mapped as COM ports of the Wine prefix.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace velmora::testing {

// The port that answers (see with_counterparts.py): "LINE?\r\n" gets the line settings the pty
// sees, "SILENT\r\n" gets nothing, any other message ending in CR LF comes back unchanged. COM3 and
// COM12 are mapped too, and stay silent.
inline constexpr const char* answering_port = "COM5";

// Empty when the test runs outside with_counterparts.py, which then is what to use.
inline std::string counterparts_missing() {
  return std::getenv("VELMORA_WINE_COUNTERPARTS") ? "" : "run the Windows tests through scripts/test-windows";
}

inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velmora::testing
