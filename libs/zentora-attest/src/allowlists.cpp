// Host lookup in the edge manifest, the TLS key-ceremony manifest, and the golden digests.
#include "zentora_attest/allowlists.hpp"

#include <limits>

#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"

namespace zentora_attest {
namespace {

using detail::equals_ignore_ascii_case;

quorvel::Error manifest_error(std::string_view m) { return make_attest_error(AttestErrorKind::Manifest, m); }
quorvel::Error policy_error(std::string_view m) { return make_attest_error(AttestErrorKind::Policy, m); }

// Whole Unix seconds, or none when the clock reads before 1970.
std::optional<std::uint64_t> now_seconds(const ManifestContext& ctx) {
  const std::int64_t now = ctx.now ? ctx.now() : system_unix_seconds();
  // Cast to unsigned, a negative time would become a huge number and put each dated row past its
  // grace period.
  if (now < 0) return std::nullopt;
  return static_cast<std::uint64_t>(now);
}

// The product is capped at the largest 64-bit value instead of wrapping: 30 days give 2,592,000
// seconds, while a day count above kMax / 86,400 gives kMax. Without the cap a huge day count
// could wrap round to a short grace period.
std::uint64_t grace_seconds(std::uint64_t days) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return days > kMax / 86'400 ? kMax : days * 86'400;
}

// Goes with grace_seconds: a grace of kMax plus a retirement time stays at the maximum, an end
// that no clock reading can exceed, so such a period does not run out.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An enclave measurement and a launch measurement do not match each other, whatever their digests
// hold. For launch measurements both digests have to agree.
bool measurement_matches(const Measurement& row, const Measurement& edge) {
  if (const auto* r = std::get_if<MeasurementMrenclave>(&row)) {
    const auto* e = std::get_if<MeasurementMrenclave>(&edge);
    return e != nullptr && equals_ignore_ascii_case(r->value, e->value);
  }
  // std::get throws on any other alternative, so a new kind of measurement needs its own branch
  // before this line.
  const auto& r = std::get<MeasurementLaunchDigest>(row);
  const auto* e = std::get_if<MeasurementLaunchDigest>(&edge);
  return e != nullptr && equals_ignore_ascii_case(r.launch_digest, e->launch_digest) &&
         equals_ignore_ascii_case(r.image_digest, e->image_digest);
}

// The text flag asks for a UTF-8 check and is set for signature files. Manifests pass through as
// raw bytes, the form in which their signature is checked.
quorvel::Result<std::string> read_local_pair_file(const std::string& path, bool text) {
  auto bytes = quorvel::read_whole_file(path);
  if (!bytes) return make_attest_error(AttestErrorKind::Io, bytes.error_message());
  if (text && !quorvel::utf8::is_valid(*bytes)) {
    return make_attest_error(AttestErrorKind::Io, "stream did not contain valid UTF-8");
  }
  return std::move(*bytes);
}

}  // namespace

quorvel::Result<std::string> http_get_bytes(const std::string& url, const HttpGet& http) {
  HttpGetRequest request{url, {}, 5};
  request.timeout_seconds = kAllowlistTimeoutSeconds;
  request.max_body_bytes = kAllowlistMaxBytes;
  auto response = http ? http(request) : curl_http_get(request);
  if (!response) return make_attest_error(AttestErrorKind::Http, url + ": " + response.error_message());
  // The status is looked at before body_error, so a 404 whose body also failed is reported as
  // status code 404. After a redirect the text names the answering address first, then the
  // requested one.
  if (response->status >= 400) {
    std::string text = response->effective_url + ": status code " + std::to_string(response->status);
    if (response->redirected) text += " (redirected from " + url + ")";
    return make_attest_error(AttestErrorKind::Http, text);
  }
  if (response->body_error) return make_attest_error(AttestErrorKind::Http, *response->body_error);
  return std::move(response->body);
}

// ---- Edge manifest host lookup ----

