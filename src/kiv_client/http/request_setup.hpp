// Building blocks shared by the three HTTP commands: request header lists (names and
// values checked, never echoed into an error text) and the POST set-up.
#pragma once

#include <curl/curl.h>

#include <string>

#include "kiv_client/http/curl_handles.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {

// Appends "Name: value" lines. Fails with "invalid HTTP header name" or "invalid HTTP
// header value" (the value is never part of the text).
Status append_headers(CurlList& list, const TextPairs& headers);
bool has_header(const TextPairs& headers, std::string_view name);

// A new easy handle set up for one POST of `request` (600 s, up to 10 redirects followed
// by the client, http and https only). `headers` must outlive the transfer.
Result<CurlEasy> make_post_handle(const KivHttpPostRequest& request, CurlList& headers);

}  // namespace quorvel::kiv_client
