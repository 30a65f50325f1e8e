// The bearer token sealed with the per-user data protection, as protect_token and unprotect_token do it.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/token_commands.h"

namespace velmora {
namespace {

const std::string kToken = "7|Jq2fW9xTq0bZr4LpVn8sYc1Ke6Ho3Md5Ua";

// The first call passes a null buffer, so it only reports the byte count in size. The second call
// fills a vector of exactly that size.
std::vector<BYTE> base64_decode(const std::string& text) {
  DWORD size = 0;
  CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                       nullptr);
  std::vector<BYTE> bytes(size);
  CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                       nullptr);
  return bytes;
}

// The first call gives a length that counts the terminating null. The second call gives the length
// without it, so the resize drops that last byte. NOCRLF keeps the output on one line.
std::string base64_encode(const std::vector<BYTE>& bytes) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &length);
  std::string text(length, '\0');
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &length);
  text.resize(length);
  return text;
}

TEST(DataProtection, SealsTheTokenAndOpensItAgain) {
  auto sealed = protect_token(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_TRUE(sealed->starts_with("dp1:")) << sealed.value();
  EXPECT_EQ(sealed->find(kToken), std::string::npos);
  // The decoded payload must re-encode to exactly the same text. That holds only when everything
  // after the four-character "dp1:" prefix is canonical base64 with no line breaks.
  EXPECT_EQ(base64_encode(base64_decode(sealed->substr(4))), sealed->substr(4)) << "not plain base64";

  auto opened = unprotect_token(sealed.value());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value(), kToken);
}

TEST(DataProtection, ATamperedOrForeignTextIsRefusedWithoutTheToken) {
  auto sealed = protect_token(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  const std::vector<BYTE> blob = base64_decode(sealed->substr(4));
  // The damage below reaches 30 bytes back from the end, so the blob must be longer than that.
  ASSERT_GT(blob.size(), 40u);

  std::vector<BYTE> last_byte = blob;
  last_byte.at(blob.size() - 1) ^= 0x01;  // inside the seal's integrity check
  std::vector<BYTE> sealed_part = blob;
  sealed_part.at(blob.size() - 30) ^= 0x80;  // inside the encrypted token
  std::vector<BYTE> cut = blob;
  cut.resize(blob.size() - 8);

  // Every text must be refused: a flipped bit, a cut blob, text that is not base64, a wrong
  // prefix, the bare token and the empty string. No error message may contain the token.
  for (const std::string& text :
       {"dp1:" + base64_encode(last_byte), "dp1:" + base64_encode(sealed_part), "dp1:" + base64_encode(cut),
        "dp1:" + std::string("not base64 at all!"), "dp2:" + sealed->substr(4), kToken, std::string()}) {
    auto opened = unprotect_token(text);
    ASSERT_FALSE(opened.ok()) << text;
    EXPECT_EQ(opened.error().find(kToken), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