quorvel::Result<std::vector<const EdgeRelease*>> lookup_edge_manifest_host(
    const ZentoraEdgeManifest& manifest, std::string_view host, std::string_view build_version,
    std::string_view code_hash, const Measurement& measurement, QuoteFormat quote_format,
    const std::optional<std::string>& policy_hash, const ManifestContext& ctx) {
  const std::string lowered = detail::ascii_lowercase(host);
  // The first region that lists the host decides alone; a later region naming the same host is not
  // consulted.
  const ManifestRegion* region = nullptr;
  for (const auto& r : manifest.regions) {
    for (const auto& name : r.hostnames) {
      if (equals_ignore_ascii_case(name, lowered)) {
        region = &r;
        break;
      }
    }
    // The inner break leaves only the hostname loop; without this one a later region could replace
    // the first match.
    if (region != nullptr) break;
  }
  if (region == nullptr) return policy_error("hostname " + std::string(host) + " not in manifest");

  const std::uint64_t grace = grace_seconds(manifest.retired_grace_period_days);
  const std::string_view format = quote_format_name(quote_format);
  std::vector<const EdgeRelease*> admitted;
  for (const auto* rows : {&region->active, &region->retired}) {
    for (const auto& row : *rows) {
      // build_version is compared exactly, so case counts, while the hex digests are compared
      // without regard to case.
      if (row.build_version != build_version || !equals_ignore_ascii_case(row.code_hash, code_hash) ||
          !measurement_matches(row.measurement, measurement)) {
        continue;
      }
      bool format_listed = false;
      for (const auto& f : row.quote_formats) format_listed = format_listed || f == format;
      // A policy hash missing on either side rules the row out, even when both sides lack it.
      if (!format_listed || !row.policy_hash || !policy_hash || !equals_ignore_ascii_case(*row.policy_hash, *policy_hash)) {
        continue;
      }
      if (row.retired_at) {
        // Only rows that matched everything above get here, so an unreadable date fails the whole
        // lookup just when it belongs to a row that would otherwise count.
        auto retired = parse_manifest_timestamp(*row.retired_at);
        if (!retired) return retired.error();
        const auto now = now_seconds(ctx);
        // The last second of the period still counts. A row retired at 1,000,000 with one day of
        // grace has its end at 1,086,400: it is admitted at that second and dropped at 1,086,401.
        if (now && *now > saturating_add(*retired, grace)) continue;
      }
      // The result points into manifest, which has to outlive it. Several rows can be admitted,
      // those of the active list first.
      admitted.push_back(&row);
    }
  }
  if (admitted.empty()) return policy_error("edge measurement/build/code_hash/policy_hash not on allowlist for this hostname");
  return admitted;
}

// ---- TLS key ceremony ----

std::string default_ceremony_manifest_url() {
  return std::string(kMakerSiteOrigin) + "/.well-known/quorvel/zentora-tls-ceremony/manifest.json";
}

quorvel::Result<CeremonyManifest> load_local_ceremony_files(const std::string& manifest_path,
                                                            const std::string& signature_path,
                                                            const ManifestContext& ctx) {
  auto manifest = read_local_pair_file(manifest_path, false);
  if (!manifest) return manifest.error();
  auto signature = read_local_pair_file(signature_path, true);
  if (!signature) return signature.error();
  // The signature is checked over the exact bytes read, and only then does the content go to
  // check_ceremony_manifest. Swapping the steps would let unsigned content be interpreted.
  if (auto st = verify_ceremony_signature(*manifest, *signature, ctx); !st) return st.error();
  return check_ceremony_manifest(*manifest);
}

