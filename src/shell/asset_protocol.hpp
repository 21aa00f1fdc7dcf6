// Answers the web view's requests to the application origin from the embedded files:
// fallbacks to the document, content types by signature then by suffix, and the
// Content-Security-Policy header with the script hashes for documents. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace quorvel::shell {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

// `url` is the full request URL ("quorvel://localhost/assets/x.js?v=1"); `app_origin` the
// application origin ("quorvel://localhost"); `policy` the configured policy.
AssetResponse answer_asset_request(const EmbeddedAssetTable& table, std::string_view policy, std::string_view url,
                                   std::string_view app_origin);

// The configured policy with the hashes added to script-src / style-src.
std::string build_csp_header(std::string_view policy, const std::vector<CspHash>& hashes);

// Content type from the bytes and the request path.
std::string content_type_for(std::string_view request_path, std::string_view bytes);

}  // namespace quorvel::shell
