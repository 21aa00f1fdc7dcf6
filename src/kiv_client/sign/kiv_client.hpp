// The host's envelope client: the signing key read at start-up, the table of client
// response sessions, and the four operations behind the envelope commands (seal and
// sign a request, open one reply chunk, free a session, count sessions), with the
// records the page hands over and their reading rules.
//
// Errors: every failure is a `KivClientError`, whose display text is what the page
// receives. No text carries the signing key, a payload or a plaintext.
//
// Threads: every function may be called from any thread. The session table's mutex is
// held only to insert, remove, look up (taking a shared reference) or count; sealing,
// signing and chunk opening run outside it (a session's own mutex guards only its kept
// opening key, never a derivation). The signing key never changes after the
// state is made, so it is read without a lock; ids come from an atomic counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "kiv/e2e/identity.hpp"
#include "kiv/e2e/reply.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/envelope.hpp"
#include "kiv/envelope/signing.hpp"
#include "kiv_client/shared_records.hpp"
#include "quorvel/expected.hpp"
#include "quorvel/result.hpp"

namespace quorvel::kiv_client {

using kiv::e2e::ClientResponseSession;
using kiv::e2e::EngineIdentity;
using kiv::envelope::Envelope;

// ---- Errors ---------------------------------------------------------------------

struct KivClientError {
  enum class Kind { UnknownSession, BadSeed, NoSeed, NoSession, NoE2eObject, E2e, Envelope, Message };
  Kind kind = Kind::Message;
  std::string text;  // E2e / Envelope: the carried error's display text; Message: the text

  // "unknown client session", "KIV envelope signing seed must be 64 hex characters",
  // "envelope signing seed not configured",
  // "expected a client response session but none was returned",
  // "e2e.ephemeral_epoch merge failed: envelope missing e2e object",
  // "kiv e2e: {}", "kiv envelope: {}", "{}".
  std::string display() const;
};

template <typename T>
using KivResult = quorvel::Expected<T, KivClientError>;

// ---- State ----------------------------------------------------------------------

// One registered session and the opening key of its reply, kept once derived: every chunk
// of a reply is opened with the same key, so the decapsulation and key derivation run once
// per reply instead of once per chunk. The key is used only for a request whose opening
// inputs (server share, engine id, key id, nonce, iv) are exactly those it was derived from.
class ClientSessionEntry {
 public:
  explicit ClientSessionEntry(std::shared_ptr<const ClientResponseSession> session) : session_(std::move(session)) {}
  const std::shared_ptr<const ClientResponseSession>& session() const { return session_; }
  // The reply's opening key for these inputs: the kept one, or a new one (then kept).
  // Failures are those of kiv::e2e::reply_opening_key; nothing is kept then.
  quorvel::Expected<std::shared_ptr<const kiv::e2e::ReplyOpeningKey>, kiv::e2e::E2eError> opening_key(
      const Envelope& request_envelope, std::string_view server_share) const;

 private:
  struct KeptKey {
    std::string server_share, engine_id, kid, nonce, iv;
    bool has_engine_id = false, has_iv = false;
    std::shared_ptr<const kiv::e2e::ReplyOpeningKey> key;
    bool matches(const Envelope& e, std::string_view share) const;
  };
  std::shared_ptr<const ClientResponseSession> session_;
  mutable std::mutex mutex_;  // guards kept_ only; never held while deriving
  mutable std::optional<KeptKey> kept_;
};

// The client-session table: id -> shared session entry, and the next id (0, 1, 2, ...;
// never handed out twice).
class ClientSessionTable {
 public:
  std::uint64_t register_session(std::shared_ptr<const ClientResponseSession> session);
  std::shared_ptr<const ClientResponseSession> find(std::uint64_t id) const;
  std::shared_ptr<const ClientSessionEntry> find_entry(std::uint64_t id) const;
  void remove(std::uint64_t id);
  std::uint64_t count() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const ClientSessionEntry>> sessions_;
  std::atomic<std::uint64_t> next_client_session_id_{0};
};

struct KivClientState {
  std::optional<kiv::envelope::SigningKey> signing_key;  // none: no seed file was found
  ClientSessionTable client_sessions;
};

// A state with the signing key made from a 32-byte seed, or without one.
std::shared_ptr<KivClientState> make_kiv_client_state(std::optional<kiv::envelope::SigningKey> signing_key);
std::shared_ptr<KivClientState> make_kiv_client_state_from_seed(std::optional<std::span<const std::uint8_t>> seed);
// For the setup hook, whose key record holds the seed bytes in a member `seed` (a seed of
// another length than 32 bytes gives a state without a key).
template <typename SeedRecord>
std::shared_ptr<KivClientState> make_kiv_client_state(std::optional<SeedRecord> key) {
  if (!key) return make_kiv_client_state_from_seed(std::nullopt);
  return make_kiv_client_state_from_seed(std::span<const std::uint8_t>(key->seed.data(), key->seed.size()));
}

// ---- Records --------------------------------------------------------------------

struct ClientEncryptRequest {
  EngineIdentity engine;
  kiv::envelope::Json payload;  // any JSON value, null included
  Envelope base_envelope;
  std::optional<std::string> ephemeral_epoch;
  bool want_response_session = true;
  bool sign = true;
};

struct ClientEncryptResult {
  Envelope envelope;
  Envelope request_envelope;  // an exact copy of `envelope`, made after signing
  std::optional<std::uint64_t> client_session;
};

struct ClientDecryptRequest {
  std::uint64_t client_session = 0;
  Envelope request_envelope;
  std::string server_share;
  std::uint32_t seq = 0;
  std::string ciphertext;
};

// Readers with the wording of record_reader.hpp and struct names "EngineIdentity",
// "ClientEncryptRequest", "ClientDecryptRequest"; envelopes read with visit_envelope.
Result<EngineIdentity> read_engine_identity(const Json& value);
Result<ClientEncryptRequest> read_client_encrypt_request(const Json& value);
Result<ClientDecryptRequest> read_client_decrypt_request(const Json& value);

// {"envelope", "request_envelope", "client_session"?} with envelopes in record order.
Json to_json(const ClientEncryptResult& result);

// ---- Operations -----------------------------------------------------------------

// Engine id check, response session, seal, epoch merge, sign, register. Nothing stays
// registered after a failure.
KivResult<ClientEncryptResult> encrypt_client_request(KivClientState& state, const ClientEncryptRequest& request);
// Looks the session up under the lock, opens the chunk after releasing it (with the reply's
// opening key, derived on the first chunk and kept with the session). The session stays
// registered whatever the outcome.
KivResult<kiv::e2e::Plaintext> decrypt_with_client_session(KivClientState& state, const ClientDecryptRequest& request);
// Removes the id if present; an unknown id is no error.
void remove_client_session(KivClientState& state, std::uint64_t id);
std::uint64_t client_session_count(const KivClientState& state);

// ---- Command bodies -------------------------------------------------------------

// The JSON answers of the four commands, failures as the KivClientError display text.
Result<Json> kiv_client_encrypt_request(KivClientState& state, const ClientEncryptRequest& request);
// The plaintext in base64url without padding, as a JSON string.
Result<Json> kiv_client_decrypt_response_chunk(KivClientState& state, const ClientDecryptRequest& request);
Json kiv_client_free_session(KivClientState& state, std::uint64_t client_session);
Json kiv_client_active_session_count(const KivClientState& state);

}  // namespace quorvel::kiv_client
