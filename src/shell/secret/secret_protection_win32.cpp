// Windows: the per-user data protection (DPAPI). The protected bytes are
// written as "dp1:" + base64; no key of our own is kept.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/win32_text.h"
#include "shell/secret/secret_protection.h"

namespace velmora {
namespace {

constexpr std::string_view kVersion = "dp1:";

struct LocalFree_ {
  void operator()(void* memory) const { LocalFree(memory); }
};

std::string last_error_text() { return system_message(GetLastError()); }

Result<std::string> to_base64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  // The size query reports the length including the terminating null. The second call reports the
  // characters written, so the resize below drops the null.
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return fail(last_error_text());
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(data, size, flags, text.data(), &length)) return fail(last_error_text());
  text.resize(length);
  return text;
}

Result<std::vector<BYTE>> from_base64(std::string_view text) {
  DWORD size = 0;
  // The first call only reports the decoded size. The second fills the buffer and may report fewer
  // bytes, which the resize keeps.
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr)) {
    return fail("the protected text is not valid base64");
  }
  std::vector<BYTE> bytes(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(), &size,
                            nullptr, nullptr)) {
    return fail("the protected text is not valid base64");
  }
  bytes.resize(size);
  return bytes;
}

class DataProtection final : public SecretProtection {
 public:
  Result<std::string> protect(std::string_view clear) override {
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing any dialog.
    if (!CryptProtectData(&in, L"VELMORA POS", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return fail("the per-user data protection failed: " + last_error_text());
    }
    // The system allocates the output with LocalAlloc. This owner frees it on every path below,
    // including a base64 failure.
    std::unique_ptr<BYTE, LocalFree_> owned(out.pbData);
    auto text = to_base64(out.pbData, out.cbData);
    if (!text) return fail(text.error());
    // For example, protected bytes that encode as "QUJD" come out as "dp1:QUJD".
    return std::string(kVersion) + text.value();
  }

  Result<std::string> unprotect(std::string_view protected_text) override {
    // Any text without the "dp1:" prefix is refused before decoding is attempted.
    if (!protected_text.starts_with(kVersion)) return fail("the protected text has an unknown format");
    auto bytes = from_base64(protected_text.substr(kVersion.size()));
    if (!bytes) return fail(bytes.error());
    DATA_BLOB in{static_cast<DWORD>(bytes->size()), bytes->data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return fail("the protected text does not open for this user: " + last_error_text());
    }
    std::unique_ptr<BYTE, LocalFree_> owned(out.pbData);
    // The clear bytes are copied first, then the system buffer is wiped before it is freed.
    std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    return clear;
  }
};

}  // namespace

// Each call returns a new stateless DataProtection.
std::unique_ptr<SecretProtection> platform_secret_protection() { return std::make_unique<DataProtection>(); }

}  // namespace velmora
