/*
 * Obtains the VCEK certificate that an SNP report has to be checked against and runs the report's
 * verification with it. The request URL is built from the report's chip id and TCB levels, and the
 * same URL, flattened to a file name, is the cache key. A cached certificate is used only if its
 * chain verifies; otherwise the certificate is downloaded with retries and stored. The verifying
 * entry point parses the quote and applies the policy before any network traffic, then tries the
 * candidate product lines in order.
 */
#include "zentora_attest/kds.hpp"

#include <array>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <variant>

#include "quorvel/atomic_file.hpp"
#include "quorvel/codec.hpp"
#include "zentora_attest/attest_error.hpp"

namespace zentora_attest {
namespace {

// One entry per attempt, so the array length is also the attempt count. With no success, the five
// attempts spend 0+5+15+30+60 = 110 seconds waiting, on top of the requests themselves.
constexpr std::array<std::chrono::seconds, 5> kWaitsBeforeAttempt{
    std::chrono::seconds(0), std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(30),
    std::chrono::seconds(60)};

// Pads to at least two digits but never cuts to two: 3 gives "03" and 115 gives "115".
std::string two_digits(unsigned level) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", level);
  return buf;
}

// A download failure that the next product line may answer instead (a plain refusal by status).
struct DownloadFailure {
  quorvel::Error error;
  // Set only for a status outside 200-299 other than 429. Transport errors, a body error and
  // used-up 429 retries leave it false, so they end the search over product lines.
  bool refused_by_status = false;
};

// Retries only what may pass with time: a request that got no response, and HTTP 429. Another
// status outside 200-299 or a body error returns at once. `last_failure` is overwritten by each
// retry, so after the fifth attempt the caller sees the newest reason.
std::variant<Bytes, DownloadFailure> download_with_retries(const std::string& url, const KdsOptions& options) {
  const HttpGet& http = options.http;
  std::string last_failure;
  for (std::size_t attempt = 0; attempt < kWaitsBeforeAttempt.size(); ++attempt) {
    const auto wait = kWaitsBeforeAttempt[attempt];
    if (wait.count() > 0) {
      // A sleep function in the options replaces the real wait, so a caller can run the retry
      // schedule without blocking.
      if (options.sleep) options.sleep(wait);
      else std::this_thread::sleep_for(wait);
    }
    const HttpGetRequest request{url, {}, 5};
    auto response = http ? http(request) : curl_http_get(request);
    if (!response) {
      last_failure = "GET " + url + ": " + response.error_message();
      continue;
    }
    if (response->status == 429) {
      last_failure = "GET " + url + ": HTTP 429";
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      return DownloadFailure{make_attest_error(AttestErrorKind::Http,
                                               "GET " + url + ": HTTP " + std::to_string(response->status)),
                             true};
    }
    if (response->body_error) return DownloadFailure{make_attest_error(AttestErrorKind::Http, *response->body_error)};
    return Bytes(response->body.begin(), response->body.end());
  }
  return DownloadFailure{make_attest_error(AttestErrorKind::Http, last_failure)};
}

// An unreadable or empty file counts as a cache miss, not an error, so the caller goes on to
// download.
std::optional<Bytes> read_cached(const std::filesystem::path& path) {
  auto content = quorvel::read_whole_file(path);
  if (!content || content->empty()) return std::nullopt;
  return Bytes(content->begin(), content->end());
}

// Cache trouble never fails the call: a missing, empty or non-verifying entry leads to a download,
// which then replaces it, and the result of the cache write is ignored. The download is returned
// without a chain check here; verify_snp_report_with_kds passes it on to verify_snp_chain.
std::variant<Bytes, DownloadFailure> fetch_vcek(const SnpReport& report, SnpProduct product,
                                                const KdsOptions& options, const SnpVerifyContext& ctx) {
  const std::string url = kds_vcek_url(options.origin, product, report);
  std::optional<std::filesystem::path> cache_path;
  if (options.cache_dir) cache_path = *options.cache_dir / kds_cache_file_name(url);
  if (cache_path) {
    if (auto cached = read_cached(*cache_path); cached && verify_vcek_chain(*cached, product, ctx).ok()) {
      return std::move(*cached);
    }
  }
  auto downloaded = download_with_retries(url, options);
  if (auto* vcek = std::get_if<Bytes>(&downloaded); vcek && cache_path) {
    const std::string_view content(reinterpret_cast<const char*>(vcek->data()), vcek->size());
    (void)quorvel::write_file_atomically(*cache_path, content, {.mode = 0644, .dir_mode = 0700});
  }
  return downloaded;
}

}  // namespace

