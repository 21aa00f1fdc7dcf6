/*
 * Seals a client request into an envelope, signs it on demand, and later opens the chunks of the
 * reply. encrypt_client_request works on a copy of the base envelope and touches the session table
 * only in its last step, where it gets the id that decrypt_with_client_session looks up. The
 * request envelope returned with that id has to come back with each chunk, because the opening key
 * is derived from it. The kiv_client_* functions wrap these operations for JSON callers and
 * flatten a typed error into its display text.
 */
#include "kiv_client/sign/kiv_client.hpp"

#include "quorvel/codec.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::kiv_client {
namespace {

KivClientError error_of(KivClientError::Kind kind, std::string text = {}) {
  KivClientError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

KivClientError e2e_error(const kiv::e2e::E2eError& error) { return error_of(KivClientError::Kind::E2e, error.display()); }

}  // namespace

// Each failure returns before register_session, so a refused request leaves both the table and its
// id counter as they were.
KivResult<ClientEncryptResult> encrypt_client_request(KivClientState& state, const ClientEncryptRequest& request) {
  const Envelope& base = request.base_envelope;
  // 1. The envelope may name the engine only if it names the same one.
  if (base.engine_id && *base.engine_id != request.engine.engine_id) {
    return quorvel::unexpected(error_of(KivClientError::Kind::Message, "engine_id mismatch: envelope=" +
                                                                          *base.engine_id +
                                                                          " identity=" + request.engine.engine_id));
  }
  // 2. Response session.
  std::shared_ptr<const ClientResponseSession> session;
  if (request.want_response_session) {
    auto made = kiv::e2e::make_client_share();
    if (!made.ok()) return quorvel::unexpected(e2e_error(made.error()));
    session = std::make_shared<const ClientResponseSession>(std::move(made).value());
  }
  // 3. Seal.
  Envelope envelope = base;
  std::optional<std::span<const std::uint8_t>> share;
  // This is a view into the session's own bytes, so session must stay alive until sealing is done.
  // Without a session the share stays empty and the sealed envelope carries no client_share.
  if (session) share = std::span<const std::uint8_t>(session->client_share());
  if (auto sealed = kiv::e2e::encrypt_request_e2e(envelope, request.engine, request.payload, share); !sealed.ok()) {
    return quorvel::unexpected(e2e_error(sealed.error()));
  }
  // 4. Epoch merge.
  if (request.ephemeral_epoch) {
    // "  epoch-7 " becomes "epoch-7", while " \t " trims to nothing and counts as no epoch. The
    // view points into the request, hence the copy into a string when it is stored.
    const std::string_view epoch = utf8::trim_white_space(*request.ephemeral_epoch);
    if (!epoch.empty()) {
      if (!envelope.e2e || !envelope.e2e->is_object()) {
        return quorvel::unexpected(error_of(KivClientError::Kind::NoE2eObject));
      }
      (*envelope.e2e)["ephemeral_epoch"] = std::string(epoch);  // in place, or added last
    }
  }
  // 5. Sign.
  if (request.sign) {
    // Signing follows the epoch merge so that the signature covers ephemeral_epoch; a merge after
    // it would change the signed content. A missing key matters only when a signature is asked
    // for.
    if (!state.signing_key) return quorvel::unexpected(error_of(KivClientError::Kind::NoSeed));
    if (auto signed_ok = kiv::envelope::sign_envelope(envelope, *state.signing_key); !signed_ok.ok()) {
      return quorvel::unexpected(error_of(KivClientError::Kind::Envelope, signed_ok.error().display()));
    }
  }
  // 6. A session was asked for and must exist by now.
  if (request.want_response_session && !session) {
    return quorvel::unexpected(error_of(KivClientError::Kind::NoSession));
  }
  // 7. Register; 8. result.
  ClientEncryptResult result;
  // Copied before the next line moves the envelope away; both results hold the same content.
  result.request_envelope = envelope;
  result.envelope = std::move(envelope);
  if (session) result.client_session = state.client_sessions.register_session(std::move(session));
  return result;
}

KivResult<kiv::e2e::Plaintext> decrypt_with_client_session(KivClientState& state,
                                                           const ClientDecryptRequest& request) {
  std::shared_ptr<const ClientSessionEntry> entry = state.client_sessions.find_entry(request.client_session);
  if (!entry) return quorvel::unexpected(error_of(KivClientError::Kind::UnknownSession));
  // The table lock is released here; the shared reference keeps the session alive.
  auto key = entry->opening_key(request.request_envelope, request.server_share);
  if (!key.ok()) return quorvel::unexpected(e2e_error(key.error()));
  // key holds its own shared reference, so removing the session or replacing its kept key on
  // another thread cannot free the bytes in use here.
  auto opened = kiv::e2e::open_stream_chunk((*key)->key, (*key)->iv, request.seq, request.ciphertext);
  if (!opened.ok()) return quorvel::unexpected(e2e_error(opened.error()));
  return std::move(opened).value();
}

void remove_client_session(KivClientState& state, std::uint64_t id) { state.client_sessions.remove(id); }

std::uint64_t client_session_count(const KivClientState& state) { return state.client_sessions.count(); }

Result<Json> kiv_client_encrypt_request(KivClientState& state, const ClientEncryptRequest& request) {
  auto result = encrypt_client_request(state, request);
  if (!result.ok()) return make_error(result.error().display());
  return to_json(*result);
}

Result<Json> kiv_client_decrypt_response_chunk(KivClientState& state, const ClientDecryptRequest& request) {
  auto plaintext = decrypt_with_client_session(state, request);
  if (!plaintext.ok()) return make_error(plaintext.error().display());
  // The plaintext is raw bytes, so it travels as base64url text: "hi" becomes "aGk".
  return Json(codec::base64url_encode(*plaintext));
}

// The answer is null whether or not the id was known, so freeing twice is no error.
Json kiv_client_free_session(KivClientState& state, std::uint64_t client_session) {
  remove_client_session(state, client_session);
  return Json(nullptr);
}

Json kiv_client_active_session_count(const KivClientState& state) { return Json(client_session_count(state)); }

}  // namespace quorvel::kiv_client
