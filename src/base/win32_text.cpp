/*
 * Converts between UTF-16 and UTF-8 with two Windows API calls each way: the first passes no
 * buffer and returns the needed size, and the second fills a string of that size. system_message
 * formats an error code and passes it through the same UTF-8 conversion.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>

#include "base/win32_text.h"

namespace velmora {
namespace {

struct LocalFreer {
  void operator()(wchar_t* memory) const { LocalFree(memory); }
};

}  // namespace

std::string utf8_of(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // Because the explicit length is passed, no terminating NUL is counted or written into the
  // result.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::optional<std::wstring> utf16_of(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string system_message(unsigned long error) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // Owning the buffer here frees it with LocalFree on both returns, including the numeric
  // fallback.
  std::unique_ptr<wchar_t, LocalFreer> owned(message);
  if (length == 0) return "error " + std::to_string(error);
  // The converted message then loses its trailing CR, LF and spaces.
  std::string text = utf8_of(std::wstring_view(message, length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace velmora
