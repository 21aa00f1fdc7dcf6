/*
 * Keeps what the client needs between sealing a request and opening its reply: a table of sessions
 * by id and, in each entry, the opening key derived last. Callers take a shared reference from the
 * table and go on without its lock, so a removed session lives until its last user is done. The
 * table and each entry have a mutex of their own, and no method here holds both at once.
 */
#include "kiv_client/sign/kiv_client.hpp"

#include <utility>

namespace quorvel::kiv_client {

std::string KivClientError::display() const {
  switch (kind) {
    case Kind::UnknownSession: return "unknown client session";
    case Kind::BadSeed: return "KIV envelope signing seed must be 64 hex characters";
    case Kind::NoSeed: return "envelope signing seed not configured";
    case Kind::NoSession: return "expected a client response session but none was returned";
    case Kind::NoE2eObject: return "e2e.ephemeral_epoch merge failed: envelope missing e2e object";
    case Kind::E2e: return "kiv e2e: " + text;
    case Kind::Envelope: return "kiv envelope: " + text;
    case Kind::Message: return text;
  }
  return text;
}

bool ClientSessionEntry::KeptKey::matches(const Envelope& e, std::string_view share) const {
  // The has_ flags keep an absent value apart from an empty one, and they guard the dereferences:
  // *e.iv is read only once both sides are known to have an iv.
  return share == server_share && e.engine_id.has_value() == has_engine_id &&
         (!has_engine_id || *e.engine_id == engine_id) && e.kid == kid && e.nonce == nonce &&
         e.iv.has_value() == has_iv && (!has_iv || *e.iv == iv);
}

quorvel::Expected<std::shared_ptr<const kiv::e2e::ReplyOpeningKey>, kiv::e2e::E2eError> ClientSessionEntry::opening_key(
    const Envelope& request_envelope, std::string_view server_share) const {
  {
    std::lock_guard lock(mutex_);
    if (kept_ && kept_->matches(request_envelope, server_share)) return kept_->key;
  }
  // Derived outside the lock so that other threads need not wait. Two threads with the same inputs
  // may both derive; the later one's key is kept. Only one key is kept, so alternating between two
  // server shares derives each time.
  auto derived = kiv::e2e::reply_opening_key(request_envelope, *session_, server_share);
  // Leaves kept_ alone, so a bad share does not cost the session its earlier key.
  if (!derived) return quorvel::unexpected(derived.error());
  auto key = std::make_shared<const kiv::e2e::ReplyOpeningKey>(std::move(*derived));
  KeptKey kept;
  kept.server_share = std::string(server_share);
  kept.has_engine_id = request_envelope.engine_id.has_value();
  if (kept.has_engine_id) kept.engine_id = *request_envelope.engine_id;
  kept.kid = request_envelope.kid;
  kept.nonce = request_envelope.nonce;
  kept.has_iv = request_envelope.iv.has_value();
  if (kept.has_iv) kept.iv = *request_envelope.iv;
  kept.key = key;
  std::optional<KeptKey> replaced;  // an older key is dropped after the lock
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(kept_, std::move(kept));
  }
  // Returns the local pointer, since another thread may have replaced kept_ by now.
  return key;
}

std::uint64_t ClientSessionTable::register_session(std::shared_ptr<const ClientResponseSession> session) {
  auto entry = std::make_shared<const ClientSessionEntry>(std::move(session));
  std::lock_guard lock(mutex_);
  // The counter only moves forward, so a freed id is not reused: after 0, 1 and 2, removing 1 and
  // registering again gives 3.
  const std::uint64_t id = next_client_session_id_.fetch_add(1);
  sessions_[id] = std::move(entry);
  return id;
}

std::shared_ptr<const ClientSessionEntry> ClientSessionTable::find_entry(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<const ClientResponseSession> ClientSessionTable::find(std::uint64_t id) const {
  auto entry = find_entry(id);
  return entry ? entry->session() : nullptr;
}

void ClientSessionTable::remove(std::uint64_t id) {
  // Must be declared above the lock: locals are destroyed in reverse order, so the mutex is
  // released first.
  std::shared_ptr<const ClientSessionEntry> dropped;  // key material goes after the lock
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  dropped = std::move(it->second);
  sessions_.erase(it);
}

std::uint64_t ClientSessionTable::count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::shared_ptr<KivClientState> make_kiv_client_state(std::optional<kiv::envelope::SigningKey> signing_key) {
  auto state = std::make_shared<KivClientState>();
  state->signing_key = std::move(signing_key);
  return state;
}

std::shared_ptr<KivClientState> make_kiv_client_state_from_seed(std::optional<std::span<const std::uint8_t>> seed) {
  // A missing seed and one of the wrong length both give a state without a key; the caller notices
  // when a signature is requested and NoSeed comes back. The size check also meets the
  // precondition of first<>() below.
  if (!seed || seed->size() != kiv::envelope::kEd25519SeedBytes) return make_kiv_client_state(std::nullopt);
  return make_kiv_client_state(kiv::envelope::SigningKey::from_seed(seed->first<kiv::envelope::kEd25519SeedBytes>()));
}

}  // namespace quorvel::kiv_client
