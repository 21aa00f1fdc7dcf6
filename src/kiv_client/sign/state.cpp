#include "kiv_client/sign/kiv_client.hpp"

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

std::uint64_t ClientSessionTable::register_session(std::shared_ptr<const ClientResponseSession> session) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_client_session_id_.fetch_add(1);
  sessions_[id] = std::move(session);
  return id;
}

std::shared_ptr<const ClientResponseSession> ClientSessionTable::find(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void ClientSessionTable::remove(std::uint64_t id) {
  std::shared_ptr<const ClientResponseSession> dropped;  // key material goes after the lock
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
  if (!seed || seed->size() != kiv::envelope::kEd25519SeedBytes) return make_kiv_client_state(std::nullopt);
  return make_kiv_client_state(kiv::envelope::SigningKey::from_seed(seed->first<kiv::envelope::kEd25519SeedBytes>()));
}

}  // namespace quorvel::kiv_client
