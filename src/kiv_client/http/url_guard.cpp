#include <arpa/inet.h>

#include <cstring>
#include <optional>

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

// Addresses that are not public: the IANA IPv4 and IPv6 Special-Purpose Address Registries
// (the blocks that are not globally reachable), the IPv4 multicast and reserved blocks, the
// deprecated IPv6 site-local block and IPv6 multicast. The documentation blocks (192.0.2.0/24,
// 198.51.100.0/24, 203.0.113.0/24, 2001:db8::/32) are left out: nothing is served there.
// An IPv6 block that embeds an IPv4 address (`embedded_ipv4_at` = the byte where it starts)
// is not public when the embedded address is not.
struct SpecialBlock {
  const char* prefix;
  int bits;
  int embedded_ipv4_at = -1;
};

constexpr SpecialBlock kSpecialIpv4[] = {
    {"0.0.0.0", 8},          // "this network"
    {"10.0.0.0", 8},         // private use
    {"100.64.0.0", 10},      // shared address space (carrier-grade NAT; cloud metadata at 100.100.100.200)
    {"127.0.0.0", 8},        // loopback
    {"169.254.0.0", 16},     // link local
    {"172.16.0.0", 12},      // private use
    {"192.0.0.0", 24},       // IETF protocol assignments
    {"192.88.99.0", 24},     // deprecated 6to4 relay anycast
    {"192.168.0.0", 16},     // private use
    {"198.18.0.0", 15},      // benchmarking
    {"224.0.0.0", 4},        // multicast
    {"240.0.0.0", 4},        // reserved, and 255.255.255.255 limited broadcast
};

constexpr SpecialBlock kSpecialIpv6[] = {
    {"::", 96, 12},          // unspecified, loopback and the deprecated IPv4-compatible form
    {"::ffff:0:0", 96, 12},  // IPv4-mapped
    {"64:ff9b::", 96, 12},   // IPv4/IPv6 translation (NAT64)
    {"64:ff9b:1::", 48},     // local-use IPv4/IPv6 translation
    {"100::", 64},           // discard-only
    {"2001::", 32},          // Teredo
    {"2001:2::", 48},        // benchmarking
    {"2001:10::", 28},       // deprecated ORCHID
    {"2002::", 16, 2},       // 6to4
    {"5f00::", 16},          // segment routing
    {"fc00::", 7},           // unique local
    {"fe80::", 10},          // link local
    {"fec0::", 10},          // deprecated site local
    {"ff00::", 8},           // multicast
};

