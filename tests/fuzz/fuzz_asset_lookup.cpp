// The built-in file lookup for any request path, and decompression of any
// bytes standing in for a built-in file.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"
#include "shell/url.h"

namespace {

using namespace velmora;

// Aborting lets the fuzzer record the input as a crash whether or not assertions are compiled in.
void check(bool holds) {
  if (!holds) std::abort();
}

// A compressed file body, with its uncompressed length in raw.
struct Packed {
  std::vector<unsigned char> bytes;
  std::size_t raw = 0;
};

// Compresses with Brotli at quality 5 into a buffer sized for the worst case plus 16 bytes. The
// buffer is then shrunk to the size the encoder reports.
Packed pack(const std::string& text) {
  Packed packed;
  packed.bytes.resize(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = packed.bytes.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, packed.bytes.data());
  packed.bytes.resize(size);
  packed.raw = text.size();
  return packed;
}

// Built once. The Packed statics keep the compressed bytes alive, since each BuiltinFile row
// points into them, and two rows share the docs bytes.
const std::vector<BuiltinFile>& files() {
  static const Packed index = pack("<!doctype html>");
  static const Packed script = pack("export {}");
  static const Packed docs = pack("docs");
  static const std::vector<BuiltinFile> table{
      {"index.html", "text/html", index.bytes.data(), index.bytes.size(), index.raw},
      {"assets/index-a1.js", "text/javascript", script.bytes.data(), script.bytes.size(), script.raw},
      {"docs/index.html", "text/html", docs.bytes.data(), docs.bytes.size(), docs.raw},
      {"fonts/Tajawal-Regular.ttf", "font/ttf", docs.bytes.data(), docs.bytes.size(), docs.raw},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The raw fuzz input is looked up as a request path against the four built-in files.
  const AssetTable table(files());
  const BuiltinFile* found = table.lookup(text);
  if (found) {
    // A hit must point at one of the table's own rows.
    check(found >= files().data() && found < files().data() + files().size());
    // Never a way out of the table's own paths.
    auto decoded = percent_decode(text);
    check(decoded.has_value());
    check(decoded->find("..") == std::string::npos && decoded->find('\\') == std::string::npos);
    // Every built-in file must decompress.
    check(decompress(*found).has_value());
  }

  // Any bytes as a built-in file, with the size the first two bytes claim.
  if (size >= 2) {
    // The claimed raw size is the first two bytes read low byte first, 0 to 65535; bytes 0x10 0x00
    // claim 16. The rest of the input is the compressed body.
    const BuiltinFile file{"x", "text/plain", data + 2, size - 2, static_cast<std::size_t>(data[0] | data[1] << 8)};
    auto raw = decompress(file);
    // Decompression may refuse, but when it succeeds the output must be exactly the claimed size.
    if (raw) check(raw->size() == file.raw_size);
  }
  return 0;
}
