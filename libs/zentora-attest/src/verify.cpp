// The endpoint verification run, its release provenance and the edge policy check.
#include "zentora_attest/verify.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "quorvel/codec.hpp"
#include "run_deadline.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/epoch_floor.hpp"

namespace zentora_attest {
namespace {

quorvel::Error error(AttestErrorKind kind, std::string_view m) { return make_attest_error(kind, m); }

struct ParsedEndpoint {
  std::string host;
  std::uint16_t port = 443;
};

quorvel::Result<ParsedEndpoint> parse_endpoint(const std::string& endpoint) {
  struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return error(AttestErrorKind::Http, "bad url: out of memory");
  // The flag admits schemes that libcurl itself cannot transfer. A bare "example.com" is still
  // refused, since no default scheme is requested.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return error(AttestErrorKind::Http, std::string("bad url: ") + curl_url_strerror(rc));
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr || host[0] == '\0') {
    curl_free(host);
    return error(AttestErrorKind::Http, "endpoint missing host");
  }
  // The host is copied into the result before curl's buffer is freed.
  ParsedEndpoint out{host, 443};
  curl_free(host);
  char* port = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr) {
    // The URL parser has already limited the port to digits up to 65535, so the conversion cannot
    // throw and the cast cannot truncate.
    out.port = static_cast<std::uint16_t>(std::stoul(port));
    curl_free(port);
    return out;
  }
  char* scheme = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  const std::string s = scheme ? detail::ascii_lowercase(scheme) : "";
  curl_free(scheme);
  // Reached only when the URL names no port. Schemes other than http, ws and ftp, including https
  // and wss, get 443.
  out.port = (s == "http" || s == "ws") ? 80 : s == "ftp" ? 21 : 443;
  return out;
}

Nonce fresh_nonce(const VerifyEnvironment& env) {
  // A generator supplied by the environment takes precedence over the system's random bytes.
  if (env.nonce) return env.nonce();
  Nonce n{};
  // Failure throws instead of returning, so the zero-filled array can never go out as a challenge.
  if (RAND_bytes(n.data(), static_cast<int>(n.size())) != 1) throw std::runtime_error("system random generator failed");
  return n;
}

std::string releases_page(const VerifyOptions& o, const VerifyEnvironment& env) {
  return env.code_host.web_origin + "/" + o.release_owner + "/" + o.release_repo + "/releases";
}

std::optional<std::uint64_t> now_unix(const VerifyEnvironment& env) {
  // The manifest clock is used when one is set, so the report's time comes from the same source as
  // the manifest environment's.
  const std::int64_t now = env.manifest.now ? env.manifest.now() : system_unix_seconds();
  // A time before 1970 has no unsigned form and becomes nullopt, which the report turns into 0.
  return now < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(now));
}

}  // namespace

std::string default_edge_manifest_url() {
  return std::string(kMakerSiteOrigin) + "/.well-known/quorvel/zentora-attestation/global/manifest.json";
}

VerifyOptions zentora_verify_defaults() { return VerifyOptions{}; }

// Entries are compared whole, ignoring ASCII case: there is no wildcard or suffix matching, and an
// empty list matches nothing.
bool hostname_in_list(const std::vector<std::string>& list, std::string_view host) {
  for (const auto& entry : list) {
    if (detail::equals_ignore_ascii_case(entry, host)) return true;
  }
  return false;
}

std::optional<std::string> normalize_release_tag(std::string_view tag) {
  if (tag.starts_with("v")) tag.remove_prefix(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // Searching continues until no dot is left, so the text after the last dot is also stored; a
    // tag without dots yields one part.
    const std::size_t dot = tag.find('.', start);
    parts.push_back(tag.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  return "v" + std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]);
}