// Returns a copy because the storage behind getenv may change with a later change to the
// environment. A variable set to nothing gives an empty string, not nullopt, so kds_cache_dir
// tests for both.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The first usable variable wins. The dedicated one is taken as the directory itself, while the
// other two get a subdirectory appended. A relative XDG_CACHE_HOME is passed over and HOME is
// tried next. With nothing usable the result is nullopt, which turns caching off.
std::optional<std::filesystem::path> kds_cache_dir(const EnvLookup& env) {
  if (auto dir = env("ZENTORA_KDS_CACHE_DIR"); dir && !dir->empty()) return std::filesystem::path(*dir);
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg) / "quorvel-kds-cache";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".cache" / "quorvel-kds-cache";
  }
  return std::nullopt;
}

KdsOptions kds_defaults() {
  KdsOptions options;
  options.cache_dir = kds_cache_dir();
  return options;
}

// Keeps ASCII letters and digits and turns the rest into "_", so no path separator survives and
// the result is one name inside the cache directory. For example "/c?d=01" becomes "_c_d_01". The
// output is never longer than the input, which makes the reserve sufficient.
std::string kds_cache_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += std::isalnum(b) ? static_cast<char>(b) : '_';
      ++i;
      continue;
    }
    // One "_" per UTF-8 scalar: skip its continuation bytes (a stray byte counts alone).
    std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    std::size_t n = 1;
    while (n < len && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    // An incomplete sequence falls back to one byte, so its bytes are counted singly: E2 82
    // followed by "A" gives "__A", whereas the complete E2 82 AC gives a single "_".
    if (n != len) n = 1;
    out += '_';
    i += n;
  }
  return out;
}

// The product is needed for the path and also to read the TCB levels out of the report. Levels 3,
// 0, 8 and 115 end the URL with "?blSPL=03&teeSPL=00&snpSPL=08&ucodeSPL=115". A change of level
// changes the URL and with it the cache file.
std::string kds_vcek_url(std::string_view origin, SnpProduct product, const SnpReport& report) {
  const SnpTcbLevels tcb = snp_reported_tcb_levels(report, product);
  std::string url(origin);
  url += "/vcek/v1/";
  url += snp_product_text(product);
  url += "/";
  url += quorvel::codec::hex_encode(report.chip_id);
  url += "?blSPL=" + two_digits(tcb.boot_loader);
  url += "&teeSPL=" + two_digits(tcb.tee);
  url += "&snpSPL=" + two_digits(tcb.snp);
  url += "&ucodeSPL=" + two_digits(tcb.microcode);
  return url;
}

quorvel::Result<Bytes> kds_download(const std::string& url, const KdsOptions& options) {
  auto result = download_with_retries(url, options);
  if (auto* failure = std::get_if<DownloadFailure>(&result)) return failure->error;
  return std::get<Bytes>(std::move(result));
}

quorvel::Result<Bytes> kds_fetch_vcek(const SnpReport& report, SnpProduct product, const KdsOptions& options,
                                      const SnpVerifyContext& ctx) {
  auto result = fetch_vcek(report, product, options, ctx);
  if (auto* failure = std::get_if<DownloadFailure>(&result)) return failure->error;
  return std::get<Bytes>(std::move(result));
}

// The quote is decoded, parsed and held against the policy first, so a report refused there costs
// no request.
quorvel::Result<SnpCheckResult> verify_snp_report_with_kds(std::string_view quote_text, bool reject_debug,
                                                           const KdsOptions& options, const SnpVerifyContext& ctx) {
  auto bytes = parse_snp_quote_b64(quote_text);
  if (!bytes) return bytes.error();
  auto report = parse_snp_report(*bytes);
  if (!report) return make_attest_error(AttestErrorKind::Quote, "parse SNP report: " + report.error_message());
  if (auto st = check_snp_policy(*report, reject_debug); !st) return st.error();

  const auto candidates = snp_product_candidates(*report);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto fetched = fetch_vcek(*report, candidates[i], options, ctx);
    if (auto* failure = std::get_if<DownloadFailure>(&fetched)) {
      // Only a refusal by status suggests that the product guess was wrong, so only then is the
      // next candidate tried. The last candidate's refusal is returned as the error.
      if (failure->refused_by_status && i + 1 < candidates.size()) continue;
      return failure->error;
    }
    // The first certificate obtained settles the outcome: if the chain check fails, the remaining
    // product lines are not tried.
    return verify_snp_chain(*bytes, std::get<Bytes>(fetched), reject_debug, ctx);
  }
  return make_attest_error(AttestErrorKind::Quote, "parse SNP report: no product line");  // not reached
}

}  // namespace zentora_attest
