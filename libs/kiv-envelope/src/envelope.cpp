// Reading and writing the Envelope record.
#include "kiv/envelope/envelope.hpp"

#include <cstring>

namespace kiv::envelope {
namespace {

// Reads an Envelope from a JSON object or array and writes it back as an ordered object. Inside
// the reader a field is an index from 0 to 15 into kFields, found from the key or the array
// position. take checks the value against the field's kind and stores it through the matching slot
// function, so the table and the slot functions must agree on the indices. The writer does not use
// the table and names its fields itself.
constexpr const char* kStructEnvelope = "struct Envelope";
constexpr const char* kAString = "a string";

// Null is a type error for RequiredText, but means absent for both optional kinds.
enum class FieldKind { RequiredText, OptionalText, OptionalJson };

struct Field {
  const char* key;
  FieldKind kind;
};

// An entry's position is also its place in the array form and its case number in the slot
// functions; moving or inserting one means changing those too.
constexpr Field kFields[16] = {
    {"kiv_version", FieldKind::RequiredText}, {"alg", FieldKind::RequiredText},
    {"enc", FieldKind::RequiredText},         {"kid", FieldKind::RequiredText},
    {"recipient", FieldKind::RequiredText},   {"engine_id", FieldKind::OptionalText},
    {"ts", FieldKind::RequiredText},          {"nonce", FieldKind::RequiredText},
    {"payload_hash", FieldKind::RequiredText}, {"payload", FieldKind::OptionalJson},
    {"ciphertext", FieldKind::OptionalText},  {"iv", FieldKind::OptionalText},
    {"aad", FieldKind::OptionalJson},         {"meta", FieldKind::OptionalJson},
    {"e2e", FieldKind::OptionalJson},         {"sig", FieldKind::OptionalText},
};

// match_envelope_key: byte-for-byte, case-sensitive; -1 for any other key.
int match_envelope_key(const std::string& key) {
  for (int i = 0; i < 16; ++i) {
    if (key == kFields[i].key) return i;
  }
  return -1;
}

// Builder state: which fields were given and their values.
struct Partial {
  Envelope envelope;
  // Needed because an empty text is a valid value, so an empty string in the envelope cannot show
  // that a field is missing.
  bool given[16] = {};
};

// Has a case for each RequiredText index of kFields. take dereferences the result unchecked, so a
// new required field needs its case here.
std::string* required_slot(Envelope& e, int index) {
  switch (index) {
    case 0: return &e.kiv_version;
    case 1: return &e.alg;
    case 2: return &e.enc;
    case 3: return &e.kid;
    case 4: return &e.recipient;
    case 6: return &e.ts;
    case 7: return &e.nonce;
    case 8: return &e.payload_hash;
    default: return nullptr;
  }
}

std::optional<std::string>* optional_text_slot(Envelope& e, int index) {
  switch (index) {
    case 5: return &e.engine_id;
    case 10: return &e.ciphertext;
    case 11: return &e.iv;
    case 15: return &e.sig;
    default: return nullptr;
  }
}

std::optional<Json>* optional_json_slot(Envelope& e, int index) {
  switch (index) {
    case 9: return &e.payload;
    case 12: return &e.aad;
    case 13: return &e.meta;
    case 14: return &e.e2e;
    default: return nullptr;
  }
}

// Takes one field's value; the error text on a wrong type.
std::optional<std::string> take(Partial& p, int index, const Json& value) {
  p.given[index] = true;
  switch (kFields[index].kind) {
    case FieldKind::RequiredText:
      if (!value.is_string()) return invalid_type_text(value, kAString);
      *required_slot(p.envelope, index) = value.get<std::string>();
      return std::nullopt;
    case FieldKind::OptionalText:
      if (value.is_null()) {
        // An empty optional, unlike a stored JSON null, makes envelope_to_json leave the key out.
        optional_text_slot(p.envelope, index)->reset();
        return std::nullopt;
      }
      if (!value.is_string()) return invalid_type_text(value, kAString);
      *optional_text_slot(p.envelope, index) = value.get<std::string>();
      return std::nullopt;
    case FieldKind::OptionalJson:
      if (value.is_null()) {
        optional_json_slot(p.envelope, index)->reset();
      } else {
        *optional_json_slot(p.envelope, index) = value;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

quorvel::Expected<Envelope, std::string> visit_envelope(const Json& value) {
  Partial p;
  if (value.is_object()) {
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      const int index = match_envelope_key(key);
      if (index < 0) continue;  // unknown keys are skipped, value unread
      if (auto error = take(p, index, member)) return quorvel::unexpected(std::move(*error));
    }
    // Runs after all members are read, so a wrong type is reported before a missing field:
    // {"ts":5} fails on the type of ts, not on the absent kiv_version.
    for (int i = 0; i < 16; ++i) {
      if (kFields[i].kind == FieldKind::RequiredText && !p.given[i]) {
        return quorvel::unexpected(missing_field_text(kFields[i].key));
      }
    }
    // The envelope is a member of p, not a local variable, so without std::move the return would
    // copy it, payload included.
    return std::move(p.envelope);
  }
  if (value.is_array()) {
    const std::size_t size = value.size();
    for (std::size_t i = 0; i < 16; ++i) {
      // Checked at each position, so elements before the gap are read first: three valid texts
      // give "invalid length 3", while a number in first place gives its type error. Absent
      // optional fields must be given as null here.
      if (i >= size) {
        return quorvel::unexpected(invalid_length_text(size, std::string(kStructEnvelope) + " with 16 elements"));
      }
      if (auto error = take(p, static_cast<int>(i), value[i])) return quorvel::unexpected(std::move(*error));
    }
    // Tested last, so a wrong type among the first 16 elements wins over the excess length.
    if (size > 16) return quorvel::unexpected(invalid_length_text(size, "fewer elements in array"));
    return std::move(p.envelope);
  }
  return quorvel::unexpected(invalid_type_text(value, kStructEnvelope));
}

Json envelope_to_json(const Envelope& e) {
  // Members are written in insertion order, so the order of these statements is the key order of
  // the text.
  Json out = Json::object();
  out["kiv_version"] = e.kiv_version;
  out["alg"] = e.alg;
  out["enc"] = e.enc;
  out["kid"] = e.kid;
  out["recipient"] = e.recipient;
  if (e.engine_id) out["engine_id"] = *e.engine_id;
  out["ts"] = e.ts;
  out["nonce"] = e.nonce;
  out["payload_hash"] = e.payload_hash;
  if (e.payload) out["payload"] = *e.payload;
  if (e.ciphertext) out["ciphertext"] = *e.ciphertext;
  if (e.iv) out["iv"] = *e.iv;
  if (e.aad) out["aad"] = *e.aad;
  if (e.meta) out["meta"] = *e.meta;
  if (e.e2e) out["e2e"] = *e.e2e;
  if (e.sig) out["sig"] = *e.sig;
  return out;
}

std::string serialize_envelope(const Envelope& envelope) {
  return envelope_to_json(envelope).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kiv::envelope