quorvel::Result<CeremonyManifest> fetch_ceremony_manifest(const CeremonySource& source, const ManifestContext& ctx) {
  // Both paths have to be given; with only one set, that one is ignored and the network is used.
  if (source.manifest_path && source.signature_path) {
    return load_local_ceremony_files(*source.manifest_path, *source.signature_path, ctx);
  }
  const std::string url = source.url ? *source.url : default_ceremony_manifest_url();
  auto manifest = http_get_bytes(url, ctx.http);
  if (!manifest) return manifest.error();
  std::string sig_url = url;
  constexpr std::string_view kJson = "manifest.json";
  // A URL ending in manifest.json has that name swapped for manifest.sig, wherever it occurs in
  // the URL; 12 is the length of the new name, so the search resumes behind it. Any other URL gets
  // a suffix: one ending in /ceremony becomes /ceremony.sig.
  if (url.ends_with(kJson)) {
    for (std::size_t at = 0; (at = sig_url.find(kJson, at)) != std::string::npos; at += 12) sig_url.replace(at, kJson.size(), "manifest.sig");
  } else {
    sig_url += ".sig";
  }
  auto signature = http_get_bytes(sig_url, ctx.http);
  if (!signature) return signature.error();
  // http_get_bytes hands back raw bytes, so the encoding is checked here, before the signature is
  // read as text.
  if (!quorvel::utf8::is_valid(*signature)) {
    return make_attest_error(AttestErrorKind::Http, "ceremony sig utf8: " + detail::utf8_error_description(*signature));
  }
  if (auto st = verify_ceremony_signature(*manifest, *signature, ctx); !st) return st.error();
  return check_ceremony_manifest(*manifest);
}

// Returns a pointer into manifest, or nullptr when no row qualifies. Active rows are searched
// first and their dates are not looked at, so a key that stands in both lists is found as active.
const CeremonyRelease* find_ceremony_release(const CeremonyManifest& manifest, std::string_view spki_sha256,
                                             const ManifestContext& ctx) {
  const std::string key = detail::ascii_lowercase(detail::trim_unicode_space(spki_sha256));
  for (const auto& row : manifest.active) {
    if (equals_ignore_ascii_case(row.spki_sha256, key)) return &row;
  }
  const std::uint64_t grace = grace_seconds(manifest.retired_grace_period_days);
  const auto now = now_seconds(ctx);
  for (const auto& row : manifest.retired) {
    if (!equals_ignore_ascii_case(row.spki_sha256, key)) continue;
    if (!row.retired_at) return &row;
    auto retired = parse_manifest_timestamp(*row.retired_at);
    // Unlike in lookup_edge_manifest_host, an unreadable date skips just this row; a later row for
    // the same key may still match.
    if (!retired) continue;
    if (!now || saturating_add(*retired, grace) >= *now) return &row;
  }
  return nullptr;
}

// ---- Golden digests ----

std::string default_golden_manifest_url() { return std::string(kMakerSiteOrigin) + "/.well-known/quorvel/golden/manifest.json"; }

GoldenOptions golden_options_defaults() {
  GoldenOptions o;
  o.hosted_manifest_url = default_golden_manifest_url();
  return o;
}

quorvel::Result<LoadedGoldenManifest> fetch_golden_manifest_release(const GoldenOptions& options, const ManifestContext& ctx) {
  // A tag that is absent or only white space becomes kDefaultGoldenTag.
  std::string tag(options.github_tag ? detail::trim_unicode_space(*options.github_tag) : std::string_view());
  if (tag.empty()) tag = kDefaultGoldenTag;
  // "latest" moves with each new release, so the same options could bring different digests later.
  // It is refused before any request is made.
  if (tag == "latest") {
    return manifest_error("golden releases/latest is refused (RB-04); pass --golden-github-tag epoch-N");
  }
  const std::string url = options.code_host_origin + "/" + options.github_owner + "/" + options.github_repo +
                          "/releases/download/" + tag + "/golden-digests.json";
  auto body = http_get_text(url, ctx.http);
  if (!body) return body.error();
  auto manifest = check_golden_manifest(*body);
  if (!manifest) return manifest.error();
  return LoadedGoldenManifest{std::move(*manifest), "github"};
}

// The label is quorvel_fallback even when prefer_hosted made this the first choice, so the plain
// label does not show that a release download failed.
quorvel::Result<LoadedGoldenManifest> fetch_golden_manifest_hosted(const std::string& url, const ManifestContext& ctx) {
  auto body = http_get_text(url, ctx.http);
  if (!body) return body.error();
  auto signature = http_get_text(detached_signature_url(url), ctx.http);
  if (!signature) return signature.error();
  if (!quorvel::utf8::is_valid(*signature)) return manifest_error("golden sig utf8: invalid utf-8 sequence");
  auto manifest = verify_golden_signature(*body, *signature, ctx);
  if (!manifest) return manifest.error();
  return LoadedGoldenManifest{std::move(*manifest), "quorvel_fallback"};
}

