/*
 * Builds a small table of Brotli-compressed built-in files and checks three things: how AssetTable
 * lookup maps request paths to them, that malformed or escaping paths find nothing, and that
 * decompress restores a file's text. The fixture compresses each text with pack, then lists each
 * file with its path, media type, compressed bytes and raw length, and builds the table from that
 * list.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Packed {
  std::vector<unsigned char> bytes;
  std::size_t raw;
};

Packed pack(const std::string& text) {
  // The buffer takes the encoder's worst case plus some slack; size goes in as the capacity and
  // comes back as the compressed length, to which the buffer is then shrunk.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return {out, text.size()};
}

class BuiltinFiles : public ::testing::Test {
 protected:
  Packed index = pack("<!doctype html>index");
  Packed script = pack("console.log(1)");
  Packed guide = pack("guide");
  Packed docs = pack("docs index");
  // Members are initialised in declaration order, so the Packed members already hold their bytes
  // when these pointers are taken, and files is complete before table is built from it.
  std::vector<BuiltinFile> files{
      {"index.html", "text/html", index.bytes.data(), index.bytes.size(), index.raw},
      {"assets/index-a1.js", "text/javascript", script.bytes.data(), script.bytes.size(), script.raw},
      {"guide.html", "text/html", guide.bytes.data(), guide.bytes.size(), guide.raw},
      {"docs/index.html", "text/html", docs.bytes.data(), docs.bytes.size(), docs.raw},
  };
  AssetTable table{files};

  std::string served(const char* path) {
    const BuiltinFile* file = table.lookup(path);
    return file ? file->path : "<none>";
  }
};

// Empty and root paths give index.html, and a trailing slash or a percent-escape is undone. A bare
// name finds name.html and a folder finds its index.html. An unknown path falls back to
// index.html.
TEST_F(BuiltinFiles, LookupOrder) {
  EXPECT_EQ(served(""), "index.html");
  EXPECT_EQ(served("/"), "index.html");
  EXPECT_EQ(served("/assets/index-a1.js"), "assets/index-a1.js");
  EXPECT_EQ(served("/assets/index-a1.js/"), "assets/index-a1.js");
  EXPECT_EQ(served("/assets/index%2Da1.js"), "assets/index-a1.js");
  EXPECT_EQ(served("/guide"), "guide.html");
  EXPECT_EQ(served("/docs"), "docs/index.html");
  EXPECT_EQ(served("/pos"), "index.html");
}

// Encoded dots, an encoded NUL, a backslash and a bad escape all find nothing, rather than falling
// back to index.html as an unknown path does.
TEST_F(BuiltinFiles, TraversalFindsNothing) {
  EXPECT_EQ(served("/../etc/passwd"), "<none>");
  EXPECT_EQ(served("/assets/%2e%2e/index.html"), "<none>");
  EXPECT_EQ(served("/index.html%00.js"), "<none>");
  EXPECT_EQ(served("/assets\\index-a1.js"), "<none>");
  EXPECT_EQ(served("/bad%zz"), "<none>");
}

TEST_F(BuiltinFiles, DecompressesToTheOriginal) {
  auto text = decompress(*table.lookup("/assets/index-a1.js"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "console.log(1)");
}

}  // namespace
}  // namespace velmora
