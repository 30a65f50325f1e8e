// What base64 costs where bytes cross the bridge, in-process (no page, no
// window): a print_raw call carrying a 40 MB raster (a 5,000-line receipt) as
// the bridge decodes it, a request body as the HTTP service reads it, and a
// binary response body encoded as the body reads answer it, in the service's
// 2 MB chunks. Prints the median of the runs and the fastest, in MB/s of bytes.
//
//   bench_base64_codec [--megabytes N] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/call_message.h"
#include "shell/http/body_chunk.h"
#include "shell/http/fetch_request.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkBytes = 2 << 20;

// Raster-like bytes: runs of white and black with noise, never valid UTF-8 for long.
std::string raster_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t pick = state >> 24;
    bytes[i] = static_cast<char>(pick < 96 ? 0x00 : pick < 160 ? 0xFF : state >> 16);
  }
  return bytes;
}

[[noreturn]] void refused(const std::string& text) {
  std::fprintf(stderr, "refused: %s\n", text.c_str());
  std::exit(1);
}

// The body read answers of `bytes`, in the service's chunks.
void encode_in_chunks(const std::string& bytes) {
  velmora::JsonScan scan;
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    const std::string_view chunk = std::string_view(bytes).substr(at, kChunkBytes);
    const std::string answer =
        velmora::body_chunk(chunk, at + kChunkBytes >= bytes.size(), velmora::BodyText::AsIs, scan);
    if (answer.empty() || (answer[0] != 'b' && answer[0] != 'B')) refused("a chunk went as text");
  }
}

// The base64 of `bytes`: the answer of one read that takes them all, without its tag.
std::string base64_of(const std::string& bytes) {
  velmora::JsonScan scan;
  return velmora::body_chunk(bytes, true, velmora::BodyText::AsIs, scan).substr(1);
}

void report(const char* what, std::size_t bytes, int runs, const std::function<void()>& run) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("%-52s %8.1f ms median  %7.0f MB/s median  %7.0f MB/s best\n", what, seconds[seconds.size() / 2] * 1e3,
              megabytes / seconds[seconds.size() / 2], megabytes / seconds.front());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 40;
  int runs = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const std::string bytes = raster_bytes(megabytes * 1000 * 1000);
  report("encode: body read answers, 2 MB chunks", bytes.size(), runs, [&] { encode_in_chunks(bytes); });
  const std::string text = base64_of(bytes);

  const std::string message =
      std::string(R"({"cmd":"print_raw","args":{"printerName":"POS-80"},"binary":["data"]})") + "\n" + text;
  report("decode: print_raw call with the raster as a member", bytes.size(), runs, [&] {
    auto call = velmora::decode_call_message(message);
    if (!call) refused(call.error());
    if (call->args["data"].get_binary().size() != bytes.size()) refused("a different size");
  });

  const velmora::Json args = {
      {"clientConfig", {{"method", "POST"}, {"url", "http://127.0.0.1:8787/api/pos/sales"}, {"body", text}}}};
  report("decode: HTTP request body (the argument copied in)", bytes.size(), runs, [&] {
    auto request = velmora::read_fetch_request(args);
    if (!request) refused(request.error());
    if (request->body.size() != bytes.size()) refused("a different size");
  });
  return 0;
}
