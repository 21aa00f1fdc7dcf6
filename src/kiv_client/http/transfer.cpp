/*
 * Runs one curl transfer to its end on a private multi handle and reports how it ended. curl calls
 * on_header_line and on_body_data during curl_multi_perform; both share a TransferState with the
 * loop in run_transfer, and pass the final response head and its body to the caller's handlers. A
 * callback stops the transfer by returning 0 after noting the reason in the state. The loop sleeps
 * in curl_multi_poll, from which a cancel can wake it.
 */
#include "kiv_client/http/transfer.hpp"

#include <cstring>

#include "kiv_client/http/curl_handles.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {
namespace {

// Lives on run_transfer's stack and is reached by the callbacks through their user pointer.
// cancelled and handler_error hold the reason for a stop, which curl's own result code would not
// tell.
struct TransferState {
  CURL* easy = nullptr;
  TransferHandlers* handlers = nullptr;
  CancelReceiver* cancel = nullptr;
  ResponseHead head;
  bool head_seen = false;  // the head whose body follows
  bool cancelled = false;
  std::optional<std::string> handler_error;
};

// Only the line is folded to lower case, so name must be given in lower case already.
bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != name[i]) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

// A null receiver means the transfer cannot be cancelled.
bool stop_for_cancel(TransferState& s) {
  if (s.cancel != nullptr && s.cancel->cancelled()) {
    s.cancelled = true;
    return true;
  }
  return false;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<TransferState*>(user);
  const size_t total = size * count;
  // A return value other than total makes curl abort the transfer.
  if (stop_for_cancel(s)) return 0;
  if (s.head_seen) return total;  // trailers
  std::string_view line(data, total);
  // Each status line starts a fresh head, so fields of an earlier answer, such as an informational
  // one or a followed redirect, do not leak into the next.
  if (line.rfind("HTTP/", 0) == 0) {
    s.head = ResponseHead{};
    return total;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    s.head.status = status;
    if (status < 200) return total;  // informational, or a proxy's CONNECT answer
    // A redirect without a usable Location falls through and is delivered as the final head. For
    // one that is followed, head_seen stays false, which makes on_body_data drop its body.
    if (s.handlers->client_follows_redirects && status >= 300 && status <= 399 && s.head.location &&
        !s.head.location->empty()) {
      // The client follows it, but only on the origin it was asked to talk to.
      const char* current = nullptr;
      curl_easy_getinfo(s.easy, CURLINFO_EFFECTIVE_URL, &current);
      if (current == nullptr || !redirect_keeps_origin(current, *s.head.location)) {
        s.handler_error = "redirect_blocked";
        return 0;
      }
      return total;
    }
    s.head_seen = true;
    if (s.handlers->on_head) {
      Status st = s.handlers->on_head(s.head);
      if (!st.ok()) {
        s.handler_error = st.error_message();
        return 0;
      }
    }
    return total;
  }
  if (iequals_prefix(line, "content-type:")) {
    // The first occurrence wins over repeated fields; 13 is the length of "content-type:".
    if (!s.head.content_type) s.head.content_type = std::string(trim_blanks(line.substr(13)));
  } else if (iequals_prefix(line, "location:")) {
    if (!s.head.location) s.head.location = std::string(trim_blanks(line.substr(9)));
  }
  return total;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<TransferState*>(user);
  const size_t total = size * count;
  if (stop_for_cancel(s)) return 0;
  if (!s.head_seen) return total;  // body of a skipped head
  if (s.handlers->on_body && total > 0) {
    Status st = s.handlers->on_body(std::string_view(data, total));
    if (!st.ok()) {
      s.handler_error = st.error_message();
      return 0;
    }
  }
  return total;
}

}  // namespace

// The buffer's text is more specific when curl filled it; otherwise the generic text for the code
// serves.
std::string curl_error_text(CURLcode code, const char* error_buffer) {
  if (error_buffer != nullptr && error_buffer[0] != '\0') return std::string(error_buffer);
  return curl_easy_strerror(code);
}

TransferOutcome run_transfer(CURL* easy, TransferHandlers& handlers, CancelReceiver* cancel) {
  TransferState state;
  state.easy = easy;
  state.handlers = &handlers;
  state.cancel = cancel;
  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);

  TransferOutcome outcome;
  CurlMulti multi(curl_multi_init());
  if (!multi) {
    outcome.end = TransferEnd::kClientFailed;
    outcome.error = "failed to create the HTTP client";
    return outcome;
  }
  if (CURLMcode mc = curl_multi_add_handle(multi.get(), easy); mc != CURLM_OK) {
    outcome.end = TransferEnd::kClientFailed;
    outcome.error = curl_multi_strerror(mc);
    return outcome;
  }
  if (cancel != nullptr) {
    CURLM* m = multi.get();
    // The waker cuts the poll below short. A cancel that came before this point is caught by the
    // check at the top of the loop.
    cancel->set_waker([m] { curl_multi_wakeup(m); });
  }

  bool waiting_reported = false;
  int running = 1;
  std::optional<std::string> multi_error;
  while (true) {
    if (stop_for_cancel(state)) break;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      multi_error = curl_multi_strerror(mc);
      break;
    }
    if (running == 0 || state.cancelled || state.handler_error) break;
    // Reported at most once, and only if the first perform left the transfer running without a
    // final head.
    if (!waiting_reported && !state.head_seen && handlers.waiting_for_head) {
      waiting_reported = true;
      handlers.waiting_for_head();
    }
    // The one-second limit bounds how long the loop goes without looking at the cancel flag.
    mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) {
      multi_error = curl_multi_strerror(mc);
      break;
    }
  }
  // The waker holds a raw pointer to the multi handle, so it must be gone before multi is
  // destroyed on return.
  if (cancel != nullptr) cancel->clear_waker();

  CURLcode result = CURLE_OK;
  bool finished = false;
  int queued = 0;
  // The transfer's own result arrives as a message; curl_multi_perform reports only errors of the
  // multi handle.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      result = msg->data.result;
      finished = true;
    }
  }
  curl_multi_remove_handle(multi.get(), easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  outcome.head_seen = state.head_seen;
  outcome.code = result;
  // The order matters: a callback that returned 0 also leaves a curl write error in result, so the
  // handler's error and the cancel are tested before it. A failing on_body thus ends as
  // kHandlerFailed with its own message.
  if (state.handler_error) {
    outcome.end = TransferEnd::kHandlerFailed;
    outcome.error = *state.handler_error;
  } else if (state.cancelled) {
    outcome.end = TransferEnd::kCancelled;
  } else if (multi_error) {
    outcome.end = TransferEnd::kClientFailed;
    outcome.error = *multi_error;
  } else if (!finished) {
    outcome.end = TransferEnd::kClientFailed;
    outcome.error = "the transfer ended without a result";
  } else if (result != CURLE_OK) {
    outcome.end = TransferEnd::kClientFailed;
    outcome.error = curl_error_text(result, error_buffer);
  } else {
    outcome.end = TransferEnd::kCompleted;
  }
  return outcome;
}

}  // namespace quorvel::kiv_client
