// Thin owners of libcurl handles, and the one-time global set-up of libcurl.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quorvel::kiv_client {

struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

struct CurlMultiFree {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFree>;

struct CurlUrlFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A header or resolve list; append() keeps ownership in one place.
class CurlList {
 public:
  CurlList() = default;
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  ~CurlList() { curl_slist_free_all(head_); }
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(head_, line.c_str());
    if (next == nullptr) return false;
    head_ = next;
    return true;
  }
  curl_slist* get() const { return head_; }

 private:
  curl_slist* head_ = nullptr;
};

// Text owned by libcurl (curl_url_get results).
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

// curl_global_init, once per process, before the first handle.
void ensure_curl_initialized();

}  // namespace quorvel::kiv_client
