// The host's outbound HTTP for the page: one-shot POST, streamed POST with cancellation
// and the guarded GET. All three go through libcurl and answer with values, never
// exceptions; a failure is the system's short code ("aborted", "url_not_allowed", ...)
// or the HTTP client's own text. No error text or log line ever carries a request
// header value or a body.
//
// Threads: every function may be called from any thread and blocks the caller until it
// is done (the commands run them on the async workers). `kiv_http_post_stream` and
// `kiv_http_post_stream_cancel` share two process-wide tables, each under its own lock
// (open streams by request id; ids cancelled before their stream started).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv_client/shared_records.hpp"
#include "quorvel/result.hpp"

namespace quorvel::kiv_client {

// ---- Records --------------------------------------------------------------------

// Argument `req` of the two POST commands. All fields required.
struct KivHttpPostRequest {
  std::string url;
  TextPairs headers;
  std::string body;
};

// Result of the one-shot POST: {"status", "contentType", "body"}.
struct KivHttpPostResponse {
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::string body;  // decoded as UTF-8, invalid sequences replaced by U+FFFD
};

// Argument `req` of the guarded GET; only `url` is required.
struct KivHttpGetRequest {
  std::string url;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<bool> allow_private;
  std::optional<TextPairs> headers;
};

// Result of the guarded GET: {"status", "contentType", "bodyBase64"}.
struct KivHttpGetResponse {
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::string body_base64;  // standard alphabet, "=" padded
};

// Readers in the wording of record_reader.hpp ("missing field `url`", ...).
Result<KivHttpPostRequest> read_kiv_http_post_request(const Json& value);
Result<KivHttpGetRequest> read_kiv_http_get_request(const Json& value);

Json to_json(const KivHttpPostResponse& response);
Json to_json(const KivHttpGetResponse& response);

// The content type of a response as the page sees it: the first Content-Type value when
// every byte is a tab or 0x20..0x7E, else none.
std::optional<std::string> page_content_type(std::optional<std::string_view> raw_value);

// ---- POST -----------------------------------------------------------------------

// One POST of `body` with `headers` to `url`. The client follows up to 10 redirects by
// its ordinary rules as long as they stay on the origin of `url` (a redirect to another origin
// ends with "redirect_blocked": the request's headers and sealed body go to the gateway asked
// and nowhere else), gives the whole exchange 600 s, checks no status and no address.
Result<KivHttpPostResponse> kiv_http_post(const KivHttpPostRequest& request);

// ---- Streamed POST --------------------------------------------------------------

// Receives the stream's events in order: {"type":"started","data":{"status","contentType"}},
// {"type":"chunk","data":"<text>"} (never empty), {"type":"done"}. A failure to deliver
// ends the stream with that text.
using StreamEventSink = std::function<Status(const Json& event)>;

// Observation points for tests; production passes none.
struct StreamObserver {
  // Called on the stream's thread once the request is on its way and the stream waits
  // for the response head.
  std::function<void()> waiting_for_head;
  // Called on the stream's thread after each network piece of the body was handled.
  std::function<void()> piece_handled;
};

// The longest line of a reply body the streamed POST passes on. A reply line is one sealed
// frame (hundreds of bytes), a header, a status or the server share; the longest legitimate
// line is a reply sent as one JSON object, whose sealed chunk per delta comes to about 140
// bytes of JSON each: some 4.5 MiB for a reply at the 32768-token output cap. 8 MiB holds that
// with room, and bounds what a relay can make the window hold and the page parse in one line.
inline constexpr std::size_t kMaxReplyLineBytes = std::size_t{8} << 20;

// The POST with its reply body forwarded as text while it arrives. Failure texts of its
// own: "kiv_stream_request_id_required", "aborted" (cancelled by id before the head or
// a body piece arrived), "kiv_stream_invalid_utf8" (the valid text before the fault has
// been sent), "kiv_stream_line_too_large" (a line of the body grew past kMaxReplyLineBytes;
// the text before that piece has been sent). Returns success after "done" was sent.
Status kiv_http_post_stream(const KivHttpPostRequest& request, std::string_view request_id,
                            const StreamEventSink& sink, const StreamObserver* observer = nullptr);

// Stops the running stream of `request_id`, or remembers the id so that a stream started
// later with it ends with "aborted". A blank id does nothing. Never fails.
void kiv_http_post_stream_cancel(std::string_view request_id);

// Inspection of the process-wide tables (tests, diagnostics).
bool is_stream_registered(std::string_view request_id);
bool is_stream_cancel_pending(std::string_view request_id);

// ---- Guarded GET and URL guard --------------------------------------------------

// Resolves a host name to numeric addresses ("93.184.216.34", "2001:db8::1"), or fails
// with the client's text.
using HostResolver = std::function<Result<std::vector<std::string>>(const std::string& host)>;

struct HttpGetEnvironment {
  HostResolver resolve;    // default: the system resolver (getaddrinfo)
  std::string user_agent;  // default: "Quorvel-ClientTools/1.0 (+<maker site>)"
};
HttpGetEnvironment default_http_get_environment();

// GET within limits: URL guard before every hop (text rules and, without allowPrivate,
// every address the name resolves to; the connection goes to the checked address), at
// most 5 redirects followed by hand, size limit 8 KiB..16 MB (default 8 MiB), time limit
// per request 2..30 s (default 15 s). Failure texts of its own: "url_not_allowed",
// "redirect_blocked", "response_too_large", "timeout".
Result<KivHttpGetResponse> kiv_http_get(const KivHttpGetRequest& request,
                                        const HttpGetEnvironment& environment = default_http_get_environment());

// Limits after clamping.
std::uint64_t effective_max_bytes(std::optional<std::uint64_t> requested);
std::uint64_t effective_timeout_ms(std::optional<std::uint64_t> requested);

// A URL that passed the text rules of the guard. Its parts are the ones curl reads from
// `text`: parsing `text` again gives the same text, scheme, host and port.
struct GuardedUrl {
  std::string text;    // what the request is sent to
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case; IPv6 in brackets
  std::uint16_t port = 0;
};

// The text rules: scheme http/https, no user name or password, port 80 or 443 unless
// `allow_private`, a host that `is_private_host` does not refuse. Else "url_not_allowed".
Result<GuardedUrl> check_http_get_url(std::string_view url, bool allow_private);
// Whether the host text is refused (".internal" always; loopback, private, link-local,
// unique-local, "localhost", ".localhost", ".local" unless `allow_private`).
bool is_private_host(std::string_view host, bool allow_private);
// Lower-case, brackets removed from both ends, trailing dots removed.
std::string normalize_guard_host(std::string_view host);
// Whether a numeric address (IPv4 or IPv6, also IPv4-mapped IPv6) is one the guard refuses.
bool is_private_address(std::string_view numeric_address);
// The next URL of a redirect: Location read as an absolute URL, else relative to
// `current`; else "redirect_blocked".
Result<std::string> guard_redirect(std::string_view current, std::string_view location);
// Whether the redirect from `current` to `location` stays on the same scheme, host and port.
bool redirect_keeps_origin(std::string_view current, std::string_view location);

}  // namespace quorvel::kiv_client