quorvel::Result<ReleaseProvenance> fetch_signed_edge_manifest(const VerifyOptions& o, const std::string& release_url,
                                                              const std::optional<std::string>& notice,
                                                              const VerifyEnvironment& env) {
  const std::string url = o.edge_manifest_url ? *o.edge_manifest_url : default_edge_manifest_url();
  // The URL has to pass this check before anything is fetched, whether it is the default or the
  // caller's own.
  if (auto st = refuse_latest_release_url(url); !st) return st.error();
  auto verified = fetch_edge_manifest_with_signature(url, env.manifest);
  if (!verified) return verified.error();
  // The source label is the same whether this route was preferred or used after a failed release
  // lookup; only the notice differs, being empty in the first case. No checksum list comes with
  // this route.
  return ReleaseProvenance{std::move(*verified), "quorvel_fallback", release_url, notice.value_or(""), std::nullopt};
}

// Picks the manifest's source in a fixed order: local files, the hosted manifest when preferred,
// the code host's release, then the hosted manifest as a fallback. Local files and the preferred
// manifest are final: if they fail, the error is returned and no other source is tried.
quorvel::Result<ReleaseProvenance> verify_edge_release_provenance(const VerifyOptions& o, const VerifyEnvironment& env) {
  const std::string page = releases_page(o, env);
  // Both paths are needed; with only one set, the run goes on to the network sources.
  if (o.local_manifest_path && o.local_signature_path) {
    auto verified = load_local_manifest_files(*o.local_manifest_path, *o.local_signature_path, env.manifest);
    if (!verified) return verified.error();
    return ReleaseProvenance{std::move(*verified), "local", page, "", std::nullopt};
  }
  if (o.prefer_manifest) return fetch_signed_edge_manifest(o, page, std::nullopt, env);
  auto release = fetch_github_release(env.code_host, o.release_owner, o.release_repo, o.release_tag, o.allow_latest_release,
                                      env.manifest);
  if (release) {
    // This is the only route that can fill in the release checksums, which check_edge_policy later
    // passes to the code hash check.
    return ReleaseProvenance{std::move(release->verified), "github", release->release_url, "", std::move(release->sha256sums)};
  }
  const std::string notice = github_release_fallback_notice(env.code_host, o.release_owner, o.release_repo, page);
  auto fallback = fetch_signed_edge_manifest(o, page, notice, env);
  // When both sources fail, the caller gets the error of the second one.
  if (!fallback) return fallback.error();
  // Replaces the plain notice with one that also says why the release lookup failed, so that a
  // successful report still shows it.
  fallback->fallback_notice = notice + " (GitHub error: " + release.error_message() + ")";
  return fallback;
}

// Finds the first allow-list row whose golden digests fit the measurement. A mismatch moves on to
// the next row and then to the next source, but a manifest that fails to load or an epoch below
// its floor ends the search at once.
quorvel::Result<GoldenCheck> check_golden_digests(const std::vector<const EdgeRelease*>& rows,
                                                  const Measurement& measurement, const GoldenOptions& options,
                                                  const VerifyEnvironment& env) {
  std::vector<GoldenOptions> attempts{options};
  // The hosted manifest is added as a second attempt only when the first was not already asking
  // for it.
  if (!options.prefer_hosted) {
    attempts.push_back(options);
    attempts.back().prefer_hosted = true;
  }
  for (const auto& attempt : attempts) {
    auto loaded = load_golden_digests_manifest(attempt, env.manifest);
    if (!loaded) return loaded.error();
    for (const EdgeRelease* row : rows) {
      // A row that names no golden version skips the digest lookup and goes straight to the epoch
      // check, so the returned golden_version can be empty.
      if (row->golden_version) {
        auto golden = lookup_golden_row(loaded->manifest.roles, "zentora", "sev-snp-cvm", *row->golden_version);
        // A failed lookup counts as a mismatch here, so one row with an unknown version does not
        // block the others.
        if (!golden || !golden_row_matches_measurement(**golden, measurement)) continue;
      }
      // The floor is checked here and raised only once the whole run has passed.
      if (auto st = check_epoch_floor("golden-digests", loaded->manifest.epoch, epoch_floor_file_path("golden-digests", env.env));
          !st) {
        return st.error();
      }
      // The row pointer is the caller's own, so the result must not outlive the manifest that the
      // rows came from.
      return GoldenCheck{loaded->trust_source, row->golden_version, row, loaded->manifest.epoch};
    }
  }
  // An empty row list also ends here, after each attempt has loaded its manifest.
  return error(AttestErrorKind::Policy, "challenge measurement does not match any golden digests row for this build/code_hash");
}

