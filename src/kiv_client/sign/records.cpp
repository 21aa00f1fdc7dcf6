/*
 * Reads JSON records into the client's request structs and writes the encrypt result back as JSON.
 * Each reader hands read_record a shape and a callback, and the callback's switch stores the value
 * by its field index. The switch cases therefore have to follow the order of the field tables;
 * moving a table row alone would send values to the wrong members. A field's error becomes the
 * reader's error and the partly filled struct is dropped.
 */
#include "kiv_client/sign/kiv_client.hpp"

namespace quorvel::kiv_client {
namespace {

constexpr RecordField kIdentityFields[] = {{"engine_id", true},
                                           {"kex", true},
                                           {"mlkem_encapsulation_key", true},
                                           {"x25519_public", true},
                                           {"ed25519_public", true}};
constexpr RecordShape kIdentityShape{"EngineIdentity", kIdentityFields, 5};

// The order also counts for callers, since a record may arrive as an array matched by position.
// The optional fields come last: an array of three reads with those left at their defaults, an
// array of two is refused.
constexpr RecordField kEncryptFields[] = {{"engine", true},          {"payload", true},
                                          {"base_envelope", true},   {"ephemeral_epoch", false},
                                          {"want_response_session", false}, {"sign", false}};
constexpr RecordShape kEncryptShape{"ClientEncryptRequest", kEncryptFields, 3};

constexpr RecordField kDecryptFields[] = {{"client_session", true},
                                          {"request_envelope", true},
                                          {"server_share", true},
                                          {"seq", true},
                                          {"ciphertext", true}};
constexpr RecordShape kDecryptShape{"ClientDecryptRequest", kDecryptFields, 5};

template <typename T>
Status assign(Result<T> read, T& target) {
  if (!read.ok()) return read.error();
  target = std::move(read).value();
  return {};
}

Status assign_envelope(const Json& value, Envelope& target) {
  auto read = kiv::envelope::visit_envelope(value);
  if (!read.ok()) return make_error(read.error());
  target = std::move(read).value();
  return {};
}

}  // namespace

Result<EngineIdentity> read_engine_identity(const Json& value) {
  EngineIdentity out;
  Status st = read_record(value, kIdentityShape, [&](std::size_t index, const Json& v) -> Status {
    switch (index) {
      case 0: return assign(read_text(v), out.engine_id);
      case 1: return assign(read_text(v), out.kex);
      case 2: return assign(read_text(v), out.mlkem_encapsulation_key);
      case 3: return assign(read_text(v), out.x25519_public);
      // Stands for index 4. A row added to the table would also land here until it gets a case of
      // its own.
      default: return assign(read_text(v), out.ed25519_public);
    }
  });
  if (!st.ok()) return st.error();
  return out;
}

Result<ClientEncryptRequest> read_client_encrypt_request(const Json& value) {
  ClientEncryptRequest out;
  Status st = read_record(value, kEncryptShape, [&](std::size_t index, const Json& v) -> Status {
    switch (index) {
      case 0: return assign(read_engine_identity(v), out.engine);
      // Taken as it is, null included: a null payload is a value, while a missing one is refused.
      case 1: out.payload = v; return {};
      case 2: return assign_envelope(v, out.base_envelope);
      case 3:
        // A null epoch reads like an absent one. The two booleans below have no such branch, so
        // null is a type error for them.
        if (v.is_null()) {
          out.ephemeral_epoch.reset();
          return {};
        } else {
          auto text = read_text(v);
          if (!text.ok()) return text.error();
          out.ephemeral_epoch = std::move(text).value();
          return {};
        }
      case 4: return assign(read_boolean(v), out.want_response_session);
      default: return assign(read_boolean(v), out.sign);
    }
  });
  if (!st.ok()) return st.error();
  return out;
}

Result<ClientDecryptRequest> read_client_decrypt_request(const Json& value) {
  ClientDecryptRequest out;
  Status st = read_record(value, kDecryptShape, [&](std::size_t index, const Json& v) -> Status {
    switch (index) {
      case 0: return assign(read_u64(v), out.client_session);
      case 1: return assign_envelope(v, out.request_envelope);
      case 2: return assign(read_text(v), out.server_share);
      // Only 32 bits wide, unlike the session id: 4294967295 reads and 4294967296 is refused.
      case 3: return assign(read_u32(v), out.seq);
      default: return assign(read_text(v), out.ciphertext);
    }
  });
  if (!st.ok()) return st.error();
  return out;
}

Json to_json(const ClientEncryptResult& result) {
  Json out = Json::object();
  out["envelope"] = kiv::envelope::envelope_to_json(result.envelope);
  out["request_envelope"] = kiv::envelope::envelope_to_json(result.request_envelope);
  // The key is left out when there is no session. The test is on presence, not value, because 0 is
  // a valid id.
  if (result.client_session) out["client_session"] = *result.client_session;
  return out;
}

}  // namespace quorvel::kiv_client
