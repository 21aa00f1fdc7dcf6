// Code-host release provenance and the SHA256SUMS cross-check.
#include "zentora_attest/provenance.hpp"

#include "quorvel/utf8.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"

namespace zentora_attest {
namespace {

quorvel::Error error(AttestErrorKind kind, std::string_view m) { return make_attest_error(kind, m); }

// Both letter cases pass because parse_sha256sums lowercases the digest after this test.
bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

quorvel::Error not_a_release_tag(std::string_view tag) {
  return error(AttestErrorKind::Policy,
               "release tag " + detail::quoted_claim(tag) + " is not a version such as v1.4.2; it was not looked up on the code host");
}

}  // namespace

// Accepts forms such as "v1.4.2", "1.4.2" and "1.4.2-rc1". One leading "v" is optional and doesn't
// count toward the length limit; a digit must follow, so "vv1" and "latest" fail. The permitted
// characters exclude "/", "?", "#" and "%", which keeps the tag within one URL path segment.
bool is_release_version_tag(std::string_view tag) {
  if (tag.starts_with("v")) tag.remove_prefix(1);
  if (tag.empty() || tag.size() > kMaxReleaseTagLength || tag.front() < '0' || tag.front() > '9') return false;
  char previous = '\0';
  for (const char c : tag) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '.' && c != '-' && c != '+' && c != '_') return false;
    // Two dots in a row are refused anywhere in the tag, as in "1..2", and the final test refuses
    // a dot at the end, as in "1.4.".
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return tag.back() != '.';
}

// Makes a single attempt and returns the body only for a status of 200-299. The timeout and the
// body size limit are set on each request, whichever HTTP function carries it out.
quorvel::Result<std::string> github_get(const std::string& url, const ManifestContext& ctx) {
  HttpGetRequest request{url, {"Accept: application/vnd.github+json, application/octet-stream, */*",
                               "User-Agent: quorvel-zentora-attest"}, 5};
  request.timeout_seconds = kAllowlistTimeoutSeconds;
  request.max_body_bytes = kAllowlistMaxBytes;
  auto response = ctx.http ? ctx.http(request) : curl_http_get(request);
  if (!response) return error(AttestErrorKind::Http, "GET " + url + ": " + response.error_message());
  // A status from 400 up names the address that finally answered, which can differ from `url`
  // after a redirect. The other statuses outside 200-299 get the shorter message below.
  if (response->status >= 400) {
    std::string text = "GET " + url + ": " + response->effective_url + ": status code " + std::to_string(response->status);
    if (response->redirected) text += " (redirected from " + url + ")";
    return error(AttestErrorKind::Http, text);
  }
  if (response->status < 200 || response->status > 299) {
    return error(AttestErrorKind::Http, "GET " + url + ": HTTP " + std::to_string(response->status));
  }
  if (response->body_error) return error(AttestErrorKind::Http, *response->body_error);
  return std::move(response->body);
}

// An absent, empty or blank tag means the built-in default. "latest" is handled before the version
// test because it would fail that test, and it passes only if the caller allows it.
quorvel::Result<std::string> resolve_github_release_tag(const std::optional<std::string>& tag, bool allow_latest) {
  const std::string_view trimmed = tag ? detail::trim_unicode_space(*tag) : std::string_view();
  if (trimmed.empty()) return std::string(kDefaultReleaseTag);
  if (trimmed == "latest") {
    if (allow_latest) return std::string("latest");
    return error(AttestErrorKind::Policy, "releases/latest is refused (RB-04); pass --github-tag vX.Y.Z");
  }
  // The tag becomes a path segment of the code host's URLs: a version form only, so "../", "?"
  // or "#" can never point the lookup at another repository's release.
  if (!is_release_version_tag(trimmed)) return not_a_release_tag(trimmed);
  return std::string(trimmed);
}

