#include <arpa/inet.h>

#include <cstring>

#include "kiv_client/http/curl_handles.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {
namespace {

Error not_allowed() { return make_error("url_not_allowed"); }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A part of a dotted host read as a decimal number: optional "+", then digits, 0..255.
std::optional<int> read_octet(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

bool is_private_ipv4(int a, int b) {
  return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 192 && b == 168);
}

// WHATWG strips leading and trailing C0 controls and spaces and removes tabs and line breaks.
std::string clean_url_input(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText owned(raw);
  return std::string(owned.get());
}

}  // namespace

std::string normalize_guard_host(std::string_view host) {
  std::string h = lower_ascii(host);
  std::size_t start = 0;
  std::size_t end = h.size();
  while (start < end && (h[start] == '[' || h[start] == ']')) ++start;
  while (end > start && (h[end - 1] == '[' || h[end - 1] == ']')) --end;
  h = h.substr(start, end - start);
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

bool is_private_host(std::string_view host, bool allow_private) {
  const std::string h = normalize_guard_host(host);
  if (h.empty()) return true;
  if (ends_with(h, ".internal")) return true;
  if (allow_private) return false;
  if (h == "localhost" || h == "0.0.0.0" || ends_with(h, ".localhost") || ends_with(h, ".local")) return true;

  // Four dotted decimal parts: an IPv4 address.
  std::vector<std::string_view> parts;
  std::string_view rest = h;
  while (true) {
    const auto dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() == 4) {
    std::optional<int> octets[4];
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      octets[i] = read_octet(parts[i]);
      all = all && octets[i].has_value();
    }
    if (all) return is_private_ipv4(*octets[0], *octets[1]);
    return false;
  }
  if (h.find(':') != std::string::npos) {
    std::string_view v6 = h;
    v6 = v6.substr(0, v6.find('%'));
    return v6 == "::" || v6 == "::1" || starts_with(v6, "fe80:") || starts_with(v6, "fc") || starts_with(v6, "fd");
  }
  return false;
}

bool is_private_address(std::string_view numeric_address) {
  std::string text = normalize_guard_host(numeric_address);
  text = text.substr(0, text.find('%'));
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    return is_private_ipv4(b[0], b[1]);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    const unsigned char* b = v6.s6_addr;
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMappedPrefix, 12) == 0) return is_private_ipv4(b[12], b[13]);
    static constexpr unsigned char kZero[15] = {};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;                         // fe80::/10
    if ((b[0] & 0xfe) == 0xfc) return true;                                           // fc00::/7
    return false;
  }
  return true;  // not an address at all: refuse
}

Result<GuardedUrl> check_http_get_url(std::string_view url, bool allow_private) {
  ensure_curl_initialized();
  CurlUrl parsed(curl_url());
  if (!parsed) return make_error("out of memory");
  const std::string input = clean_url_input(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return not_allowed();
  }
  GuardedUrl out;
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme) return not_allowed();
  out.scheme = lower_ascii(*scheme);
  if (out.scheme != "http" && out.scheme != "https") return not_allowed();
  if (url_part(parsed.get(), CURLUPART_USER) || url_part(parsed.get(), CURLUPART_PASSWORD)) return not_allowed();

  auto port_text = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port_text) return not_allowed();
  const unsigned long port = std::strtoul(port_text->c_str(), nullptr, 10);
  if (port == 0 || port > 65535) return not_allowed();
  out.port = static_cast<std::uint16_t>(port);
  if (!allow_private && port != 80 && port != 443) return not_allowed();

  auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return not_allowed();
  out.host = lower_ascii(*host);
  if (is_private_host(out.host, allow_private)) return not_allowed();
  if (curl_url_set(parsed.get(), CURLUPART_HOST, out.host.c_str(), 0) != CURLUE_OK) return not_allowed();

  auto text = url_part(parsed.get(), CURLUPART_URL);
  if (!text) return not_allowed();
  out.text = std::move(*text);
  return out;
}

Result<std::string> guard_redirect(std::string_view current, std::string_view location) {
  ensure_curl_initialized();
  const std::string target = clean_url_input(location);
  if (target.empty()) return make_error("redirect_blocked");
  {
    CurlUrl absolute(curl_url());
    if (absolute && curl_url_set(absolute.get(), CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      if (auto text = url_part(absolute.get(), CURLUPART_URL)) return *text;
    }
  }
  CurlUrl relative(curl_url());
  const std::string base(current);
  if (!relative || curl_url_set(relative.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(relative.get(), CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return make_error("redirect_blocked");
  }
  if (auto text = url_part(relative.get(), CURLUPART_URL)) return *text;
  return make_error("redirect_blocked");
}

}  // namespace quorvel::kiv_client
