// Glue of the envelope-client area: the four envelope commands (synchronous, with
// `KivClientState`) and the four HTTP commands (asynchronous, on the runtime's workers).
#include "app/dispatcher/command_body.hpp"
#include "kiv_client/http/kiv_http.hpp"
#include "kiv_client/sign/kiv_client.hpp"

namespace quorvel::app {

// Each record reader is registered under the same command name, argument name and record type that
// the body then asks for with `call.record`. Change all of them together.
void bind_kiv_client_commands(CommandBodies& bodies) {
  using namespace quorvel::kiv_client;

  // ---- Envelope client ----
  bodies.record_reader<ClientEncryptRequest>("kiv_client_encrypt_request", "req", read_client_encrypt_request);
  bodies.bind("kiv_client_encrypt_request", [](CommandCall& call) -> CommandResult {
    return kiv_client_encrypt_request(call.state<KivClientState>(), call.record<ClientEncryptRequest>("req"));
  });

  bodies.record_reader<ClientDecryptRequest>("kiv_client_decrypt_response_chunk", "req", read_client_decrypt_request);
  bodies.bind("kiv_client_decrypt_response_chunk", [](CommandCall& call) -> CommandResult {
    return kiv_client_decrypt_response_chunk(call.state<KivClientState>(), call.record<ClientDecryptRequest>("req"));
  });

  bodies.bind("kiv_client_free_session", [](CommandCall& call) -> CommandResult {
    return kiv_client_free_session(call.state<KivClientState>(), call.u64("clientSession"));
  });

  bodies.bind("kiv_client_active_session_count", [](CommandCall& call) -> CommandResult {
    return kiv_client_active_session_count(call.state<KivClientState>());
  });

  // ---- HTTP bridge ----
  bodies.record_reader<KivHttpPostRequest>("kiv_client_http_post", "req", read_kiv_http_post_request);
  // The response is turned into JSON only after the check, because a failed result holds an error
  // and no value to dereference.
  bodies.bind("kiv_client_http_post", [](CommandCall& call) -> CommandResult {
    auto response = kiv_http_post(call.record<KivHttpPostRequest>("req"));
    if (!response.ok()) return response.error();
    return to_json(*response);
  });

  // Takes the same record type and reader as the plain post; what differs is that the answer
  // arrives as events.
  bodies.record_reader<KivHttpPostRequest>("kiv_client_http_post_stream", "req", read_kiv_http_post_request);
  bodies.bind("kiv_client_http_post_stream", [](CommandCall& call) -> CommandResult {
    const Channel channel = call.channel("onEvent");
    // The sink holds a reference to the local `channel`, so it must not be kept or called after
    // this body returns. It reports success after each send, so it never asks the stream to stop;
    // stopping goes through the cancel command.
    const StreamEventSink sink = [&channel](const Json& event) -> Status {
      channel.send(event);
      return {};
    };
    // The page picks `requestId` and passes the same text to the cancel command to name this
    // stream. The events carry the data, so a finished stream answers just null.
    Status st = kiv_http_post_stream(call.record<KivHttpPostRequest>("req"), call.text("requestId"), sink);
    if (!st.ok()) return st.error();
    return Json(nullptr);
  });

  // Answers null without saying whether a stream with that id was found.
  bodies.bind("kiv_client_http_post_stream_cancel", [](CommandCall& call) -> CommandResult {
    kiv_http_post_stream_cancel(call.text("requestId"));
    return Json(nullptr);
  });

  bodies.record_reader<KivHttpGetRequest>("kiv_client_http_get", "req", read_kiv_http_get_request);
  bodies.bind("kiv_client_http_get", [](CommandCall& call) -> CommandResult {
    auto response = kiv_http_get(call.record<KivHttpGetRequest>("req"));
    if (!response.ok()) return response.error();
    return to_json(*response);
  });
}

}  // namespace quorvel::app
