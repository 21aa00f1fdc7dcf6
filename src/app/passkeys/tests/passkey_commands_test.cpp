/*
 * Runs both passkey commands over a table of option shapes (an object, null, a string and an
 * array) and expects the same failure from each.
 */
#include <gtest/gtest.h>

#include "app/passkeys/passkey_commands.hpp"

namespace quorvel::passkeys {
namespace {

using Json = nlohmann::ordered_json;

struct OptionsCase {
  const char* name;
  Json options;
};
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class PasskeyCommands : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PasskeyCommands, BothFailWithTheFixedCodeWhateverTheOptions) {
  const auto& c = GetParam();
  auto reg = desktop_passkey_start_registration(c.options);
  ASSERT_FALSE(reg.ok());
  // The code is spelled out instead of using kPasskeyUnavailable, so a changed constant fails
  // here.
  EXPECT_EQ(reg.error_message(), "webauthn_macos_unavailable");
  auto auth = desktop_passkey_start_authentication(c.options);
  ASSERT_FALSE(auth.ok());
  EXPECT_EQ(auth.error_message(), "webauthn_macos_unavailable");
}

// The name function must return unique names of letters, digits and underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasskeyCommands,
    ::testing::Values(OptionsCase{"creation_options", Json::parse(R"({"challenge":"abc","rp":{"id":"example.com"}})")},
                      OptionsCase{"null", Json(nullptr)}, OptionsCase{"text", Json("opts")},
                      OptionsCase{"array", Json::array({1, 2})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::passkeys
