#pragma once
// Texts between the Windows API's UTF-16 and the UTF-8 every other part of
// the program speaks. Windows only.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string utf8_of(std::wstring_view text);

// The zero-terminated UTF-16 the API takes; none when the text holds a NUL
// (the API would read a shorter, different name).
std::optional<std::wstring> utf16_of(std::string_view text);

// The system's message for an error code, without its line end: UTF-8 even on
// a localised Windows, whose ANSI code page would give text that is not.
std::string system_message(unsigned long error);

}  // namespace velmora
