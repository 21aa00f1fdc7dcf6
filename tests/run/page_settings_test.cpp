// The settings the page reads as window.__QUORVEL_HOST_SETTINGS__.
#include "app/run/page_settings.hpp"
#include "config/app_context.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvel/build_settings.hpp"

namespace quorvel::app {
namespace {

// The argument stands for the value of an environment variable, which may be unset (nullopt) or
// set to nothing. Both of these give the built-in address, in either kind of build.
TEST(PageSettingsTest, EnvironmentBaseOnlyOutsideRelease) {
  const auto from_env = page_settings(std::string_view("http://127.0.0.1:4100"));
  const auto without = page_settings(std::nullopt);
  const auto blank = page_settings(std::string_view(""));
  EXPECT_EQ(without.api_base, build_settings::kBuiltInApiBase);
  EXPECT_EQ(blank.api_base, build_settings::kBuiltInApiBase);
  // The same test runs in both kinds of build. A release ignores the given address, while other
  // builds take it over unchanged.
  if (build_settings::kRelease) {
    EXPECT_EQ(from_env.api_base, build_settings::kBuiltInApiBase);
  } else {
    EXPECT_EQ(from_env.api_base, "http://127.0.0.1:4100");
  }
}

TEST(PageSettingsTest, ReleaseCarriesNoDevelopmentSwitch) {
  const auto settings = page_settings(std::nullopt);
  EXPECT_EQ(settings.release, build_settings::kRelease);
  // Only a release build reaches these two checks: it has to demand a local quote and carry no
  // mock key. In other builds the test compares just the release flag.
  if (settings.release) {
    EXPECT_TRUE(settings.require_local_quote);
    EXPECT_TRUE(settings.development_mock_quote_key.empty());
  }
}

TEST(PageSettingsTest, JsonShape) {
  PageSettings settings;
  // The three bytes at the end are U+2028, a line separator that older JavaScript engines treat as
  // a line break inside a string literal. The text must hold it as an escape, and parsing must
  // give the same character back.
  settings.api_base = "http://127.0.0.1:1\xe2\x80\xa8";
  settings.release = false;
  settings.require_local_quote = false;
  settings.development_mock_quote_key = "key";
  settings.platform_binaries_key_hex = "ab";
  const std::string text = page_settings_json(settings);
  EXPECT_EQ(text.find("\xe2\x80\xa8"), std::string::npos) << "non-ASCII is escaped, so the text is a safe script";
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["apiBase"], "http://127.0.0.1:1\xe2\x80\xa8");
  EXPECT_EQ(json["release"], false);
  EXPECT_EQ(json["requireLocalQuote"], false);
  EXPECT_EQ(json["developmentMockQuoteKey"], "key");
  EXPECT_EQ(json["platformBinariesKeyHex"], "ab");
  // secret_storage has not been set at this point, and the key is then present with null. Once set
  // to "files" below, it appears as that string.
  EXPECT_TRUE(json["secretStorage"].is_null()) << "a build that keeps no secret names no storage";
  settings.secret_storage = "files";
  EXPECT_EQ(nlohmann::json::parse(page_settings_json(settings))["secretStorage"], "files");
  // The security libraries as built: a full SHA-256 each and the version of this build.
  const auto& libraries = json["libraryProvenance"];
  // A SHA-256 is 32 bytes, so it takes 64 hex digits. The ASSERT comes first because the lookup
  // that follows is on a const object and needs the key to exist.
  for (const char* key : {"VITE_QUORVEL_KIV_FFI_SHA256", "VITE_QUORVEL_BRANTEL_LIB_SHA256"}) {
    ASSERT_TRUE(libraries.contains(key)) << key;
    EXPECT_EQ(libraries[key].get<std::string>().size(), 64u) << key;
  }
  EXPECT_EQ(libraries["VITE_QUORVEL_KIV_VERSION"], config::kVersion);
  // An empty mock key is written as null, not as an empty string.
  settings.development_mock_quote_key.clear();
  EXPECT_TRUE(nlohmann::json::parse(page_settings_json(settings))["developmentMockQuoteKey"].is_null());
}

}  // namespace
}  // namespace quorvel::app
