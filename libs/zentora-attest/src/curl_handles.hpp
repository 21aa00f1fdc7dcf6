// Thin owners of libcurl handles (private to the library).
#pragma once

#include <curl/curl.h>

#include <memory>

namespace zentora_attest::detail {

struct CurlEasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using UniqueCurl = std::unique_ptr<CURL, CurlEasyFree>;

struct CurlSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using UniqueCurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

}  // namespace zentora_attest::detail