// Runs the checks in the order of the numbered steps and returns at the first failure. Steps 1 to
// 8 only read the epoch floors; writing comes last, so a run rejected by any of them cannot raise
// a floor.
quorvel::Result<EdgeVerificationReport> check_edge_policy(const ChallengeExchange& exchange,
                                                          const ReleaseProvenance& provenance, const PeerKeyHashes& peer,
                                                          const std::string& policy_host, const VerifyOptions& o,
                                                          const VerifyEnvironment& env) {
  const ZentoraEdgeManifest& manifest = provenance.manifest.manifest;
  const AttestationChallengeResponse& reply = exchange.response;
  const EdgeIdentity& edge = reply.edge;

  // 1. Rollback floor.
  if (auto st = check_epoch_floor("zentora-edge", manifest.epoch, epoch_floor_file_path("zentora-edge", env.env)); !st) {
    return st.error();
  }
  // 2. Challenge answer and REPORT_DATA binding.
  if (auto st = check_challenge_response(exchange.nonce, reply); !st) {
    return error(AttestErrorKind::Challenge, "attestation failed: " + st.error_message());
  }
  // 3. Session key binding.
  std::string bind_mode = "skipped";
  // The binding is enforced only if the manifest asks for it and the caller has not switched it
  // off. Otherwise the report says "skipped".
  if (!o.skip_session_spki_bind && manifest.policy.require_session_spki_bind) {
    // The edge's single digest is compared with two values seen by our own TLS probe: the key's
    // digest first, then the whole certificate's. The mode records which one matched.
    if (detail::equals_ignore_ascii_case(edge.tls_cert_spki_sha256, peer.peer_spki_sha256)) {
      bind_mode = "spki";
    } else if (detail::equals_ignore_ascii_case(edge.tls_cert_spki_sha256, peer.peer_cert_sha256)) {
      bind_mode = "cert_der";
    } else {
      return error(AttestErrorKind::Policy, "session SPKI mismatch: edge=" + edge.tls_cert_spki_sha256 +
                                                " peer_spki=" + peer.peer_spki_sha256 + " peer_cert=" + peer.peer_cert_sha256);
    }
  }
  // 4. Allow-list.
  auto rows = lookup_edge_manifest_host(manifest, policy_host, edge.build_version, edge.code_hash, edge.measurement,
                                        reply.quote_format, edge.policy_hash, env.manifest);
  if (!rows) return rows.error();
  // 5. Golden digests.
  std::optional<GoldenCheck> golden;
  // Points at a row of the allow-list lookup and is set in both branches below, so the quote check
  // can use it without a null test.
  const EdgeRelease* release = nullptr;
  std::optional<std::string> golden_version;
  if (o.require_golden_digests) {
    auto checked = check_golden_digests(*rows, edge.measurement, o.golden, env);
    if (!checked) return checked.error();
    golden = std::move(*checked);
    // The golden check may settle on a later row than the first, and the quote must then be
    // compared with that row's measurement.
    release = golden->release;
    golden_version = golden->golden_version;
  } else {
    // Only this branch needs the test, because check_golden_digests already turns an empty list
    // into an error.
    if (rows->empty()) return error(AttestErrorKind::Policy, "edge measurement/build/code_hash/policy_hash not on allowlist for this hostname");
    release = rows->front();
    golden_version = release->golden_version;
  }
  // 6. TLS key ceremony.
  if (o.require_tls_ceremony) {
    auto ceremony = fetch_ceremony_manifest(o.ceremony, env.manifest);
    if (!ceremony) return ceremony.error();
    // With no active ceremony rows, the hostname, key and golden policy tests are all skipped.
    if (!ceremony->active.empty()) {
      if (!hostname_in_list(ceremony->hostnames, policy_host)) {
        return error(AttestErrorKind::Policy, "hostname " + policy_host + " not on TLS ceremony allowlist");
      }
      // A listed key is not enough by itself: the row's golden version is followed below to
      // confirm its key policy.
      const CeremonyRelease* row = find_ceremony_release(*ceremony, edge.tls_cert_spki_sha256, env.manifest);
      if (row == nullptr) {
        return error(AttestErrorKind::Policy, "serving SPKI " + edge.tls_cert_spki_sha256 +
                                                  " not on TLS ceremony allowlist (publish after key ceremony)");
      }
      // The manifest is loaded here whether or not step 5 ran, since GoldenCheck keeps only its
      // results and not the roles table. This load does not try the hosted source as a second
      // attempt.
      auto loaded = load_golden_digests_manifest(o.golden, env.manifest);
      if (!loaded) return loaded.error();
      auto golden_row = lookup_golden_row(loaded->manifest.roles, "zentora", "sev-snp-cvm", row->golden_version);
      if (!golden_row) return golden_row.error();
      const auto& policy = (*golden_row)->tls_key_policy;
      // An absent policy fails just like a different one; the message shows None for the first and
      // Some("...") for the second.
      if (!policy || *policy != "key_ceremony") {
        return error(AttestErrorKind::Policy, "ceremony SPKI golden_version " + row->golden_version + " tls_key_policy=" +
                                                  (policy ? "Some(\"" + *policy + "\")" : std::string("None")) +
                                                  " (want key_ceremony)");
      }
    }
  }
  // 7. Published digests of the verifier workspace's release.
  if (auto st = check_code_hash_in_release_sums(env.code_host, edge.code_hash, edge.build_version, "Harnova-AI",
                                                "quorvel-zentora", provenance.release_sums, env.manifest);
      !st) {
    return st.error();
  }
  // 8. The hardware quote.
  nlohmann::ordered_json hardware = nlohmann::ordered_json::object();
  // The quote format also decides which kind of measurement the chosen row must hold. A row of the
  // other kind is refused before the quote is verified.
  switch (reply.quote_format) {
    case QuoteFormat::SgxReport:
      return error(AttestErrorKind::Policy, "quote_format=sgx_report is not remotely verifiable; reject for internet clients");
    case QuoteFormat::SgxDcapEcdsa: {
      const auto* expected = std::get_if<MeasurementMrenclave>(&release->measurement);
      if (expected == nullptr) return error(AttestErrorKind::Policy, "sgx_dcap_ecdsa quote but allowlist measurement is launch_digest");
      // Everything so far relied on the measurement the edge stated about itself. From here the
      // value comes out of the verified quote and is compared with the allow-list row.
      auto sgx = verify_sgx_dcap_quote(reply.quote_b64, manifest.policy.reject_debug, env.sgx_collateral, env.sgx);
      if (!sgx) return sgx.error();
      if (!detail::equals_ignore_ascii_case(sgx->mrenclave, expected->value)) {
        return error(AttestErrorKind::Policy, "quote MRENCLAVE " + sgx->mrenclave + " != allowlist " + expected->value);
      }
      hardware["kind"] = "sgx_dcap_ecdsa";
      hardware["mrenclave"] = sgx->mrenclave;
      hardware["mrsigner"] = sgx->mrsigner;
      hardware["report_data"] = sgx->report_data;
      hardware["isv_prod_id"] = sgx->isv_prod_id;
      hardware["isv_svn"] = sgx->isv_svn;
      hardware["debug"] = sgx->debug;
      hardware["tcb_status"] = sgx->tcb_status;
      break;
    }
    case QuoteFormat::SnpReport: {
      const auto* expected = std::get_if<MeasurementLaunchDigest>(&release->measurement);
      if (expected == nullptr) return error(AttestErrorKind::Policy, "snp_report quote but allowlist measurement is mrenclave");
      auto snp = verify_snp_report_with_kds(reply.quote_b64, manifest.policy.reject_debug, env.kds, env.snp);
      if (!snp) return snp.error();
      // The allow-list holds the digest in its challenge form, so the raw measurement is converted
      // before the comparison. The report keeps both values.
      const std::string canonical = challenge_canonical_launch_digest(snp->measurement_hex);
      if (!detail::equals_ignore_ascii_case(canonical, expected->launch_digest)) {
        return error(AttestErrorKind::Policy, "quote MEASUREMENT (challenge-canonical " + canonical +
                                                  ") != allowlist composed launch_digest " + expected->launch_digest);
      }
      hardware["kind"] = "snp_report";
      hardware["product"] = std::string(snp_product_text(snp->product));
      hardware["launch_measurement"] = snp->measurement_hex;
      hardware["challenge_canonical_launch_digest"] = canonical;
      hardware["chip_id"] = snp->chip_id_hex;
      hardware["policy_debug"] = snp->policy_debug;
      hardware["guest_svn"] = snp->guest_svn;
      break;
    }
  }
  // 9-10. Everything passed: raise the floors (the golden one too, only now).
  if (auto st = persist_epoch_floor("zentora-edge", manifest.epoch, env.env); !st) return st.error();
  // Set only when golden digests were required. The edge floor has already been written by now, so
  // a failure here returns an error with that floor raised.
  if (golden) {
    if (auto st = persist_epoch_floor("golden-digests", golden->epoch, env.env); !st) return st.error();
  }
  EdgeVerificationReport report;
  // The identity fields below are the edge's own statements, copied only after the checks above
  // have passed.
  report.endpoint = exchange.endpoint;
  report.hostname = policy_host;
  report.quote_format = std::string(quote_format_name(reply.quote_format));
  report.build_version = edge.build_version;
  report.code_hash = edge.code_hash;
  report.measurement = serialize_measurement(edge.measurement);
  report.golden_version = golden_version;
  // Left at its default when no golden check ran.
  if (golden) report.golden_trust_source = golden->trust_source;
  report.policy_hash = edge.policy_hash;
  report.tls_cert_spki_sha256 = edge.tls_cert_spki_sha256;
  report.peer_spki_sha256 = peer.peer_spki_sha256;
  report.session_bind_mode = bind_mode;
  report.manifest_epoch = manifest.epoch;
  report.manifest_key_id = provenance.manifest.key_id;
  report.trust_source = provenance.trust_source;
  report.release_url = provenance.release_url;
  report.fallback_notice = provenance.fallback_notice;
  report.hardware = std::move(hardware);
  // A clock reading before 1970 is reported as 0 and does not fail a run that has passed.
  report.verified_at_unix = now_unix(env).value_or(0);
  return report;
}

