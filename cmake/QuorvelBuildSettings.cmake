# The build's settings that the host hands to the page (see src/app/run/page_settings.hpp):
# the built-in gateway base and the trust switches.
#
# Builds with QUORVEL_RELEASE off default to the local development server's trust material
# (tools/devserver/development-trust.json): its development mock-quote key, "require local
# quote" off and its test key pinned for the platform-binaries manifest, so that a local
# server's development evidence passes (and shows as development evidence). A release build
# carries none of that: configuring one with any development switch or test key, or without the
# maker's platform-binaries key, stops here.
#
#   QUORVEL_API_BASE                   the gateway's public https base built in ("" = none)
#   QUORVEL_DEV_MOCK_QUOTE_KEY         development mock-quote key ("" = no mock quote is valid)
#   QUORVEL_REQUIRE_LOCAL_QUOTE        the engine challenge needs an SEV-SNP report verified locally
#   QUORVEL_PLATFORM_BINARIES_KEY_HEX  Ed25519 key (64 hex digits) of the platform-binaries manifest
#   QUORVEL_UPDATER_ENDPOINT           the in-app updater's https feed ("" = no in-app updates)
#   QUORVEL_UPDATER_PUBKEY             the minisign public key update artifacts are signed with
#                                      (base64 of the key file, 152 characters)
#
# quorvel_build_settings(<header>) checks the values and writes <header>.

set(QUORVEL_DEV_TRUST_FILE "${CMAKE_CURRENT_LIST_DIR}/../tools/devserver/development-trust.json")
file(READ "${QUORVEL_DEV_TRUST_FILE}" _quorvel_dev_trust)
string(JSON QUORVEL_DEVSERVER_MOCK_QUOTE_KEY GET "${_quorvel_dev_trust}" mockQuoteKey)
string(JSON QUORVEL_DEVSERVER_PLATFORM_KEY_HEX GET "${_quorvel_dev_trust}" platformBinariesPublicKeyHex)

if(QUORVEL_RELEASE)
  set(_quorvel_default_mock_key "")
  set(_quorvel_default_require_local_quote ON)
  set(_quorvel_default_platform_key "")
else()
  set(_quorvel_default_mock_key "${QUORVEL_DEVSERVER_MOCK_QUOTE_KEY}")
  set(_quorvel_default_require_local_quote OFF)
  set(_quorvel_default_platform_key "${QUORVEL_DEVSERVER_PLATFORM_KEY_HEX}")
endif()

set(QUORVEL_API_BASE "" CACHE STRING "The gateway's public https base built into the page (empty: none)")
set(QUORVEL_DEV_MOCK_QUOTE_KEY "${_quorvel_default_mock_key}" CACHE STRING "Development mock-quote key (never in a release build)")
option(QUORVEL_REQUIRE_LOCAL_QUOTE "The engine challenge requires a locally verified SEV-SNP report" ${_quorvel_default_require_local_quote})
set(QUORVEL_PLATFORM_BINARIES_KEY_HEX "${_quorvel_default_platform_key}" CACHE STRING "Pinned Ed25519 key of the platform-binaries manifest (64 hex digits)")
set(QUORVEL_UPDATER_ENDPOINT "" CACHE STRING "The in-app updater's feed, https://<site>/downloads/updater/latest.json (empty: no in-app updates)")
set(QUORVEL_UPDATER_PUBKEY "" CACHE STRING "The minisign public key update artifacts are signed with (base64 of the key file)")

