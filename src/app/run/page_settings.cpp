/*
 * Turns the compile-time settings, plus one environment value in non-release builds, into the JSON
 * text the page reads. page_settings leaves secret_storage empty, so a caller that knows the store
 * must fill it in before page_settings_json runs, or the page gets null.
 */
#include "app/run/page_settings.hpp"

#include <nlohmann/json.hpp>

#include "quorvel/build_settings.hpp"
#include "quorvel/library_provenance.hpp"

namespace quorvel::app {

PageSettings page_settings(std::optional<std::string_view> environment_api_base) {
  PageSettings settings;
  settings.release = build_settings::kRelease;
  settings.api_base = std::string(build_settings::kBuiltInApiBase);
  // An empty value counts as unset, so QUORVEL_API_BASE="" keeps the built-in base.
  if (!build_settings::kRelease && environment_api_base && !environment_api_base->empty()) {
    settings.api_base = std::string(*environment_api_base);
  }
  // A release build requires the local quote whatever kRequireLocalQuote says; the flag matters
  // only in other builds.
  settings.require_local_quote = build_settings::kRelease || build_settings::kRequireLocalQuote;
  if (!build_settings::kRelease) settings.development_mock_quote_key = std::string(build_settings::kDevelopmentMockQuoteKey);
  settings.platform_binaries_key_hex = std::string(build_settings::kPlatformBinariesKeyHex);
  return settings;
}

std::string page_settings_json(const PageSettings& settings) {
  nlohmann::json out = nlohmann::json::object();
  out["apiBase"] = settings.api_base;
  out["release"] = settings.release;
  out["requireLocalQuote"] = settings.require_local_quote;
  out["developmentMockQuoteKey"] =
      settings.development_mock_quote_key.empty() ? nlohmann::json(nullptr) : nlohmann::json(settings.development_mock_quote_key);
  out["platformBinariesKeyHex"] = settings.platform_binaries_key_hex;
  out["secretStorage"] =
      settings.secret_storage.empty() ? nlohmann::json(nullptr) : nlohmann::json(settings.secret_storage);
  // Parsed so that it nests as JSON instead of a quoted string; malformed text would throw here.
  out["libraryProvenance"] = nlohmann::json::parse(build_settings::kLibraryProvenanceJson);
  // Invalid UTF-8 from the environment is replaced rather than refused: the page sees
  // a base that fails its own checks.
  return out.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel::app
