#pragma once
// A 256-bit key held in memory only as long as it is needed; wiped when it goes.
#include <array>
#include <cstddef>
#include <cstring>

#include "base/result.h"

namespace velmora {

class SecretKey {
 public:
  static constexpr std::size_t size = 32;

  SecretKey() { bytes_.fill(0); }
  ~SecretKey() { wipe(); }
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretKey& operator=(SecretKey&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  bool operator==(const SecretKey& other) const { return bytes_ == other.bytes_; }

  // A fresh key from the system's random source.
  static Result<SecretKey> random();

 private:
  void wipe();
  std::array<unsigned char, size> bytes_;
};

}  // namespace velmora
