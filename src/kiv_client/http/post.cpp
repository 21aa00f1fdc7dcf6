/*
 * Sends a one-shot POST and collects the whole reply in memory, with handle options from
 * make_post_handle and the exchange itself left to run_transfer. HTTP error statuses are returned
 * as ordinary responses; only a failed transfer or a missing head is an error.
 */
#include "kiv_client/http/kiv_http.hpp"
#include "kiv_client/http/request_setup.hpp"
#include "kiv_client/http/transfer.hpp"
#include "kiv_client/http/utf8.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::kiv_client {

Result<KivHttpPostResponse> kiv_http_post(const KivHttpPostRequest& request) {
  // Must outlive the handle, which points into this list and into request.body.
  CurlList headers;
  auto easy = make_post_handle(request, headers);
  if (!easy.ok()) return easy.error();

  KivHttpPostResponse response;
  std::string body;
  TransferHandlers handlers;
  handlers.client_follows_redirects = true;
  handlers.on_head = [&](const ResponseHead& head) -> Status {
    response.status = static_cast<std::uint16_t>(head.status);
    response.content_type = page_content_type(head.content_type);
    return {};
  };
  handlers.on_body = [&](std::string_view piece) -> Status {
    body.append(piece);
    return {};
  };
  TransferOutcome outcome = run_transfer(easy->get(), handlers, nullptr);
  if (outcome.end != TransferEnd::kCompleted) return make_error(outcome.error);
  if (!outcome.head_seen) return make_error("the server sent no response");
  // Decoded only once complete, because a network piece may end in the middle of a multi-byte
  // character.
  response.body = utf8::to_valid_lossy(body);
  return response;
}

}  // namespace quorvel::kiv_client
