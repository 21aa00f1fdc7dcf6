/*
 * Turns a request URL into a response built from the embedded asset table. The path is cut out of
 * the URL, percent-decoded and normalised into a table key, then a row of fallback keys is tried
 * until one has bytes. The last fallback is /index.html, so an unknown path gets the document as
 * long as the table holds it. HTML answers also carry the policy, extended with the hashes stored
 * for that document, and the content type is chosen from the body before the path. No state is
 * kept between calls.
 */
#include "shell/asset_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "quorvel/utf8.hpp"

namespace quorvel::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and no further. An escape that is cut short
// or has a non-hex digit stays as written. The result can be invalid UTF-8, which the caller
// repairs.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives (2 << 4) | 15 = 47, a slash, which key_of later splits on like a literal
        // one.
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Builds the "/a/b" form of a table key: "assets//./x.js" becomes "/assets/x.js". Empty and "."
// segments vanish, ".." is kept as an ordinary segment, and an empty path becomes "/".
std::string key_of(std::string_view request_path) {
  std::string key;
  std::size_t start = 0;
  // Runs one step past the end to flush the last segment; the size test has to come first in the
  // condition, before the character is read.
  for (std::size_t i = 0; i <= request_path.size(); ++i) {
    if (i == request_path.size() || request_path[i] == '/' || request_path[i] == '\\') {
      auto segment = request_path.substr(start, i - start);
      if (!segment.empty() && segment != ".") {
        key.push_back('/');
        key.append(segment);
      }
      start = i + 1;
    }
  }
  return key.empty() ? "/" : key;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// A small content-signature detector: returns "" when it sees nothing but text.
std::string sniff(std::string_view b) {
  auto has = [&](std::string_view magic, std::size_t at = 0) { return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic; };
  if (has("\x89PNG\r\n\x1a\n")) return "image/png";
  if (has("\xFF\xD8\xFF")) return "image/jpeg";
  if (has("GIF87a") || has("GIF89a")) return "image/gif";
  if (has("RIFF") && has("WEBP", 8)) return "image/webp";
  if (has("wOFF") || has("wOF2")) return "application/font-woff";
  // The explicit length matters: a view made from the bare literal would stop at its leading zero
  // byte, be empty and match every body.
  if (has(std::string_view("\x00\x01\x00\x00", 4)) || has("OTTO") || has("true")) return "application/font-sfnt";
  // The literal is split because "a" is itself a hex digit and would be absorbed into the escape.
  if (has(std::string_view("\x00" "asm", 4))) return "application/wasm";
  if (has("%PDF-")) return "application/pdf";
  std::size_t i = 0;
  // A byte order mark and white space may precede the markup, so both are skipped before the tags
  // are compared.
  if (has("\xEF\xBB\xBF")) i = 3;
  while (i < b.size() && std::isspace(static_cast<unsigned char>(b[i]))) ++i;
  const auto rest = b.substr(i);
  if (starts_with_ci(rest, "<!doctype html") || starts_with_ci(rest, "<html") || starts_with_ci(rest, "<head") ||
      starts_with_ci(rest, "<body"))
    return "text/html";
  return "";
}

// The comparison is case-sensitive, and a path without a dot is looked up whole. Whatever is not
// in the table counts as text/html, which suits extensionless page paths such as "settings".
std::string by_suffix(std::string_view request_path) {
  const auto dot = request_path.rfind('.');
  const auto suffix = dot == std::string_view::npos ? request_path : request_path.substr(dot + 1);
  struct Row {
    std::string_view suffix, type;
  };
  static constexpr Row kTable[] = {
      {"css", "text/css"},          {"less", "text/css"},
      {"sass", "text/css"},         {"styl", "text/css"},
      {"csv", "text/csv"},          {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},         {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},   {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& row : kTable) {
    if (row.suffix == suffix) return std::string(row.type);
  }
  return "text/html";
}

}  // namespace

// Names match exactly, case included. The pointer refers into `headers` and is good only while
// that vector is unchanged.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

// The signature outranks the suffix: when "missing.js" is answered with an HTML document, it is
// labelled text/html. For .svg paths the suffix alone decides.
std::string content_type_for(std::string_view request_path, std::string_view bytes) {
  if (!ends_with(request_path, ".svg")) {
    auto detected = sniff(bytes);
    if (!detected.empty()) return detected;
  }
  return by_suffix(request_path);
}

// Splits the policy into directives, keeping their order, and joins them again with "; ". With the
// policy "default-src 'self'" and one script hash H, the result is "default-src 'self'; script-src
// 'self' H".
std::string build_csp_header(std::string_view policy, const std::vector<CspHash>& hashes) {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  std::stringstream all{std::string(policy)};
  std::string part;
  while (std::getline(all, part, ';')) {
    std::stringstream words(part);
    std::string name, source;
    if (!(words >> name)) continue;
    std::vector<std::string> sources;
    while (words >> source) sources.push_back(source);
    directives.emplace_back(name, std::move(sources));
  }
  auto add = [&](std::string_view directive, CspHash::Kind kind) {
    bool any = std::any_of(hashes.begin(), hashes.end(), [&](const CspHash& h) { return h.kind == kind; });
    // Without a hash of this kind the directive is left alone; creating it would override
    // default-src for that kind of content.
    if (!any) return;
    auto it = std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.first == directive; });
    if (it == directives.end()) {
      directives.emplace_back(std::string(directive), std::vector<std::string>{});
      // The append may have reallocated the vector, so the iterator is taken anew.
      it = directives.end() - 1;
    }
    if (std::find(it->second.begin(), it->second.end(), "'self'") == it->second.end()) it->second.push_back("'self'");
    for (const auto& h : hashes) {
      if (h.kind == kind) it->second.push_back(h.source);
    }
  };
  add("script-src", CspHash::Kind::script);
  add("style-src", CspHash::Kind::style);
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out.append("; ");
    out.append(name);
    for (const auto& s : sources) out.append(" ").append(s);
  }
  return out;
}

AssetResponse answer_asset_request(const EmbeddedAssetTable& table, std::string_view policy, std::string_view url,
                                   std::string_view app_origin) {
  // Cut before decoding, so an encoded "%3F" remains part of the path.
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view raw_path;
  // A URL outside the origin leaves the path empty and is therefore treated as a request for
  // index.html.
  if (url.substr(0, app_origin.size()) == app_origin) raw_path = url.substr(app_origin.size());
  if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  std::string path = utf8::to_valid_lossy(percent_decode(raw_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::string matched;
  std::optional<std::vector<std::uint8_t>> bytes;
  // For "settings" the keys are /settings, /settings.html, /settings/index.html and /index.html;
  // the first hit wins, so an exact file beats the fallbacks.
  for (const std::string& candidate : {key_of(path), key_of(path + ".html"), key_of(path + "/index.html"),
                                       std::string("/index.html")}) {
    bytes = table.get(candidate);
    if (bytes) {
      matched = candidate;
      break;
    }
  }

  AssetResponse response;
  if (!bytes) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(app_origin)}};
    response.body = "asset not found: " + path;
    return response;
  }
  std::string body(bytes->begin(), bytes->end());
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
  if (ends_with(matched, ".html")) {
    body = utf8::to_valid_lossy(body);
    // Hashes are looked up by the matched key, not the requested path, since a fallback may have
    // supplied the document.
    response.headers.emplace_back("Content-Security-Policy", build_csp_header(policy, table.hashes_for(matched)));
  }
  response.headers.emplace_back("Content-Type", content_type_for(path, body));
  response.body = std::move(body);
  return response;
}

}  // namespace quorvel::shell
