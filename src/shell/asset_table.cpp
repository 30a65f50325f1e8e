/*
 * Resolves a request path to one entry of a fixed table of Brotli-compressed files. lookup decodes
 * and screens the path, then tries candidate names through find_exact, a linear scan comparing
 * whole strings. decompress expands the entry found into a string of its recorded raw size.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <cstring>

#include "shell/url.h"

namespace velmora {

const BuiltinFile* AssetTable::find_exact(std::string_view path) const {
  for (const auto& file : files_) {
    if (path == file.path) return &file;
  }
  return nullptr;
}

const BuiltinFile* AssetTable::lookup(std::string_view request_path) const {
  auto decoded = percent_decode(request_path);
  if (!decoded) return nullptr;
  std::string path = *decoded;
  // The path is checked after decoding, so an encoded "%2e%2e" is refused as well.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos ||
      path.find("..") != std::string::npos)
    return nullptr;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";
  // For "/shop/" the names tried are "shop", "shop.html", "shop/index.html" and then "index.html".
  // Any screened path that matches nothing falls back to index.html.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (const auto* file = find_exact(candidate)) return file;
  }
  return nullptr;
}

std::optional<std::string> decompress(const BuiltinFile& file) {
  std::string out(file.raw_size, '\0');
  std::size_t out_size = out.size();
  auto status = BrotliDecoderDecompress(file.size, file.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // The output must come to exactly raw_size bytes, so a stream that is damaged or has a wrong
  // recorded size gives nothing.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.raw_size) return std::nullopt;
  return out;
}

}  // namespace velmora
