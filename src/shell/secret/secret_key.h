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

  SecretKey() { m_bytes.fill(0); }
  ~SecretKey() { wipe(); }
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept : m_bytes(other.m_bytes) { other.wipe(); }
  SecretKey& operator=(SecretKey&& other) noexcept {
    if (this != &other) {
      m_bytes = other.m_bytes;
      other.wipe();
    }
    return *this;
  }

  unsigned char* data() { return m_bytes.data(); }
  const unsigned char* data() const { return m_bytes.data(); }
  bool operator==(const SecretKey& other) const { return m_bytes == other.m_bytes; }

  // A fresh key from the system's random source.
  static Result<SecretKey> random();

 private:
  void wipe();
  std::array<unsigned char, size> m_bytes;
};

}  // namespace velmora
