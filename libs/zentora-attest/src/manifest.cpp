/*
 * Authenticates and validates the signed JSON manifests that later checks compare against. The
 * edge manifest arrives by HTTP or from local files together with a detached signature, and both
 * routes end in the same verification: Ed25519 over the exact bytes with the pinned key, then
 * parsing, schema, expiry and release policy, then the key id. The ceremony and golden manifests
 * have shorter checks of schema and key id, and the golden one also has a signed route. The first
 * failing step decides the error.
 */
#include "zentora_attest/manifest.hpp"

#include <charconv>
#include <limits>

#include "ed25519_verify.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"

#ifndef ZENTORA_PINNED_MANIFEST_KEY_HEX
#error "ZENTORA_PINNED_MANIFEST_KEY_HEX must be defined by the build"
#endif

namespace zentora_attest {
namespace {

quorvel::Error manifest_error(std::string_view message) { return make_attest_error(AttestErrorKind::Manifest, message); }

// C++ division rounds toward zero, but the calendar arithmetic needs rounding down: -1 / 400 is 0,
// while floor_div(-1, 400) is -1. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Accepts one optional "+" and then digits only: "+07" gives 7, while "", "++7" and "12x" give
// nullopt, as does a number too large for T.
template <typename T>
std::optional<T> parse_decimal(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (piece.front() == '-') return std::nullopt;  // the sign was consumed by the date split
  }
  T value{};
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops quietly at the first character it can't use, so the end pointer is compared
  // too; otherwise "12x" would pass as 12.
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// N separators give N+1 pieces, empty ones included, so the result has at least one element even
// for empty text. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A clock in the context takes the place of the system clock. Readings below zero give nullopt,
// which keeps them out of the cast to unsigned in check_edge_manifest.
std::optional<std::int64_t> now_of(const ManifestContext& ctx) {
  const std::int64_t now = ctx.now ? ctx.now() : system_unix_seconds();
  if (now < 0) return std::nullopt;
  return now;
}

// Uppercase is refused, so a policy hash of 32 bytes has exactly one accepted spelling.
bool lowercase_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The key text is decoded on each call, so a malformed key in the context shows up as a manifest
// error before a signature is looked at.
quorvel::Result<Ed25519PublicKey> pinned_key(const ManifestContext& ctx) {
  return parse_ed25519_public_key_hex(ctx.pinned_key_hex);
}

}  // namespace

// The value is fixed when the library is built; the #error above stops a build that doesn't define
// it.
std::string_view pinned_manifest_key_hex() { return ZENTORA_PINNED_MANIFEST_KEY_HEX; }

// "x/manifest.json" gives "x/manifest.sig", while another name keeps its extension: "x/edge.json"
// gives "x/edge.json.sig".
std::string detached_signature_url(std::string_view manifest_url) {
  constexpr std::string_view kName = "manifest.json";
  if (manifest_url.ends_with(kName)) {
    std::string url(manifest_url);
    url.replace(url.find(kName), kName.size(), "manifest.sig");
    return url;
  }
  return std::string(manifest_url) + ".sig";
}

// Space around the digits is trimmed, and what remains must decode to 32 bytes, that is 64 hex
// digits. The length is tested before std::copy, which does no bounds check of its own.
quorvel::Result<Ed25519PublicKey> parse_ed25519_public_key_hex(std::string_view hex) {
  auto bytes = detail::decode_hex_digits(detail::trim_unicode_space(hex));
  if (!bytes) return manifest_error(bytes.error_message());
  if (bytes->size() != 32) return manifest_error("public key must be 32 bytes");
  Ed25519PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
  return key;
}

// Does more than parse: success means that the signature verifies over `message` with `key`. The
// message must be the bytes exactly as received, since re-serialized JSON would not match.
quorvel::Status parse_signature_hex(std::string_view message, std::string_view signature_text,
                                    const Ed25519PublicKey& key) {
  std::string cleaned;
  // Spaces and line breaks inside the hex are dropped as well, so a signature wrapped over several
  // lines is accepted. Other characters stay in and are left to the decoder.
  for (char c : detail::trim_unicode_space(signature_text)) {
    if (c != ' ' && c != '\r' && c != '\n') cleaned += c;
  }
  auto sig = detail::decode_hex_digits(cleaned);
  if (!sig) return manifest_error("sig hex: " + sig.error_message());
  if (sig->size() != 64) return manifest_error("signature must be 64 bytes");
  if (!detail::ed25519_verifies(key.bytes, *sig, message)) return manifest_error("Ed25519 signature invalid");
  return {};
}

// Reads UTC times such as "2026-01-31T12:30:05Z" into seconds since 1970. The closing "Z" is
// required, so numeric offsets are refused, and a fraction of a second is dropped rather than
// rounded.
quorvel::Result<std::uint64_t> parse_manifest_timestamp(std::string_view text) {
  const std::string_view trimmed = detail::trim_unicode_space(text);
  if (trimmed.empty() || trimmed.back() != 'Z') return manifest_error("bad timestamp " + std::string(trimmed));
  const std::string_view body = trimmed.substr(0, trimmed.size() - 1);
  const auto t = body.find('T');
  if (t == std::string_view::npos) return manifest_error("bad timestamp " + std::string(trimmed));
  // A leading minus makes the first piece empty, so a negative year ends as "bad year".
  const auto date = split(body.substr(0, t), '-');
  std::string_view time = body.substr(t + 1);
  if (const auto dot = time.find('.'); dot != std::string_view::npos) time = time.substr(0, dot);
  const auto clock = split(time, ':');

  // Index 0 needs no size test because split returns at least one piece; the later pieces do, and
  // a missing one gets the same error as an unreadable one.
  const auto year = parse_decimal<std::int64_t>(date[0]);
  if (!year) return manifest_error("bad year");
  const auto month = date.size() > 1 ? parse_decimal<std::uint32_t>(date[1]) : std::nullopt;
  if (!month) return manifest_error("bad month");
  const auto day = date.size() > 2 ? parse_decimal<std::uint32_t>(date[2]) : std::nullopt;
  if (!day) return manifest_error("bad day");
  const auto hour = parse_decimal<std::uint32_t>(clock[0]);
  if (!hour) return manifest_error("bad hour");
  const auto minute = clock.size() > 1 ? parse_decimal<std::uint32_t>(clock[1]) : std::nullopt;
  if (!minute) return manifest_error("bad minute");
  const auto second = clock.size() > 2 ? parse_decimal<std::uint32_t>(clock[2]) : std::nullopt;
  if (!second) return manifest_error("bad second");

  // Proleptic Gregorian day count (days from civil), no range checks; wrapping arithmetic for
  // absurd years keeps this well-defined.
  const auto m = static_cast<std::int64_t>(*month);
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end, where it doesn't shift the other months.
  const std::int64_t y = m < 3 ? *year - 1 : *year;
  // The Gregorian calendar repeats every 400 years, or 146097 days. Rounding down keeps `yoe`
  // within 0 to 399 even for year 0, where January gives y = -1, era = -1 and yoe = 399.
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = m < 3 ? m + 9 : m - 3;
  // The day within the March-based year, from 0: March 1 gives (0+2)/5 + 1 - 1 = 0, and January 1,
  // with mp = 10, gives 1532/5 = 306.
  const std::int64_t doy = floor_div(153 * mp + 2, 5) + static_cast<std::int64_t>(*day) - 1;
  const std::int64_t doe = yoe * 365 + floor_div(yoe, 4) - floor_div(yoe, 100) + doy;
  // Unsigned, so that the wrapping is defined; the two's complement result is the signed count.
  const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  // The constant subtracted is the count for 1970-01-01 itself: era 4, yoe 369 and doy 306 give
  // doe 135080, and (4 * 146097 + 135080) * 86400 = 62162035200, so that date yields 0.
  const auto seconds = static_cast<std::int64_t>(
      (u(era) * 146097u + u(doe)) * 86400u + u(*hour) * 3600u + u(*minute) * 60u + u(*second) - 62162035200u);
  if (seconds < 0) return manifest_error("timestamp before epoch");
  return static_cast<std::uint64_t>(seconds);
}

// Covers content only. The signature and the key id are checked by
// verify_pinned_manifest_signature, which calls this in between.
quorvel::Result<ZentoraEdgeManifest> check_edge_manifest(std::string_view bytes, const ManifestContext& ctx) {
  auto manifest = read_zentora_edge_manifest(bytes);
  if (!manifest) return manifest_error("json: " + manifest.error_message());
  if (manifest->schema != kEdgeManifestSchema) return manifest_error("unsupported schema " + manifest->schema);
  auto not_after = parse_manifest_timestamp(manifest->not_after);
  if (!not_after) return not_after.error();
  // The limit is inclusive: with not_after at 1000, a clock reading 1000 is accepted and 1001 is
  // expired.
  if (const auto now = now_of(ctx); now && static_cast<std::uint64_t>(*now) > *not_after) {
    return manifest_error("manifest expired at " + manifest->not_after);
  }
  // With this flag required to be true, the loop below can demand a policy_hash from each active
  // release without looking at the flag again.
  if (!manifest->policy.require_runtime_policy_pin) {
    return manifest_error("policy.require_runtime_policy_pin must be true");
  }
  for (const auto& region : manifest->regions) {
    for (const auto& release : region.active) {
      std::string problem;
      if (!release.policy_hash) problem = "policy_hash required by manifest policy";
      else if (!lowercase_hex64(*release.policy_hash)) problem = "policy_hash must be 64 lowercase hexadecimal characters";
      if (!problem.empty()) {
        return manifest_error("active release " + release.build_version + " in region " + region.region + ": " + problem);
      }
    }
  }
  return manifest;
}

// The signature is checked before the JSON is parsed, so the reader sees only bytes that the
// pinned key has signed. The result keeps a copy of those bytes beside the parsed manifest.
quorvel::Result<VerifiedEdgeManifest> verify_pinned_manifest_signature(std::string_view bytes,
                                                                       std::string_view signature_text,
                                                                       const ManifestContext& ctx) {
  auto key = pinned_key(ctx);
  if (!key) return key.error();
  if (auto st = parse_signature_hex(bytes, signature_text, *key); !st) return st.error();
  auto manifest = check_edge_manifest(bytes, ctx);
  if (!manifest) return manifest.error();
  if (manifest->key_id != kEdgeManifestKeyId) {
    return manifest_error("unexpected key_id " + manifest->key_id + " (pinned " + std::string(kEdgeManifestKeyId) + ")");
  }
  // Copied out first, because the next line moves the manifest and its key_id with it.
  std::string key_id = manifest->key_id;
  return VerifiedEdgeManifest{std::move(*manifest), std::move(key_id), std::string(bytes)};
}

quorvel::Result<VerifiedEdgeManifest> fetch_edge_manifest_with_signature(const std::string& url,
                                                                         const ManifestContext& ctx) {
  const std::string sig_url = detached_signature_url(url);
  auto manifest = http_get_text(url, ctx.http);
  if (!manifest) return manifest.error();
  auto signature = http_get_text(sig_url, ctx.http);
  if (!signature) return signature.error();
  // Only the signature is checked as UTF-8 here, before it is trimmed as text; the manifest goes
  // on as raw bytes.
  if (!quorvel::utf8::is_valid(*signature)) return manifest_error("sig utf8: invalid utf-8 sequence");
  return verify_pinned_manifest_signature(*manifest, *signature, ctx);
}

// The file counterpart of fetch_edge_manifest_with_signature. Failures to read, and a signature
// that is not UTF-8, are reported as Io, and errors from the shared verification keep their own
// kind.
quorvel::Result<VerifiedEdgeManifest> load_local_manifest_files(const std::string& manifest_path,
                                                                const std::string& signature_path,
                                                                const ManifestContext& ctx) {
  auto manifest = quorvel::read_whole_file(manifest_path);
  if (!manifest) return make_attest_error(AttestErrorKind::Io, manifest.error_message());
  auto signature = quorvel::read_whole_file(signature_path);
  if (!signature) return make_attest_error(AttestErrorKind::Io, signature.error_message());
  if (!quorvel::utf8::is_valid(*signature)) {
    return make_attest_error(AttestErrorKind::Io, "stream did not contain valid UTF-8");
  }
  return verify_pinned_manifest_signature(*manifest, *signature, ctx);
}

// Checks no signature and no dates, only that the JSON reads, the schema matches and the key id is
// the same one the edge manifest uses.
quorvel::Result<CeremonyManifest> check_ceremony_manifest(std::string_view bytes) {
  auto manifest = read_ceremony_manifest(bytes);
  if (!manifest) return manifest_error("ceremony json: " + manifest.error_message());
  if (manifest->schema != kCeremonySchema) return manifest_error("unsupported ceremony schema " + manifest->schema);
  if (manifest->key_id != kEdgeManifestKeyId) {
    return manifest_error("unexpected ceremony key_id " + manifest->key_id + " (want " +
                          std::string(kEdgeManifestKeyId) + ")");
  }
  return manifest;
}

quorvel::Result<GoldenDigestsManifest> check_golden_manifest(std::string_view bytes) {
  auto manifest = read_golden_digests_manifest(bytes);
  if (!manifest) return manifest_error("golden json: " + manifest.error_message());
  if (manifest->schema != kGoldenSchema) return manifest_error("unsupported golden schema " + manifest->schema);
  if (manifest->key_id != kGoldenKeyId) {
    return manifest_error("unexpected golden key_id " + manifest->key_id + " (want " + std::string(kGoldenKeyId) + ")");
  }
  return manifest;
}

// Uses the same pinned key from the context as the edge manifest, although the document must name
// the golden key id. As there, the signature comes before parsing.
quorvel::Result<GoldenDigestsManifest> verify_golden_signature(std::string_view bytes, std::string_view signature_text,
                                                               const ManifestContext& ctx) {
  auto key = pinned_key(ctx);
  if (!key) return key.error();
  if (auto st = parse_signature_hex(bytes, signature_text, *key); !st) return st.error();
  return check_golden_manifest(bytes);
}

}  // namespace zentora_attest
