// https transfers of the feed and the artifact (libcurl), with the size and hash checks.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "quorvel/atomic_file.hpp"
#include "quorvel/codec.hpp"
#include "quorvel/unique_fd.hpp"
#include "updater/updater.hpp"

using quorvel::codec::hex_decode;

namespace quorvel::updater {
namespace {

// 1 << 20 = 1048576 bytes. append_text holds the answer in memory, so this bounds what a server
// can make the program store.
constexpr std::size_t kMaxTextBytes = 1 << 20;

// Lets the unique_ptr below free the handle on each early return.
struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// libcurl's global set-up has to come before its other calls and is not thread-safe in every
// build; call_once makes concurrent first transfers wait for it.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A handle for one https GET of `url`; redirects are followed to https only.
Result<CurlEasy> open_get(const std::string& url, const FetchOptions& options) {
  if (!url.starts_with("https://")) return make_error("update address must be https");
  ensure_curl();
  CurlEasy curl(curl_easy_init());
  if (!curl) return make_error("update transfer could not start");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  // A stalled transfer ends: under 1 byte/s for the whole timeout.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, options.timeout_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Quorvel-Updater");
  // Without a ca_file libcurl keeps its default authorities.
  if (!options.ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.ca_file.c_str());
  return curl;
}

// Turns the end of a transfer into a Status. libcurl reports CURLE_OK for a 404 as well, so the
// HTTP status is checked separately; by then the body of the error page has already gone to the
// sink.
Status finish_get(CURL* curl, CURLcode code, const char* error_buffer) {
  if (code != CURLE_OK) {
    return make_error(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return make_error("HTTP status " + std::to_string(status));
  return {};
}

struct TextSink {
  std::string body;
  bool too_long = false;
};

// libcurl's write callback: returning anything but n aborts the transfer with a write error. That
// error does not say why, so too_long records the reason for fetch_https_text.
std::size_t append_text(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > kMaxTextBytes) {
    sink->too_long = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// State shared by download_artifact and its write callback. The pointers and the descriptor are
// borrowed; download_artifact owns them and keeps them alive while the transfer runs.
struct FileSink {
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
  bool started = false;
  CURL* curl = nullptr;
  EVP_MD_CTX* sha = nullptr;
  const DownloadProgress* progress = nullptr;
  std::string failure;
};

// Reports the start once. It runs on the first chunk, when the headers are in and the length is
// known; an unknown length, -1, is reported as 0.
void announce_start(FileSink& sink) {
  if (sink.started) return;
  sink.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (sink.progress->started) sink.progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
}

std::size_t write_file(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<FileSink*>(user);
  const std::size_t n = size * count;
  announce_start(sink);
  // Checked before writing, so the file never grows past the announced size: with a limit of 100
  // and 90 written, a chunk of 20 is refused whole.
  if (sink.written + n > sink.limit) {
    sink.failure = "the artifact is larger than announced";
    return 0;
  }
  if (auto written = write_all(sink.fd, std::string_view(data, n)); !written) {
    sink.failure = written.error_message();
    return 0;
  }
  // Hashing the chunks as they arrive saves reading the file again afterwards.
  EVP_DigestUpdate(sink.sha, data, n);
  sink.written += n;
  if (sink.progress->chunk) sink.progress->chunk(n);
  return n;
}

}  // namespace

Result<std::string> fetch_https_text(const std::string& url, const FetchOptions& options) {
  auto curl = open_get(url, options);
  if (!curl) return curl.error();
  TextSink sink;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl->get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl->get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(curl->get(), CURLOPT_WRITEDATA, &sink);
  // Limits the whole transfer, which suits a short text. download_artifact sets no such limit, so
  // a large file may take long as long as it keeps moving.
  curl_easy_setopt(curl->get(), CURLOPT_TIMEOUT, options.timeout_seconds);
  const CURLcode code = curl_easy_perform(curl->get());
  // Asked first, because finish_get would report just a general write error.
  if (sink.too_long) return make_error("the answer is too long");
  if (auto done = finish_get(curl->get(), code, error_buffer); !done) return done.error();
  return std::move(sink.body);
}

Result<std::optional<UpdateOffer>> fetch_update_feed(const UpdaterConfig& config) {
  if (config.endpoint.empty()) return make_error("updates are not configured in this build");
  auto text = fetch_https_text(config.endpoint, FetchOptions{config.ca_file});
  if (!text) return make_error("update feed could not be fetched: " + text.error_message());
  return parse_update_feed(*text, config.platform_key, config.current_version);
}

Status download_artifact(const UpdateOffer& offer, const std::filesystem::path& target,
                         const FetchOptions& options, const DownloadProgress& progress) {
  // Removes the partial file before reporting. A failed removal is ignored so that the original
  // reason reaches the caller.
  const auto fail = [&](std::string text) -> Status {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return make_error(std::move(text));
  };
  auto curl = open_get(offer.url, options);
  if (!curl) return fail("update download failed: " + curl.error_message());
  // O_EXCL refuses a name that already exists, links included, so the download goes into a new
  // file, readable by its owner alone.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return make_error("update download failed: " + std::string(std::strerror(errno)));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> sha(EVP_MD_CTX_new());
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return fail("update download failed: no SHA-256");

  FileSink sink;
  sink.fd = fd.get();
  sink.limit = offer.size;
  sink.curl = curl->get();
  sink.sha = sha.get();
  sink.progress = &progress;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl->get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl->get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(curl->get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl->get());
  // The sink's own reason goes first; for libcurl it is just a write error.
  if (!sink.failure.empty()) return fail("update download failed: " + sink.failure);
  if (auto done = finish_get(curl->get(), code, error_buffer); !done) {
    return fail("update download failed: " + done.error_message());
  }
  // An empty body never reaches write_file, so the start is announced here; otherwise this call
  // does nothing.
  announce_start(sink);
  if (::fsync(fd.get()) != 0) return fail("update download failed: " + std::string(std::strerror(errno)));
  // Only a file that is too short gets this far, since write_file stops a longer one.
  if (sink.written != offer.size) return fail("update artifact size does not match");
  std::uint8_t digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &length);
  const auto expected = hex_decode(offer.sha256_hex);
  // A hash that does not decode counts as a mismatch, and the length is checked before memcmp
  // reads 32 bytes.
  if (!expected || expected->size() != 32 || std::memcmp(expected->data(), digest, 32) != 0) {
    return fail("update artifact hash does not match");
  }
  return {};
}

}  // namespace quorvel::updater
