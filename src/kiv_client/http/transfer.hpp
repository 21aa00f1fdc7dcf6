// One libcurl transfer driven through a multi handle, so that a cancel signal can wake
// it at once. Response heads are parsed from the header callback; only the head whose
// body follows (not 1xx, and not a redirect the client follows itself) reaches the
// caller, and only its body.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiv_client/http/cancel_signal.hpp"
#include "quorvel/result.hpp"

namespace quorvel::kiv_client {

struct ResponseHead {
  long status = 0;
  std::optional<std::string> content_type;  // first value, raw bytes, surrounding blanks trimmed
  std::optional<std::string> location;      // first value, likewise
};

struct TransferHandlers {
  // True when the easy handle follows redirects itself: a 3xx head with a Location is
  // then skipped, with its body.
  bool client_follows_redirects = false;
  std::function<Status(const ResponseHead&)> on_head;
  std::function<Status(std::string_view piece)> on_body;
  // Called once, on the transfer's thread, while it waits for the first head.
  std::function<void()> waiting_for_head;
};

enum class TransferEnd { kCompleted, kCancelled, kHandlerFailed, kClientFailed };

struct TransferOutcome {
  TransferEnd end = TransferEnd::kCompleted;
  std::string error;  // the handler's text or the client's text
  CURLcode code = CURLE_OK;
  bool head_seen = false;
};

// Runs the configured `easy` handle to its end. With `cancel`, the transfer stops as soon
// as the signal fires while it waits for the head or for body data.
TransferOutcome run_transfer(CURL* easy, TransferHandlers& handlers, CancelReceiver* cancel);

// The client's text for a failed easy call.
std::string curl_error_text(CURLcode code, const char* error_buffer);

}  // namespace quorvel::kiv_client