// Puts the tag into the path unchanged, so it should already have been through
// resolve_github_release_tag, as in fetch_github_release. "v1.4.2" ends the URL with
// "/releases/tags/v1.4.2" and "latest" ends it with "/releases/latest".
std::string github_release_api_url(const CodeHost& host, std::string_view owner, std::string_view repo,
                                   const std::optional<std::string>& tag) {
  const std::string base = host.api_origin + "/repos/" + std::string(owner) + "/" + std::string(repo) + "/releases/";
  if (!tag || tag->empty()) return base + "tags/" + std::string(kDefaultReleaseTag);
  if (*tag == "latest") return base + "latest";
  return base + "tags/" + *tag;
}

// Takes the first field of each line as the digest and ignores the file name after it. Blank lines
// and lines starting with "#" are skipped, but one bad digest fails the whole text, so a damaged
// list is never used in part. Duplicates are kept, and empty text gives an empty list.
quorvel::Result<std::vector<std::string>> parse_sha256sums(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The last line needs no newline: `end` then becomes text.size() and `start` moves one past it,
  // which ends the loop. After a closing newline there is one more round with an empty line, which
  // is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = detail::trim_unicode_space(line);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::size_t field_end = 0;
    while (field_end < line.size() && !detail::is_ascii_space(line[field_end])) ++field_end;
    const std::string_view digest = line.substr(0, field_end);
    if (!hex64(digest)) return error(AttestErrorKind::Manifest, "SHA256SUMS: bad digest " + std::string(digest));
    out.push_back(detail::ascii_lowercase(digest));
  }
  return out;
}

// Resolves the tag, reads the release record, then downloads and checks the manifest asset. The
// asset addresses come from the record, not from the tag.
quorvel::Result<GhReleaseProvenance> fetch_github_release(const CodeHost& host, std::string_view owner,
                                                          std::string_view repo, const std::optional<std::string>& tag,
                                                          bool allow_latest, const ManifestContext& ctx) {
  auto resolved = resolve_github_release_tag(tag, allow_latest);
  if (!resolved) return resolved.error();
  auto body = github_get(github_release_api_url(host, owner, repo, *resolved), ctx);
  if (!body) return body.error();
  auto release = read_github_release(*body);
  if (!release) return error(AttestErrorKind::Http, "GitHub release JSON: " + release.error_message());
  // These point into release->assets, so `release` must stay alive and its asset list unchanged
  // until both downloads are done. If a name occurs twice, the first asset wins.
  const GhAsset* manifest_asset = nullptr;
  const GhAsset* sums_asset = nullptr;
  for (const auto& asset : release->assets) {
    if (manifest_asset == nullptr && asset.name == kEdgeManifestAsset) manifest_asset = &asset;
    if (sums_asset == nullptr && asset.name == "SHA256SUMS") sums_asset = &asset;
  }
  if (manifest_asset == nullptr) {
    return error(AttestErrorKind::Manifest,
                 "GitHub release " + release->tag_name + " missing asset " + std::string(kEdgeManifestAsset));
  }
  auto bytes = github_get(manifest_asset->browser_download_url, ctx);
  if (!bytes) return bytes.error();
  auto manifest = check_edge_manifest(*bytes, ctx);
  if (!manifest) return manifest.error();
  // The label takes the tag name from the host's answer, so a request for "latest" still records
  // the actual tag.
  GhReleaseProvenance out{VerifiedEdgeManifest{std::move(*manifest), "github:" + std::string(repo) + ":" + release->tag_name,
                                               std::move(*bytes)},
                          release->html_url, release->tag_name, std::nullopt};
  // A release without SHA256SUMS is accepted and leaves `sha256sums` as nullopt. Once the asset is
  // listed, though, a failed download, invalid UTF-8 or a bad line fails the whole call.
  if (sums_asset != nullptr) {
    auto sums = github_get(sums_asset->browser_download_url, ctx);
    if (!sums) return sums.error();
    if (!quorvel::utf8::is_valid(*sums)) return error(AttestErrorKind::Manifest, "SHA256SUMS utf8: invalid utf-8 sequence");
    auto parsed = parse_sha256sums(*sums);
    if (!parsed) return parsed.error();
    out.sha256sums = std::move(*parsed);
  }
  return out;
}