namespace {

quorvel::Error not_a_release_version(std::string_view build) {
  // The build text comes from the edge, so it is quoted, escaped and shortened before it enters
  // the message.
  return error(AttestErrorKind::Policy, "edge build_version " + detail::quoted_claim(build) +
                                            " is not a version such as 1.4.2; it was not looked up on the code host");
}

// The provenance for the edge's own build version: the tag named after it, then its
// three-part form when that differs. Each tag is looked up once; a manifest that does not list
// the edge is still taken when nothing better came, and the policy check reports the mismatch.
quorvel::Result<ReleaseProvenance> provenance_for_build(const VerifyOptions& o, std::string_view build,
                                                        const std::function<bool(const ReleaseProvenance&)>& listed,
                                                        const VerifyEnvironment& env) {
  const std::string derived = build.starts_with("v") ? std::string(build) : "v" + std::string(build);
  // The edge chose this text, so its shape is tested before it is used as a tag in any lookup.
  if (!is_release_version_tag(derived)) return not_a_release_version(build);
  std::vector<std::string> tags{derived};
  // A derived "v1.4.2" normalises to itself and gives one lookup; a longer form that passed the
  // test above also gets its three-part tag.
  if (auto normalised = normalize_release_tag(derived); normalised && *normalised != derived) tags.push_back(*normalised);
  std::optional<ReleaseProvenance> remembered;
  std::optional<quorvel::Error> first_error;
  for (const auto& tag : tags) {
    VerifyOptions attempt = o;
    // Only the copy carries the tag, so the caller's options stay as they were.
    attempt.release_tag = tag;
    auto result = verify_edge_release_provenance(attempt, env);
    if (!result) {
      // An unlisted but verified manifest is preferred to the error of a later tag, since the
      // policy check can then name the real mismatch.
      if (remembered) break;
      if (!first_error) first_error = result.error();
      continue;
    }
    if (listed(*result)) return std::move(*result);
    // If neither tag lists the edge, the later manifest replaces the earlier one.
    remembered = std::move(*result);
  }
  if (remembered) return std::move(*remembered);
  // At least one tag was tried, and with nothing remembered each try failed, so first_error is set
  // here.
  return *first_error;
}

}  // namespace

