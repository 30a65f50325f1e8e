#pragma once
// Owners of libcurl's handles: a multi stack, an easy transfer, a header list, a URL.
#include <curl/curl.h>

#include <utility>

namespace velmora {

template <class T, auto Release>
class CurlHandle {
 public:
  CurlHandle() = default;
  explicit CurlHandle(T* raw) : m_raw(raw) {}
  ~CurlHandle() { reset(); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CurlHandle(CurlHandle&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
  CurlHandle& operator=(CurlHandle&& other) noexcept {
    if (this != &other) {
      reset();
      m_raw = std::exchange(other.m_raw, nullptr);
    }
    return *this;
  }
  T* get() const { return m_raw; }
  void reset(T* raw = nullptr) {
    if (m_raw) Release(m_raw);
    m_raw = raw;
  }

 private:
  T* m_raw = nullptr;
};

using CurlMulti = CurlHandle<CURLM, curl_multi_cleanup>;
using CurlEasy = CurlHandle<CURL, curl_easy_cleanup>;
using CurlUrl = CurlHandle<CURLU, curl_url_cleanup>;

// A header list grows by reassignment: curl_slist_append answers the new head.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(m_head); }
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  CurlHeaderList(CurlHeaderList&& other) noexcept : m_head(std::exchange(other.m_head, nullptr)) {}
  CurlHeaderList& operator=(CurlHeaderList&& other) noexcept {
    if (this != &other) {
      curl_slist_free_all(m_head);
      m_head = std::exchange(other.m_head, nullptr);
    }
    return *this;
  }
  bool append(const char* line) {
    curl_slist* next = curl_slist_append(m_head, line);
    if (!next) return false;
    m_head = next;
    return true;
  }
  curl_slist* get() const { return m_head; }

 private:
  curl_slist* m_head = nullptr;
};

}  // namespace velmora