quorvel::Result<LoadedGoldenManifest> load_local_golden_manifest_files(const std::string& manifest_path,
                                                                       const std::string& signature_path,
                                                                       const ManifestContext& ctx) {
  auto manifest = read_local_pair_file(manifest_path, false);
  if (!manifest) return manifest.error();
  auto signature = read_local_pair_file(signature_path, true);
  if (!signature) return signature.error();
  auto verified = verify_golden_signature(*manifest, *signature, ctx);
  if (!verified) return verified.error();
  return LoadedGoldenManifest{std::move(*verified), "local"};
}

// Sources in order: the local pair when both paths are set, the hosted copy when preferred, the
// release, then the hosted copy again as fallback. A local pair that fails to load or verify ends
// the call; nothing else is tried.
quorvel::Result<LoadedGoldenManifest> load_golden_digests_manifest(const GoldenOptions& options, const ManifestContext& ctx) {
  if (options.local_manifest_path && options.local_signature_path) {
    return load_local_golden_manifest_files(*options.local_manifest_path, *options.local_signature_path, ctx);
  }
  const std::string hosted = options.hosted_manifest_url ? *options.hosted_manifest_url : default_golden_manifest_url();
  if (options.prefer_hosted) return fetch_golden_manifest_hosted(hosted, ctx);
  auto release = fetch_golden_manifest_release(options, ctx);
  if (release) return release;
  auto fallback = fetch_golden_manifest_hosted(hosted, ctx);
  // When both sources fail, the caller sees only the hosted copy's error.
  if (!fallback) return fallback.error();
  // The release's error is kept inside the label, so callers cannot compare trust_source for
  // equality with "quorvel_fallback" to recognise this case.
  fallback->trust_source = "quorvel_fallback (GitHub error: " + release.error_message() + ")";
  return fallback;
}

quorvel::Result<const GoldenRelease*> lookup_golden_row(const GoldenRoles& roles, std::string_view role,
                                                        std::string_view backend, std::string_view golden_version) {
  // The pointer is null for an unknown role name, while a known role absent from the manifest is
  // an empty optional. The two cases get different errors below.
  const std::optional<GoldenRole>* selected = role == "zentora"   ? &roles.zentora
                                              : role == "gateway" ? &roles.gateway
                                              : role == "engine"  ? &roles.engine
                                                                  : nullptr;
  if (selected == nullptr) return policy_error("unknown golden role " + std::string(role));
  if (!selected->has_value()) return policy_error("golden role " + std::string(role) + " missing");
  const auto& backends = (*selected)->backends;
  const auto it = backends.find(std::string(backend));
  if (it == backends.end()) return policy_error("golden backend " + std::string(backend) + " missing for " + std::string(role));
  // Active rows come first, so a version that stands in both lists yields the active row. The
  // returned pointer leads into roles, which has to outlive it.
  for (const auto* rows : {&it->second.active, &it->second.retired}) {
    for (const auto& row : *rows) {
      if (row.golden_version == golden_version) return &row;
    }
  }
  return policy_error("golden_version " + std::string(golden_version) + " not on allowlist for " + std::string(role) + "/" +
                      std::string(backend));
}

// A row without the digest that belongs to this kind of measurement does not match.
bool golden_row_matches_measurement(const GoldenRelease& row, const Measurement& measurement) {
  if (const auto* enclave = std::get_if<MeasurementMrenclave>(&measurement)) {
    return row.mr_enclave && equals_ignore_ascii_case(*row.mr_enclave, enclave->value);
  }
  const auto& launch = std::get<MeasurementLaunchDigest>(measurement);
  return row.image_digest && equals_ignore_ascii_case(*row.image_digest, launch.image_digest);
}

}  // namespace zentora_attest