// No list and an empty list differ: nullopt means there is nothing to compare with and succeeds,
// while a list without entries is refused. Letter case is ignored because the spelling of
// `code_hash` isn't fixed here.
quorvel::Status check_code_hash_listed(std::string_view code_hash, const std::optional<std::vector<std::string>>& sums) {
  if (!sums) return {};
  if (sums->empty()) return error(AttestErrorKind::Policy, "SHA256SUMS is empty");
  for (const auto& digest : *sums) {
    if (detail::equals_ignore_ascii_case(digest, code_hash)) return {};
  }
  return error(AttestErrorKind::Policy, "edge code_hash " + std::string(code_hash) + " not present in GitHub release SHA256SUMS");
}

// Allows for an edge running a different release from the one `sums` came from: if the hash isn't
// in that list, the list of the release named by the edge's own build_version is fetched and
// searched.
quorvel::Status check_code_hash_in_release_sums(const CodeHost& host, std::string_view code_hash,
                                                std::string_view build_version, std::string_view owner,
                                                std::string_view repo,
                                                const std::optional<std::vector<std::string>>& sums,
                                                const ManifestContext& ctx) {
  if (check_code_hash_listed(code_hash, sums).ok()) return {};
  // Release tags carry a "v" that build_version may lack, so "1.4.2" and "v1.4.2" both give
  // "v1.4.2".
  const std::string tag = build_version.starts_with("v") ? std::string(build_version) : "v" + std::string(build_version);
  // build_version becomes a path segment of the URL below, so it must have a version's form before
  // a request is made.
  if (!is_release_version_tag(tag)) {
    return error(AttestErrorKind::Policy, "edge code_hash " + std::string(code_hash) +
                                              " not in latest SHA256SUMS, and the edge's build_version " + detail::quoted_claim(build_version) +
                                              " is not a version such as 1.4.2, so no other release was looked up");
  }
  const std::string url = host.web_origin + "/" + std::string(owner) + "/" + std::string(repo) + "/releases/download/" + tag +
                          "/SHA256SUMS";
  auto body = github_get(url, ctx);
  if (!body) {
    return error(AttestErrorKind::Policy, "edge code_hash " + std::string(code_hash) +
                                              " not in latest SHA256SUMS and failed to fetch " + url + ": " + body.error_message());
  }
  if (!quorvel::utf8::is_valid(*body)) return error(AttestErrorKind::Manifest, "SHA256SUMS utf8: invalid utf-8 sequence");
  auto parsed = parse_sha256sums(*body);
  if (!parsed) return parsed.error();
  // The optional always holds a list here, so a downloaded file without digests is refused rather
  // than taken as nothing to compare.
  return check_code_hash_listed(code_hash, std::optional<std::vector<std::string>>(std::move(*parsed)));
}

// Looks for the text anywhere in the URL, so longer forms such as "/releases/latest/download/x"
// are refused too.
quorvel::Status refuse_latest_release_url(std::string_view url) {
  if (url.find("/releases/latest") != std::string_view::npos) {
    return error(AttestErrorKind::Policy, "mutable releases/latest URL refused (RB-04): " + std::string(url));
  }
  return {};
}

// Only builds the text and makes no request. An absent or empty `releases_page` is replaced by the
// repository's release page on the host.
std::string github_release_fallback_notice(const CodeHost& host, std::string_view owner, std::string_view repo,
                                           const std::optional<std::string>& releases_page) {
  const std::string page = releases_page && !releases_page->empty()
                               ? *releases_page
                               : host.web_origin + "/" + std::string(owner) + "/" + std::string(repo) + "/releases";
  std::string domain(kMakerSiteOrigin);
  // Drops the scheme so that the notice shows a bare domain; the 3 is the length of "://". An
  // origin without a scheme is kept as it is.
  if (const auto at = domain.find("://"); at != std::string::npos) domain = domain.substr(at + 3);
  return "GitHub Releases were unreachable; used the " + domain +
         " signed allowlist as a network fallback. When you can reach GitHub, open " + page + " and confirm the release asset " +
         std::string(kEdgeManifestAsset) +
         " (and SHA256SUMS) lists the same build_version / code_hash / measurement as this result.";
}

}  // namespace zentora_attest
