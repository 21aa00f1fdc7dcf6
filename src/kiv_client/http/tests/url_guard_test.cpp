/*
 * Pins down which URLs, hosts and resolved addresses the HTTP client's guard refuses, and what it
 * answers for those it accepts. Tables drive most tests: whole URLs go through check_http_get_url
 * with private hosts forbidden and then permitted, address texts through is_private_address, and
 * redirect targets through guard_redirect. One test feeds the guard's answer back into curl's own
 * URL parser, because a check is worth little if curl would connect to a different host than the
 * one checked.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {
namespace {

// One URL with the expected refusal for each value of the guard's second argument. A row with
// true, false is refused only while private hosts are forbidden; true, true is refused whatever
// the caller permits.
struct GuardCase {
  const char* name;
  const char* url;
  bool refused_without_private;
  bool refused_with_private;
};

class UrlGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(UrlGuard, RefusesOrAllows) {
  const auto& c = GetParam();
  auto without = check_http_get_url(c.url, false);
  auto with = check_http_get_url(c.url, true);
  EXPECT_EQ(!without.ok(), c.refused_without_private) << c.url;
  EXPECT_EQ(!with.ok(), c.refused_with_private) << c.url;
  // All refusals share one message, so the caller learns that the URL was refused but not which
  // rule did it.
  if (!without.ok()) {
    EXPECT_EQ(without.error_message(), "url_not_allowed");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, UrlGuard,
    ::testing::Values(
        GuardCase{"public_https", "https://example.com/a?b#c", false, false},
        GuardCase{"loopback_v4", "http://127.0.0.1/", true, false},
        GuardCase{"loopback_v4_other", "http://127.8.9.10/", true, false},
        GuardCase{"loopback_v6", "http://[::1]/", true, false},
        GuardCase{"unspecified_v6", "http://[::]/", true, false},
        GuardCase{"dot_localhost", "http://app.localhost/", true, false},
        GuardCase{"localhost_upper_trailing_dot", "http://LOCALHOST./", true, false},
        GuardCase{"dot_local", "http://printer.local/", true, false},
        GuardCase{"zero_address", "http://0.0.0.0/", true, false},
        GuardCase{"ten", "http://10.1.2.3/", true, false},
        GuardCase{"172_16", "http://172.16.0.1/", true, false},
        GuardCase{"172_31", "http://172.31.255.255/", true, false},
        GuardCase{"172_32", "http://172.32.0.1/", false, false},
        GuardCase{"eleven", "http://11.0.0.1/", false, false},
        GuardCase{"192_168", "http://192.168.1.1/", true, false},
        GuardCase{"link_local_v4", "http://169.254.1.1/", true, false},
        GuardCase{"unique_local_fc", "http://[fc00::1]/", true, false},
        GuardCase{"unique_local_fd", "http://[fd12:3456::1]/", true, false},
        GuardCase{"link_local_v6", "http://[fe80::1]/", true, false},
        GuardCase{"public_v6", "http://[2001:db8::1]/", false, false},
        GuardCase{"shared_address_metadata", "http://100.100.100.200/", true, false},
        GuardCase{"benchmarking", "http://198.18.0.1/", true, false},
        GuardCase{"ietf_protocol", "http://192.0.0.170/", true, false},
        GuardCase{"multicast_v4", "http://239.1.2.3/", true, false},
        GuardCase{"reserved_v4", "http://250.1.2.3/", true, false},
        GuardCase{"broadcast", "http://255.255.255.255/", true, false},
        GuardCase{"site_local_v6", "http://[fec0::1]/", true, false},
        GuardCase{"multicast_v6", "http://[ff02::1]/", true, false},
        GuardCase{"ipv4_compatible", "http://[::127.0.0.1]/", true, false},
        GuardCase{"nat64_private", "http://[64:ff9b::10.0.0.1]/", true, false},
        GuardCase{"nat64_public", "http://[64:ff9b::8.8.8.8]/", false, false},
        GuardCase{"six_to_four_private", "http://[2002:c0a8:101::1]/", true, false},
        GuardCase{"internal_always", "https://metadata.google.internal/", true, true},
        GuardCase{"internal_trailing_dot", "https://svc.INTERNAL./", true, true},
        GuardCase{"port_8080", "http://example.com:8080/", true, false},
        GuardCase{"https_on_80", "https://example.com:80/", false, false},
        GuardCase{"http_on_443", "http://example.com:443/", false, false},
        GuardCase{"user_name", "https://user@example.com/", true, true},
        GuardCase{"password", "https://user:pw@example.com/", true, true},
        GuardCase{"ftp", "ftp://example.com/", true, true},
        GuardCase{"file", "file:///etc/passwd", true, true},
        GuardCase{"javascript", "javascript:alert(1)", true, true},
        GuardCase{"no_scheme", "example.com/path", true, true},
        GuardCase{"garbage", "http://", true, true},
        // Hosts that only read as addresses when curl parses the answered text again.
        GuardCase{"percent_five", "http:/%35", true, false},
        GuardCase{"percent_zero", "http:/%30", true, false},
        GuardCase{"percent_dotted_short", "http://%31%32%37.1/", true, false},
        GuardCase{"percent_hex", "http://%30x7f.1/", true, false},
        // A "%" left in the host: curl escapes it again on every reading of the text.
        GuardCase{"percent_left_in_host", "http://\x8e\x8e\x8e-0x7f%1M/", true, true},
        GuardCase{"escaped_percent_in_host", "http://a%25b/", true, true},
        GuardCase{"ipv6_zone", "http://[fe80::1%25eth0]/", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Scheme and host are folded to lower case, while path and query keep theirs because servers may
// tell them apart. The port is filled in from the scheme (443) yet stays out of the text.
TEST(UrlGuard, ResultTextIsLowerCasedHost) {
  auto r = check_http_get_url("HTTPS://Example.COM/Path?Q=1", false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->scheme, "https");
  EXPECT_EQ(r->host, "example.com");
  EXPECT_EQ(r->port, 443);
  EXPECT_EQ(r->text, "https://example.com/Path?Q=1");
}

// Whatever the guard answers, curl reads the same scheme, host and port from its text: the
// resolve pin and the address check are about the host curl connects to.
TEST(UrlGuard, AnswersTheHostCurlReadsFromTheText) {
  // The expected host is the final reading, after percent decoding and number parsing: "%30x7f.1"
  // decodes to "0x7f.1", whose hexadecimal first part is 127 and whose last part fills the
  // remaining bytes, giving 127.0.0.1.
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http:/%35", "0.0.0.5"},
      {"http:/%30", "0.0.0.0"},
      {"http://%31%32%37.1/", "127.0.0.1"},
      {"http://%30x7f.1/", "127.0.0.1"},
      {"HTTP://Ex%41mple.COM/a", "example.com"},
      {"http://a%2eb/", "a.b"},
      {"https://[::FFFF:7f00:1]:8443/", "[::ffff:7f00:1]"},
  };
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (const auto& c : cases) {
    // Private hosts are permitted here, since several rows end up as loopback or zero addresses
    // and a refusal would leave no host to compare.
    const auto guarded = check_http_get_url(c.url, true);
    ASSERT_TRUE(guarded.ok()) << c.url;
    EXPECT_EQ(guarded->host, c.host) << c.url;
    // The smart pointer frees the URL handle even when an ASSERT leaves the test early.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> again(curl_url(), curl_url_cleanup);
    ASSERT_EQ(curl_url_set(again.get(), CURLUPART_URL, guarded->text.c_str(), 0), CURLUE_OK) << c.url;
    // curl_url_get allocates the string it returns, so it is copied and then released with
    // curl_free. A part that can't be read comes out as empty text and fails the comparison.
    const auto part = [&](CURLUPart which, unsigned flags = 0) {
      char* raw = nullptr;
      curl_url_get(again.get(), which, &raw, flags);
      std::string text = raw != nullptr ? raw : "";
      curl_free(raw);
      return text;
    };
    // The text must be a fixed point: parsing it and writing it out again changes nothing, so
    // later readings agree with the first.
    EXPECT_EQ(part(CURLUPART_URL), guarded->text) << c.url;
    EXPECT_EQ(part(CURLUPART_SCHEME), guarded->scheme) << c.url;
    EXPECT_EQ(part(CURLUPART_HOST), guarded->host) << c.url;
    EXPECT_EQ(part(CURLUPART_PORT, CURLU_DEFAULT_PORT), std::to_string(guarded->port)) << c.url;
  }
}

struct AddressCase {
  const char* address;
  bool is_private;
};

TEST(ResolvedAddresses, PrivateAlsoInMappedForms) {
  // IPv4-mapped IPv6 follows the inner address, in dotted or hex spelling: ::ffff:7f00:1 is
  // 127.0.0.1. febf::1 lies at the upper end of fe80::/10. Brackets and a zone suffix are
  // tolerated, and text that is no address counts as private, so a failed parse leads to refusal.
  const AddressCase cases[] = {
      {"127.0.0.1", true},       {"10.0.0.8", true},        {"172.20.1.1", true},
      {"192.168.0.1", true},     {"169.254.169.254", true}, {"0.1.2.3", true},
      {"93.184.216.34", false},  {"::1", true},             {"::", true},
      {"fe80::1", true},         {"febf::1", true},         {"fc00::1", true},
      {"fdff::1", true},         {"2001:db8::1", false},    {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},   {"::ffff:10.1.1.1", true}, {"::ffff:93.184.216.34", false},
      {"[::ffff:192.168.1.1]", true}, {"fe80::1%eth0", true}, {"not-an-address", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_address(c.address), c.is_private) << c.address;
}

// The special-purpose blocks beyond the private ones, at their edges, and the IPv6 forms
// that carry an IPv4 address inside.
TEST(ResolvedAddresses, SpecialPurposeBlocksAndEmbeddedIpv4) {
  const AddressCase cases[] = {
      {"100.63.255.255", false}, {"100.64.0.0", true},       {"100.100.100.200", true}, {"100.127.255.255", true},
      {"100.128.0.0", false},    {"198.17.255.255", false},  {"198.18.0.1", true},      {"198.19.255.255", true},
      {"198.20.0.0", false},     {"192.0.0.8", true},        {"192.0.1.1", false},      {"192.88.99.1", true},
      {"223.255.255.255", false}, {"224.0.0.1", true},       {"239.255.255.250", true}, {"240.0.0.1", true},
      {"255.255.255.255", true}, {"fec0::1", true},          {"feff::1", true},         {"ff02::1", true},
      {"ff0e::1", true},         {"::127.0.0.1", true},      {"::10.0.0.1", true},      {"::8.8.8.8", false},
      {"64:ff9b::169.254.169.254", true}, {"64:ff9b::a00:1", true}, {"64:ff9b::8.8.8.8", false},
      {"64:ff9b:1::8.8.8.8", true}, {"2002:7f00:1::", true}, {"2002:a9fe:a9fe::1", true},
      {"2002:0808:0808::1", false}, {"2001:0:4136:e378::1", true}, {"100::1", true},
      {"2606:4700:4700::1111", false}, {"::ffff:100.64.0.1", true}, {"::ffff:224.0.0.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_address(c.address), c.is_private) << c.address;
}

TEST(NormalizeGuardHost, LowerBracketsTrailingDots) {
  EXPECT_EQ(normalize_guard_host("[::1]"), "::1");
  EXPECT_EQ(normalize_guard_host("Example.COM.."), "example.com");
  // An empty host counts as private whichever value the second argument has in these rows' calls;
  // here it is true.
  EXPECT_TRUE(is_private_host("", true));
  EXPECT_TRUE(is_private_host("[fe80::1%25eth0]", false));
  EXPECT_FALSE(is_private_host("1.2.3.four", false));
  EXPECT_FALSE(is_private_host("+8.8.8.8", false));
  EXPECT_TRUE(is_private_host("+127.0.0.1", false));
}

// A redirect from current with the given Location value, and the absolute URL expected from it.
struct RedirectCase {
  const char* name;
  const char* current;
  const char* location;
  const char* next;  // empty: blocked
};

class GuardRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(GuardRedirect, NextUrl) {
  auto r = guard_redirect(GetParam().current, GetParam().location);
  // An empty expectation selects the blocked branch; the ASSERTs keep the result from being read
  // in the wrong state.
  if (*GetParam().next == '\0') {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_message(), "redirect_blocked");
  } else {
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(*r, GetParam().next);
  }
}

// Relative targets resolve against the current URL: "z" replaces the last segment of /x/y and
// gives /x/z, while "?q=2" keeps the whole path. An ftp target is returned, not blocked, so the
// result still has to pass check_http_get_url, which refuses that scheme. An empty Location is
// blocked rather than read as the current page.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardRedirect,
    ::testing::Values(
        RedirectCase{"absolute", "https://a.com/x/y", "https://b.com/z", "https://b.com/z"},
        RedirectCase{"path", "https://a.com/x/y", "/z?q=1", "https://a.com/z?q=1"},
        RedirectCase{"relative_path", "https://a.com/x/y", "z", "https://a.com/x/z"},
        RedirectCase{"query_only", "https://a.com/x/y", "?q=2", "https://a.com/x/y?q=2"},
        RedirectCase{"scheme_relative", "https://a.com/x", "//b.com/p", "https://b.com/p"},
        RedirectCase{"other_scheme_kept_for_the_guard", "https://a.com/", "ftp://b.com/", "ftp://b.com/"},
        RedirectCase{"empty", "https://a.com/", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::kiv_client
