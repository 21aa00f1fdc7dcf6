// Server verification of the verifier's curl requests against given roots only (private to the
// library).
#pragma once

#include <curl/curl.h>

#include <string>

#include "zentora_attest/tls_probe.hpp"  // builtin_web_roots_pem

namespace zentora_attest::detail {

// The roots a request trusts: its own (tests), else the compiled-in web roots.
inline const std::string& roots_or_builtin(const std::string& ca_pem) {
  return ca_pem.empty() ? builtin_web_roots_pem() : ca_pem;
}

// Makes `h` verify HTTPS servers (certificate chain and host name) against `blob` alone. The
// system libcurl's own CA file and CA folder are switched off: setting a CA blob leaves the
// folder in use, and anything the machine's store holds would be trusted beside the roots.
// `blob` must outlive the transfer.
inline void trust_only(CURL* h, curl_blob& blob) {
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace zentora_attest::detail
