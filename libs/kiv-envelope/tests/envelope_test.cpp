// Reading and writing the Envelope record.
#include <gtest/gtest.h>

#include "kiv/envelope/envelope.hpp"

namespace kiv::envelope {
namespace {

// The eight required fields and no optional one. payload_hash is empty but present, which is
// enough for the reader.
Json base_json() {
  return *parse_json(R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k1","recipient":"quorvel-gateway",
    "ts":"2025-01-01T00:00:00Z","nonce":"n-1","payload_hash":""})");
}

// Expects the read to fail and returns its message. If the read succeeds, the empty string is
// returned instead of calling error(), and the caller's comparison fails as well.
std::string read_error(const Json& value) {
  auto r = visit_envelope(value);
  EXPECT_FALSE(r);
  return r ? std::string() : r.error();
}

TEST(EnvelopeRead, ObjectWithRequiredFieldsOnly) {
  auto e = visit_envelope(base_json());
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->kiv_version, "1.0");
  EXPECT_EQ(e->payload_hash, "");
  EXPECT_FALSE(e->engine_id);
  EXPECT_FALSE(e->payload);
  // Absent optionals are left out of the output, not written as null.
  EXPECT_EQ(serialize_envelope(*e),
            R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k1","recipient":"quorvel-gateway",)"
            R"("ts":"2025-01-01T00:00:00Z","nonce":"n-1","payload_hash":""})");
}

TEST(EnvelopeRead, MissingRequiredFieldsInRecordOrder) {
  // The fields are removed one at a time, so each one is shown to be required.
  for (const char* key : {"kiv_version", "alg", "enc", "kid", "recipient", "ts", "nonce", "payload_hash"}) {
    Json j = base_json();
    j.erase(key);
    EXPECT_EQ(read_error(j), std::string("missing field `") + key + "`");
  }
  // nonce is erased first, yet alg is reported: the check follows the order of the record, not
  // that of the changes.
  Json j = base_json();
  j.erase("nonce");
  j.erase("alg");
  EXPECT_EQ(read_error(j), "missing field `alg`");
}

TEST(EnvelopeRead, TypeErrors) {
  Json j = base_json();
  j["ts"] = 5;
  EXPECT_EQ(read_error(j), "invalid type: integer `5`, expected a string");
  j = base_json();
  j["kid"] = nullptr;  // required text: null is a type error
  EXPECT_EQ(read_error(j), "invalid type: null, expected a string");
  j = base_json();
  // An optional text may be absent or null, but any other value has to be a string.
  j["sig"] = Json::array();
  EXPECT_EQ(read_error(j), "invalid type: sequence, expected a string");
  j = base_json();
  j["engine_id"] = true;
  EXPECT_EQ(read_error(j), "invalid type: boolean `true`, expected a string");
  // The first error in member order ends the reading, before missing fields are checked.
  Json k = Json::object();
  // This object lacks all the required fields as well, so the message shows which check comes
  // first.
  k["iv"] = 1.5;
  EXPECT_EQ(read_error(k), "invalid type: floating point `1.5`, expected a string");
  // A value that is neither an object nor an array is refused as a whole, so the message names the
  // struct, not a field type.
  EXPECT_EQ(read_error(Json("text")), R"(invalid type: string "text", expected struct Envelope)");
  EXPECT_EQ(read_error(Json(7)), "invalid type: integer `7`, expected struct Envelope");
  EXPECT_EQ(read_error(Json()), "invalid type: null, expected struct Envelope");
}

