/*
 * Puts a prefix for the failure kind in front of each attestation error text and later recovers
 * the kind and the bare message from that text, with one table serving both directions.
 */
#include "zentora_attest/attest_error.hpp"

#include <array>
#include <utility>

namespace zentora_attest {
namespace {

// No prefix is the beginning of another, so the order of the rows does not affect a lookup.
constexpr std::array<std::pair<AttestErrorKind, std::string_view>, 7> kPrefixes{{
    {AttestErrorKind::Http, "http: "},
    {AttestErrorKind::Tls, "tls: "},
    {AttestErrorKind::Manifest, "manifest: "},
    {AttestErrorKind::Challenge, "challenge: "},
    {AttestErrorKind::Quote, "quote: "},
    {AttestErrorKind::Policy, "policy: "},
    {AttestErrorKind::Io, "io: "},
}};

}  // namespace

std::string_view attest_error_prefix(AttestErrorKind kind) {
  for (const auto& [k, prefix] : kPrefixes) {
    if (k == kind) return prefix;
  }
  return "";
}

quorvel::Error make_attest_error(AttestErrorKind kind, std::string_view message) {
  std::string text(attest_error_prefix(kind));
  text.append(message);
  return quorvel::make_error(std::move(text));
}

std::optional<AttestErrorKind> attest_error_kind(std::string_view display_text) {
  for (const auto& [k, prefix] : kPrefixes) {
    if (display_text.starts_with(prefix)) return k;
  }
  return std::nullopt;
}

// Only the outermost prefix is removed: "policy: http: x" gives "http: x". Text without a known
// prefix comes back whole.
std::string_view attest_error_message(std::string_view display_text) {
  for (const auto& [k, prefix] : kPrefixes) {
    if (display_text.starts_with(prefix)) return display_text.substr(prefix.size());
  }
  return display_text;
}

}  // namespace zentora_attest
