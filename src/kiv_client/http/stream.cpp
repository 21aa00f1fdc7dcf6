/*
 * Runs one POST and hands its reply to a sink as JSON events: "started" when the head is in,
 * "chunk" for text that is valid UTF-8 so far, and "done" after the body. The trimmed request id
 * is entered in the process-wide registry first, and the receiver it returns lets a cancel from
 * another thread end the transfer. Head and body come in through handlers called by run_transfer;
 * an error from the relay or the sink ends the transfer and becomes the result.
 */
#include "kiv_client/http/kiv_http.hpp"
#include "kiv_client/http/request_setup.hpp"
#include "kiv_client/http/stream_registry.hpp"
#include "kiv_client/http/transfer.hpp"
#include "kiv_client/http/utf8.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::kiv_client {
namespace {

Json chunk_event(std::string_view text) {
  Json event = Json::object();
  event["type"] = "chunk";
  event["data"] = std::string(text);
  return event;
}

// Forwards body bytes as text as soon as they form valid UTF-8; keeps at most an
// incomplete sequence between two pieces.
class BodyRelay {
 public:
  explicit BodyRelay(const StreamEventSink& sink) : sink_(sink) {}

  // Valid text goes out before an error is reported: "ab\xFF" sends "ab" and then fails. A split
  // character waits in pending_: "a\xE2" sends "a" and keeps E2; the next piece, 82 AC 62,
  // completes it, so the euro sign and "b" leave as one chunk.
  Status piece(std::string_view bytes) {
    // Checked before the append, so nothing of a piece that breaks the bound reaches the sink.
    if (!fits_line_bound(bytes)) return make_error("kiv_stream_line_too_large");
    pending_.append(bytes);
    const Utf8Scan scan = scan_utf8(pending_);
    if (scan.valid_up_to == pending_.size()) {
      if (pending_.empty()) return {};
      Status st = sink_(chunk_event(pending_));
      pending_.clear();
      return st;
    }
    if (scan.valid_up_to > 0) {
      Status st = sink_(chunk_event(std::string_view(pending_).substr(0, scan.valid_up_to)));
      pending_.erase(0, scan.valid_up_to);
      if (!st.ok()) return st;
    }
    if (scan.error_length) return make_error("kiv_stream_invalid_utf8");
    return {};
  }

  // Meant for the end of the body: a character cut off there can no longer be completed, so it
  // goes out as a replacement character.
  Status finish() {
    if (pending_.empty()) return {};
    Status st = sink_(chunk_event(utf8::to_valid_lossy(pending_)));
    pending_.clear();
    return st;
  }

 private:
  // Counts the bytes of the line being read across pieces; false once one passes the bound.
  bool fits_line_bound(std::string_view bytes) {
    for (;;) {
      const std::size_t at = bytes.find('\n');
      const std::size_t length = at == std::string_view::npos ? bytes.size() : at;
      // The newline is not counted, so a line of exactly kMaxReplyLineBytes passes. With 3 bytes
      // carried over, "ab\ncd" is checked at 5, then the count restarts and ends at 2.
      line_bytes_ += length;
      if (line_bytes_ > kMaxReplyLineBytes) return false;
      if (at == std::string_view::npos) return true;
      line_bytes_ = 0;
      bytes.remove_prefix(at + 1);
    }
  }

  const StreamEventSink& sink_;
  std::string pending_;
  std::size_t line_bytes_ = 0;
};

}  // namespace

Status kiv_http_post_stream(const KivHttpPostRequest& request, std::string_view request_id,
                            const StreamEventSink& sink, const StreamObserver* observer) {
  const std::string id(utf8::trim_white_space(request_id));
  if (id.empty()) return make_error("kiv_stream_request_id_required");

  StreamRegistry& registry = stream_registry();
  std::optional<CancelReceiver> cancel = registry.register_stream(id);
  if (!cancel) return make_error("aborted");
  // From here on, each return takes the id out of the registry. The return above needs no guard,
  // because a start cancelled in advance makes no entry.
  StreamRegistration registration(registry, id);

  CurlList headers;
  auto easy = make_post_handle(request, headers);
  if (!easy.ok()) return easy.error();

  BodyRelay relay(sink);
  TransferHandlers handlers;
  handlers.client_follows_redirects = true;
  handlers.on_head = [&](const ResponseHead& head) -> Status {
    Json data = Json::object();
    data["status"] = static_cast<std::uint16_t>(head.status);
    auto content_type = page_content_type(head.content_type);
    data["contentType"] = content_type ? Json(*content_type) : Json(nullptr);
    Json event = Json::object();
    event["type"] = "started";
    event["data"] = std::move(data);
    return sink(event);
  };
  handlers.on_body = [&](std::string_view piece) {
    Status st = relay.piece(piece);
    if (st.ok() && observer != nullptr && observer->piece_handled) observer->piece_handled();
    return st;
  };
  if (observer != nullptr && observer->waiting_for_head) handlers.waiting_for_head = observer->waiting_for_head;

  TransferOutcome outcome = run_transfer(easy->get(), handlers, &*cancel);
  switch (outcome.end) {
    case TransferEnd::kCancelled: return make_error("aborted");
    case TransferEnd::kHandlerFailed:
    case TransferEnd::kClientFailed: return make_error(outcome.error);
    case TransferEnd::kCompleted: break;
  }
  if (!outcome.head_seen) return make_error("the server sent no response");
  // The cut-off tail has to reach the sink before "done".
  if (Status st = relay.finish(); !st.ok()) return st;
  Json done = Json::object();
  done["type"] = "done";
  return sink(done);
}

void kiv_http_post_stream_cancel(std::string_view request_id) {
  // Trimmed exactly as at the start of a stream, or a padded id would miss its entry.
  const std::string id(utf8::trim_white_space(request_id));
  if (id.empty()) return;
  stream_registry().cancel(id);
}

bool is_stream_registered(std::string_view request_id) {
  return stream_registry().is_registered(std::string(utf8::trim_white_space(request_id)));
}

bool is_stream_cancel_pending(std::string_view request_id) {
  return stream_registry().is_pending(std::string(utf8::trim_white_space(request_id)));
}

}  // namespace quorvel::kiv_client
