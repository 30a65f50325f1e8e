/*
 * Each wrapper owns one libcurl object and frees it with its cleanup call on destruction or reset;
 * copying is deleted and a move leaves the source null, so only one owner frees a pointer.
 */
#pragma once
// Owners of libcurl's handles: a multi stack, an easy transfer, a header list, a URL.
#include <curl/curl.h>

#include <utility>

namespace velmora {

// Release is the cleanup function for T, called only on a non-null pointer.
template <class T, auto Release>
class CurlHandle {
 public:
  CurlHandle() = default;
  explicit CurlHandle(T* raw) : raw_(raw) {}
  ~CurlHandle() { reset(); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CurlHandle(CurlHandle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  CurlHandle& operator=(CurlHandle&& other) noexcept {
    if (this != &other) {
      // The self-move check keeps the handle from being released and then kept.
      reset();
      raw_ = std::exchange(other.raw_, nullptr);
    }
    return *this;
  }
  T* get() const { return raw_; }
  void reset(T* raw = nullptr) {
    if (raw_) Release(raw_);
    raw_ = raw;
  }

 private:
  T* raw_ = nullptr;
};

using CurlMulti = CurlHandle<CURLM, curl_multi_cleanup>;
using CurlEasy = CurlHandle<CURL, curl_easy_cleanup>;
using CurlUrl = CurlHandle<CURLU, curl_url_cleanup>;

// A header list grows by reassignment: curl_slist_append answers the new head.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(head_); }
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  CurlHeaderList(CurlHeaderList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  CurlHeaderList& operator=(CurlHeaderList&& other) noexcept {
    if (this != &other) {
      curl_slist_free_all(head_);
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  bool append(const char* line) {
    curl_slist* next = curl_slist_append(head_, line);
    // On failure the old head stays, so lines already added are still freed by the destructor.
    if (!next) return false;
    head_ = next;
    return true;
  }
  curl_slist* get() const { return head_; }

 private:
  // Null is the empty list; the first append makes the head.
  curl_slist* head_ = nullptr;
};

}  // namespace velmora