TEST(EnvelopeRead, NullOptionalsReadAsAbsentAndUnknownKeysAreDropped) {
  Json j = base_json();
  j["payload"] = nullptr;
  j["engine_id"] = nullptr;
  j["meta"] = nullptr;
  j["extra"] = Json::object({{"x", 1}});
  j["Kid"] = 5;  // keys are case-sensitive: an unknown key, its value unread
  auto e = visit_envelope(j);
  ASSERT_TRUE(e) << e.error();
  EXPECT_FALSE(e->payload);
  EXPECT_FALSE(e->engine_id);
  const std::string out = serialize_envelope(*e);
  // The closing quote in the pattern keeps it from matching the key payload_hash, which is in the
  // output.
  EXPECT_EQ(out.find("payload\""), std::string::npos);
  EXPECT_EQ(out.find("engine_id"), std::string::npos);
  EXPECT_EQ(out.find("extra"), std::string::npos);
  EXPECT_EQ(out.find("null"), std::string::npos);
}

// The input lists the fields in exactly the reverse of the record order, so the output order must
// come from the writer. Inside the free-form values the order is kept as read: aad still has z
// before a, unlike in the canonical form.
TEST(EnvelopeRead, AllFieldsRoundTripInRecordOrder) {
  const std::string text =
      R"({"sig":"s","e2e":{"kex":"X"},"meta":{"m":[1,2.5]},"aad":{"z":1,"a":2},"iv":"i","ciphertext":"c",)"
      R"("payload":{"b":1,"a":"x"},"payload_hash":"h","nonce":"n","ts":"t","engine_id":"e","recipient":"r",)"
      R"("kid":"k","enc":"none","alg":"EdDSA","kiv_version":"1.0"})";
  auto e = visit_envelope(*parse_json(text));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(serialize_envelope(*e),
            R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k","recipient":"r","engine_id":"e","ts":"t",)"
            R"("nonce":"n","payload_hash":"h","payload":{"b":1,"a":"x"},"ciphertext":"c","iv":"i",)"
            R"("aad":{"z":1,"a":2},"meta":{"m":[1,2.5]},"e2e":{"kex":"X"},"sig":"s"})");
  // Reading the written text again gives the same record.
  EXPECT_EQ(*visit_envelope(*parse_json(serialize_envelope(*e))), *e);
}

// In the array form the position decides the field: index 5 is engine_id, 6 is ts and 9 is
// payload. Optionals still take up a place, as null.
TEST(EnvelopeRead, ArrayForm) {
  Json arr = Json::array({"1.0", "EdDSA", "none", "k", "r", nullptr, "t", "n", "", Json::object({{"p", 1}}), nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr});
  auto e = visit_envelope(arr);
  ASSERT_TRUE(e) << e.error();
  Json obj = base_json();
  auto from_obj = visit_envelope(obj);
  EXPECT_EQ(e->kid, "k");
  EXPECT_EQ(e->payload, Json::object({{"p", 1}}));

  Json short_arr = arr;
  // The removed last element was only a null for sig, but even an absent optional needs its place,
  // so 15 elements are too few.
  short_arr.erase(15);
  EXPECT_EQ(read_error(short_arr), "invalid length 15, expected struct Envelope with 16 elements");
  Json long_arr = arr;
  // Too many elements get different wording, with the full count of 17.
  long_arr.push_back("x");
  EXPECT_EQ(read_error(long_arr), "invalid length 17, expected fewer elements in array");
  EXPECT_EQ(read_error(Json::array()), "invalid length 0, expected struct Envelope with 16 elements");
  Json bad = arr;
  // Index 6 is ts, a required text, so the type rule is the same as for objects.
  bad[6] = 5;
  EXPECT_EQ(read_error(bad), "invalid type: integer `5`, expected a string");
}

TEST(EnvelopeWrite, TextsUseTheWritersOrdinaryEscaping) {
  Envelope e = *visit_envelope(base_json());
  e.kid = "a\"b\\c\n\x01/\xC3\xA9\x7F";
  EXPECT_NE(serialize_envelope(e).find(R"("kid":"a\"b\\c\n\u0001/)" "\xC3\xA9\x7F" R"(")"), std::string::npos);
}

}  // namespace
}  // namespace kiv::envelope
