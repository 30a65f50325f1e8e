#pragma once
// The built-in pages, held in the program Brotli-compressed, and how a request
// path finds one of them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct BuiltinFile {
  const char* path;  // without the leading slash: "index.html", "assets/index-x.js"
  const char* mime_type;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const BuiltinFile> files) : files_(files) {}

  // The file for a request path (query and fragment already removed): the path
  // itself (trailing slash removed, escapes decoded, empty means index.html),
  // then path + ".html", path + "/index.html", then index.html. A path with
  // "..", NUL or a backslash finds nothing.
  const BuiltinFile* lookup(std::string_view request_path) const;
  const BuiltinFile* find_exact(std::string_view path) const;
  std::size_t size() const { return files_.size(); }
  std::span<const BuiltinFile> files() const { return files_; }

 private:
  std::span<const BuiltinFile> files_;
};

std::optional<std::string> decompress(const BuiltinFile& file);

}  // namespace velmora