// Runs one verification from start to end: probe the TLS key, send a fresh challenge, obtain the
// manifest, then apply the policy. The manifest comes after the challenge because its release tag
// may be derived from the build version in the reply.
quorvel::Result<EdgeVerificationReport> verify_zentora_endpoint(const VerifyOptions& o, const VerifyEnvironment& given) {
  // Later steps must use env and not given, or their calls would escape the run's shared deadline.
  const VerifyEnvironment env =
      detail::bounded_environment(given, std::make_shared<const detail::RunDeadline>(given.clock, given.time_limit));
  auto parsed = parse_endpoint(o.endpoint);
  if (!parsed) return parsed.error();
  // The override changes only the name looked up in the policy lists; the probe and the challenge
  // still go to the endpoint itself.
  const std::string policy_host =
      o.hostname_override && !o.hostname_override->empty() ? *o.hostname_override : parsed->host;
  TlsProbeOptions probe = env.probe;
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(env.time_limit);
  // No single wait may exceed the whole run's limit: with a 5 s limit, a 10 s connect timeout
  // becomes 5 s.
  probe.connect_timeout = std::min(probe.connect_timeout, limit);
  probe.io_timeout = std::min(probe.io_timeout, limit);
  auto peer = probe_tls_peer_spki(parsed->host, parsed->port, probe);
  if (!peer) return peer.error();
  // Drawn anew for each run; check_challenge_response later tests the reply against the nonce kept
  // in the exchange.
  const Nonce nonce = fresh_nonce(env);
  auto exchange = post_attestation_challenge(o.endpoint, nonce, env.post);
  if (!exchange) return exchange.error();

  const EdgeIdentity& edge = exchange->response.edge;
  // The same lookup with the same arguments as step 4 of check_edge_policy, reduced to success or
  // failure. It captures locals by reference, so it must not be kept beyond this call.
  const auto listed = [&](const ReleaseProvenance& p) {
    return lookup_edge_manifest_host(p.manifest.manifest, policy_host, edge.build_version, edge.code_hash, edge.measurement,
                                     exchange->response.quote_format, edge.policy_hash, env.manifest)
        .ok();
  };
  // A view into the exchange, which outlives it. A version made up only of white space becomes
  // empty and counts as not given.
  const std::string_view build = detail::trim_unicode_space(edge.build_version);
  // A tag, manifest preference or local manifest set by the caller overrides the tag derived from
  // the edge's build version.
  auto provenance = o.release_tag || o.prefer_manifest || o.local_manifest_path || build.empty()
                        ? verify_edge_release_provenance(o, env)
                        : provenance_for_build(o, build, listed, env);
  if (!provenance) return provenance.error();
  return check_edge_policy(*exchange, *provenance, *peer, policy_host, o, env);
}

}  // namespace zentora_attest