function(quorvel_build_settings header)
  string(TOLOWER "${QUORVEL_PLATFORM_BINARIES_KEY_HEX}" platform_key)
  if(NOT platform_key STREQUAL "" AND NOT platform_key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "QUORVEL_PLATFORM_BINARIES_KEY_HEX must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${platform_key}" platform_key_length)
  if(NOT platform_key STREQUAL "" AND NOT platform_key_length EQUAL 64)
    message(FATAL_ERROR "QUORVEL_PLATFORM_BINARIES_KEY_HEX must be 64 hexadecimal digits")
  endif()
  if(NOT QUORVEL_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/=]*$")
    message(FATAL_ERROR "QUORVEL_UPDATER_PUBKEY must be base64 text")
  endif()
  if(NOT QUORVEL_DEV_MOCK_QUOTE_KEY MATCHES "^[ -~]*$")
    message(FATAL_ERROR "QUORVEL_DEV_MOCK_QUOTE_KEY must be printable ASCII")
  endif()

  if(QUORVEL_RELEASE)
    set(problems "")
    if(NOT QUORVEL_DEV_MOCK_QUOTE_KEY STREQUAL "")
      list(APPEND problems "a development mock-quote key is set (QUORVEL_DEV_MOCK_QUOTE_KEY)")
    endif()
    if(NOT QUORVEL_REQUIRE_LOCAL_QUOTE)
      list(APPEND problems "\"require local quote\" is off (QUORVEL_REQUIRE_LOCAL_QUOTE)")
    endif()
    if(platform_key STREQUAL QUORVEL_DEVSERVER_PLATFORM_KEY_HEX)
      list(APPEND problems "the development server's test key is pinned (QUORVEL_PLATFORM_BINARIES_KEY_HEX)")
    endif()
    if(platform_key STREQUAL "")
      list(APPEND problems "no platform-binaries key is pinned: every confidential send would fail (QUORVEL_PLATFORM_BINARIES_KEY_HEX)")
    endif()
    if(NOT QUORVEL_API_BASE STREQUAL "" AND NOT QUORVEL_API_BASE MATCHES "^https://")
      list(APPEND problems "the built-in gateway base is not https (QUORVEL_API_BASE)")
    endif()
    if(NOT QUORVEL_UPDATER_ENDPOINT STREQUAL "" AND NOT QUORVEL_UPDATER_ENDPOINT MATCHES "^https://")
      list(APPEND problems "the updater feed is not https (QUORVEL_UPDATER_ENDPOINT)")
    endif()
    if(NOT QUORVEL_UPDATER_ENDPOINT STREQUAL "" AND QUORVEL_UPDATER_PUBKEY STREQUAL "")
      list(APPEND problems "the updater feed is set without its public key (QUORVEL_UPDATER_PUBKEY)")
    endif()
    if(problems)
      list(JOIN problems "\n  " text)
      message(FATAL_ERROR "A release build carries no development switch or test key:\n  ${text}")
    endif()
  endif()

  if(QUORVEL_RELEASE)
    set(release true)
  else()
    set(release false)
  endif()
  if(QUORVEL_REQUIRE_LOCAL_QUOTE)
    set(require_local_quote true)
  else()
    set(require_local_quote false)
  endif()
  # Texts go into C++ raw string literals; none of them can hold the delimiter.
  foreach(value IN ITEMS "${QUORVEL_API_BASE}" "${QUORVEL_DEV_MOCK_QUOTE_KEY}" "${QUORVEL_UPDATER_ENDPOINT}")
    if(value MATCHES "\\)settings\"")
      message(FATAL_ERROR "a build setting holds the text )settings\"")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${header}" CONTENT [=[
// Generated by cmake/QuorvelBuildSettings.cmake; do not edit.
#pragma once

#include <string_view>

namespace quorvel::build_settings {

inline constexpr bool kRelease = @release@;
inline constexpr std::string_view kBuiltInApiBase = R"settings(@QUORVEL_API_BASE@)settings";
inline constexpr std::string_view kDevelopmentMockQuoteKey = R"settings(@QUORVEL_DEV_MOCK_QUOTE_KEY@)settings";
inline constexpr bool kRequireLocalQuote = @require_local_quote@;
inline constexpr std::string_view kPlatformBinariesKeyHex = "@platform_key@";
inline constexpr std::string_view kUpdaterEndpoint = R"settings(@QUORVEL_UPDATER_ENDPOINT@)settings";
inline constexpr std::string_view kUpdaterPublicKey = "@QUORVEL_UPDATER_PUBKEY@";

}  // namespace quorvel::build_settings
]=] @ONLY)
endfunction()