bool prefix_matches(const unsigned char* address, const unsigned char* prefix, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(address, prefix, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (address[whole] & mask) == (prefix[whole] & mask);
}

bool is_special_ipv4(const unsigned char* address) {
  for (const auto& block : kSpecialIpv4) {
    in_addr prefix{};
    inet_pton(AF_INET, block.prefix, &prefix);
    if (prefix_matches(address, reinterpret_cast<const unsigned char*>(&prefix.s_addr), block.bits)) return true;
  }
  return false;
}

bool is_special_ipv6(const unsigned char* address) {
  for (const auto& block : kSpecialIpv6) {
    in6_addr prefix{};
    inet_pton(AF_INET6, block.prefix, &prefix);
    if (!prefix_matches(address, prefix.s6_addr, block.bits)) continue;
    return block.embedded_ipv4_at < 0 || is_special_ipv4(address + block.embedded_ipv4_at);
  }
  return false;
}

// True when `text` is a numeric IPv4 or IPv6 address (an IPv6 zone is ignored) in a block
// that is not public; std::nullopt when it is not a numeric address.
std::optional<bool> is_special_address_text(std::string text) {
  text = text.substr(0, text.find('%'));
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return is_special_ipv4(reinterpret_cast<const unsigned char*>(&v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return is_special_ipv6(v6.s6_addr);
  return std::nullopt;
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

// The URL as curl will read it. curl is handed the text this guard answers and parses it
// again, and a second parse need not agree with the first: "http:/%35" reads as host "5", whose
// text "http://5/" then reads as 0.0.0.5. So the text is parsed afresh (its host lower-cased
// between rounds) until a parse gives back the very text it was given; the guard then judges
// that parse, untouched: its parts are the ones curl reads from the text. Text that does not
// settle within a few rounds is refused.
std::optional<CurlUrl> parse_as_curl_reads_it(std::string text) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      return std::nullopt;
    }
    auto again = url_part(parsed.get(), CURLUPART_URL);
    if (!again) return std::nullopt;
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    // A "%" left in a host name is no name a resolver knows, and curl escapes it once more on
    // every reading, so its text never stands still. (An IPv6 zone is not part of the host.)
    if (host && host->find('%') != std::string::npos) return std::nullopt;
    const bool lower_host = !host || lower_ascii(*host) == *host;
    if (*again == text && lower_host) return parsed;
    if (!lower_host) {
      if (curl_url_set(parsed.get(), CURLUPART_HOST, lower_ascii(*host).c_str(), 0) != CURLUE_OK) return std::nullopt;
      again = url_part(parsed.get(), CURLUPART_URL);
      if (!again) return std::nullopt;
    }
    text = std::move(*again);
  }
  return std::nullopt;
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

  // An IPv6 literal (a zone may follow as "%25name"; "::a.b.c.d" has dots too); one that does
  // not read is refused.
  if (h.find(':') != std::string::npos) return is_special_address_text(h).value_or(true);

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
    if (all) {
      const unsigned char address[4] = {static_cast<unsigned char>(*octets[0]), static_cast<unsigned char>(*octets[1]),
                                        static_cast<unsigned char>(*octets[2]), static_cast<unsigned char>(*octets[3])};
      return is_special_ipv4(address);
    }
    return false;
  }
  return false;
}

bool is_private_address(std::string_view numeric_address) {
  // Not an address at all: refuse.
  return is_special_address_text(normalize_guard_host(numeric_address)).value_or(true);
}

Result<GuardedUrl> check_http_get_url(std::string_view url, bool allow_private) {
  ensure_curl_initialized();
  auto parsed = parse_as_curl_reads_it(clean_url_input(url));
  if (!parsed) return not_allowed();
  GuardedUrl out;
  auto scheme = url_part(parsed->get(), CURLUPART_SCHEME);
  if (!scheme) return not_allowed();
  out.scheme = lower_ascii(*scheme);
  if (out.scheme != "http" && out.scheme != "https") return not_allowed();
  if (url_part(parsed->get(), CURLUPART_USER) || url_part(parsed->get(), CURLUPART_PASSWORD)) return not_allowed();

  auto port_text = url_part(parsed->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port_text) return not_allowed();
  const unsigned long port = std::strtoul(port_text->c_str(), nullptr, 10);
  if (port == 0 || port > 65535) return not_allowed();
  out.port = static_cast<std::uint16_t>(port);
  if (!allow_private && port != 80 && port != 443) return not_allowed();

  auto host = url_part(parsed->get(), CURLUPART_HOST);
  if (!host || host->empty()) return not_allowed();
  out.host = std::move(*host);
  if (is_private_host(out.host, allow_private)) return not_allowed();

  auto text = url_part(parsed->get(), CURLUPART_URL);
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

namespace {

// Scheme, host and port (the scheme's default when none is written), lower-cased.
std::optional<std::string> origin_of(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  auto port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return lower_ascii(*scheme) + "://" + normalize_guard_host(*host) + ":" + *port;
}

}  // namespace

bool redirect_keeps_origin(std::string_view current, std::string_view location) {
  auto next = guard_redirect(current, location);
  if (!next.ok()) return false;
  const auto from = origin_of(std::string(current));
  const auto to = origin_of(next.value());
  return from && to && *from == *to;
}

}  // namespace quorvel::kiv_client
