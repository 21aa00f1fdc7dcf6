// VCEK certificates from AMD's key distribution service (KDS), with a per-user disk cache and
// a retry schedule, and the SEV-SNP report check that uses them.
//
// Cache: one file per VCEK request URL (named by kds_cache_file_name) in the user's cache
// folder. A cached certificate is used only when it chains to the product line's ARK and ASK;
// otherwise it is downloaded again and replaced. Files are written atomically.
// Download: at most 5 attempts, waiting 0, 5, 15, 30 and 60 s before them; 429 and transport
// failures are retried, any other status outside 2xx fails at once (kind http).
// Blocking (network, disk, sleeps); any thread; nothing is shared in memory.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "zentora_attest/http.hpp"
#include "zentora_attest/snp.hpp"

namespace zentora_attest {

// AMD's key distribution service (a setting).
inline constexpr std::string_view kKdsOrigin = "https://kdsintf.amd.com";

using SleepFor = std::function<void(std::chrono::seconds)>;
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (a variable that is unset reads as none).
std::optional<std::string> process_env(const char* name);

struct KdsOptions {
  std::string origin = std::string(kKdsOrigin);
  std::optional<std::filesystem::path> cache_dir;  // none: no cache
  HttpGet http;                                    // empty: curl_http_get
  SleepFor sleep;                                  // empty: std::this_thread::sleep_for
};

// The cache folder: "ZENTORA_KDS_CACHE_DIR" when set and not empty; else
// "$XDG_CACHE_HOME/quorvel-kds-cache" (absolute XDG_CACHE_HOME only); else
// "$HOME/.cache/quorvel-kds-cache"; else none.
std::optional<std::filesystem::path> kds_cache_dir(const EnvLookup& env = process_env);

// Production options: the service origin, the cache folder above, curl and real sleeps.
KdsOptions kds_defaults();

// Each ASCII letter or digit kept, every other character (each UTF-8 scalar) one "_".
std::string kds_cache_file_name(std::string_view text);

// origin + "/vcek/v1/{product}/{chip id hex}?blSPL=..&teeSPL=..&snpSPL=..&ucodeSPL=.."
// (levels in decimal, at least two digits).
std::string kds_vcek_url(std::string_view origin, SnpProduct product, const SnpReport& report);

// The download with its retry schedule. Errors (kind http): "GET {}: HTTP 429",
// "GET {}: HTTP {}", "GET {}: {}", or the body read error's text.
quorvel::Result<Bytes> kds_download(const std::string& url, const KdsOptions& options);

// The VCEK for a report of a product line: from the cache when it chains, else downloaded
// (and then cached; a failed write is ignored).
quorvel::Result<Bytes> kds_fetch_vcek(const SnpReport& report, SnpProduct product, const KdsOptions& options,
                                      const SnpVerifyContext& ctx = {});

// Decode the quote, apply the policy rules (before any network or disk access), fetch the
// VCEK and run verify_snp_chain. Reports without CPUID fields try Milan, then Genoa: a line
// whose service answers with a status other than 2xx or 429 gives way to the next.
quorvel::Result<SnpCheckResult> verify_snp_report_with_kds(std::string_view quote_text, bool reject_debug,
                                                           const KdsOptions& options = kds_defaults(),
                                                           const SnpVerifyContext& ctx = {});

}  // namespace zentora_attest
