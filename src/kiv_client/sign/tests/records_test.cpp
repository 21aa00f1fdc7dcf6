/*
 * Checks the two request readers with tables of cases, each a JSON text and the error it should
 * give, or an empty text when it should read. The builders wrap the part under test in an
 * otherwise valid record, so an expected error comes from that part. Records are tried both as
 * objects and as arrays, because the readers accept either form.
 */
#include <gtest/gtest.h>

#include "kiv_client/sign/kiv_client.hpp"
#include "kiv_client/testing/read_outcome.hpp"

namespace quorvel::kiv_client {
namespace {

// One-letter keys are enough here: the reader takes them as plain text, and their encoding and
// length matter only once a request is sealed.
const char* kEngine = R"({"engine_id":"e","kex":"X25519MLKEM768","mlkem_encapsulation_key":"m","x25519_public":"x","ed25519_public":"d"})";
const char* kEnvelope =
    R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k","recipient":"r","ts":"t","nonce":"n","payload_hash":""})";

// extra lands right after the envelope, so it has to start with a comma or be empty.
std::string encrypt_json(const std::string& extra) {
  return std::string(R"({"engine":)") + kEngine + R"(,"payload":{"a":1},"base_envelope":)" + kEnvelope + extra + "}";
}

// Both arguments are pasted in as raw JSON, so a case can pass a negative number, a fraction or a
// quoted string such as "\"1\"".
std::string decrypt_json(const std::string& session, const std::string& seq) {
  return std::string(R"({"client_session":)") + session + R"(,"request_envelope":)" + kEnvelope +
         R"(,"server_share":"s","seq":)" + seq + R"(,"ciphertext":"c"})";
}

struct Case {
  const char* name;
  std::string json;
  const char* error;  // empty: reads
};

class EncryptRequestReader : public ::testing::TestWithParam<Case> {};

TEST_P(EncryptRequestReader, Outcome) {
  testing::expect_read_outcome(read_client_encrypt_request(Json::parse(GetParam().json)), GetParam().error);
}

// "{}" names engine because it is the first required field in the table. engine_missing_kex lacks
// payload too, yet reports kex: the nested record is read, and fails, before the outer one is
// checked for gaps. Null is accepted for the epoch and for payload, but not for a boolean. Arrays
// may have three to six elements, so the cases try three, then two and seven just outside that
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptRequestReader,
    ::testing::Values(
        Case{"empty_object", "{}", "missing field `engine`"},
        Case{"full", encrypt_json(R"(,"ephemeral_epoch":"ep","want_response_session":false,"sign":false)"), ""},
        Case{"epoch_null", encrypt_json(R"(,"ephemeral_epoch":null)"), ""},
        Case{"want_null", encrypt_json(R"(,"want_response_session":null)"), "invalid type: null, expected a boolean"},
        Case{"sign_text", encrypt_json(R"(,"sign":"yes")"), "invalid type: string \"yes\", expected a boolean"},
        Case{"epoch_number", encrypt_json(R"(,"ephemeral_epoch":3)"), "invalid type: integer `3`, expected a string"},
        Case{"missing_payload", std::string(R"({"engine":)") + kEngine + R"(,"base_envelope":)" + kEnvelope + "}",
             "missing field `payload`"},
        Case{"payload_null_is_a_value",
             std::string(R"({"engine":)") + kEngine + R"(,"payload":null,"base_envelope":)" + kEnvelope + "}", ""},
        Case{"engine_text", R"({"engine":"x","payload":1,"base_envelope":{}})",
             "invalid type: string \"x\", expected struct EngineIdentity"},
        Case{"engine_missing_kex", R"({"engine":{"engine_id":"e"}})", "missing field `kex`"},
        Case{"envelope_bad_field", std::string(R"({"engine":)") + kEngine + R"(,"payload":1,"base_envelope":{"ts":5}})",
             "invalid type: integer `5`, expected a string"},
        Case{"array_three", std::string("[") + kEngine + ",1," + kEnvelope + "]", ""},
        Case{"array_two", std::string("[") + kEngine + ",1]",
             "invalid length 2, expected struct ClientEncryptRequest with 6 elements"},
        Case{"array_seven", std::string("[") + kEngine + ",1," + kEnvelope + ",null,true,true,1]",
             "invalid length 7, expected fewer elements in array"},
        Case{"not_a_record", "5", "invalid type: integer `5`, expected struct ClientEncryptRequest"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptRequestReader, BooleansDefaultToTrue) {
  auto r = read_client_encrypt_request(Json::parse(encrypt_json("")));
  ASSERT_TRUE(r.ok()) << r.error_message();
  // Neither key is in the JSON, so the reader's callback does not set them and the values are
  // those the struct starts with. A caller who says nothing gets a signed request with a session.
  EXPECT_TRUE(r->want_response_session);
  EXPECT_TRUE(r->sign);
  EXPECT_FALSE(r->ephemeral_epoch.has_value());
  EXPECT_EQ(r->engine.engine_id, "e");
  EXPECT_EQ(r->payload, Json::parse(R"({"a":1})"));
}

class DecryptRequestReader : public ::testing::TestWithParam<Case> {};

TEST_P(DecryptRequestReader, Outcome) {
  testing::expect_read_outcome(read_client_decrypt_request(Json::parse(GetParam().json)), GetParam().error);
}

// The limits are tried on both sides: 4294967295 is the largest u32 and reads, one more is
// refused, and the largest u64 reads as a session id. An integer out of range is an invalid value,
// while a fraction or a string is an invalid type. This record has no optional fields, so an array
// of four is already too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptRequestReader,
    ::testing::Values(
        Case{"seq_zero", decrypt_json("0", "0"), ""}, Case{"seq_max", decrypt_json("0", "4294967295"), ""},
        Case{"seq_over", decrypt_json("0", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        Case{"seq_negative", decrypt_json("0", "-1"), "invalid value: integer `-1`, expected u32"},
        Case{"seq_fraction", decrypt_json("0", "1.5"), "invalid type: floating point `1.5`, expected u32"},
        Case{"session_max", decrypt_json("18446744073709551615", "0"), ""},
        Case{"session_text", decrypt_json("\"1\"", "0"), "invalid type: string \"1\", expected u64"},
        Case{"session_negative", decrypt_json("-3", "0"), "invalid value: integer `-3`, expected u64"},
        Case{"missing_first", R"({"seq":1})", "missing field `client_session`"},
        Case{"array_four", std::string("[0,") + kEnvelope + R"(,"s",0])",
             "invalid length 4, expected struct ClientDecryptRequest with 5 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::kiv_client
