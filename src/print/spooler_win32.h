#pragma once
// Windows only: a printer name as the spooler gives it (zero-terminated UTF-16) turned into UTF-8.
#include <string>

namespace velmora {

// An unpaired surrogate is written as its own three bytes, which is not well-formed UTF-8, so the
// print bridge leaves such a name out.
std::string spooler_text_to_utf8(const wchar_t* text);

}  // namespace velmora
