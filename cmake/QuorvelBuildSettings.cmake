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
#   QUORVEL_SIGNING_SEED_FILE          the envelope-signing seed file the packages install
#                                      ("kiv-envelope-signing-seed.hex", 64 hex digits); never
#                                      compiled in. Development default: resources/ of the checkout
#   QUORVEL_DOWNLOAD_URL               the page that offers the desktop app (the hosted page links it)
#
# A release build needs every one of them: the gateway base, the seed file, the pinned key, the
# updater's feed and key.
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
# The checkout's development seed (made by `make run`); a release refuses a seed equal to it.
if(NOT DEFINED QUORVEL_DEVELOPMENT_SEED_FILE)
  set(QUORVEL_DEVELOPMENT_SEED_FILE "${CMAKE_CURRENT_LIST_DIR}/../resources/kiv-envelope-signing-seed.hex")
endif()
cmake_path(NORMAL_PATH QUORVEL_DEVELOPMENT_SEED_FILE)
if(QUORVEL_RELEASE)
  set(_quorvel_default_seed_file "")
else()
  set(_quorvel_default_seed_file "${QUORVEL_DEVELOPMENT_SEED_FILE}")
endif()
set(QUORVEL_SIGNING_SEED_FILE "${_quorvel_default_seed_file}" CACHE FILEPATH "The envelope-signing seed file the packages install (64 hex digits)")
set(QUORVEL_DOWNLOAD_URL "https://quorvel.ai/download" CACHE STRING "The page that offers the desktop app")
set(QUORVEL_HOSTED_API_BASE "" CACHE STRING
  "The hosted page's gateway base: empty = QUORVEL_API_BASE (development: http://127.0.0.1:8787); same-origin = the origin that serves the page")

# The seed file's problem for a release, or "" when it is a usable, non-development seed.
function(_quorvel_release_seed_problem out)
  set(problem "")
  if(QUORVEL_SIGNING_SEED_FILE STREQUAL "")
    set(problem "no envelope-signing seed file is named: no chat request could be signed (QUORVEL_SIGNING_SEED_FILE)")
  elseif(NOT EXISTS "${QUORVEL_SIGNING_SEED_FILE}" OR IS_DIRECTORY "${QUORVEL_SIGNING_SEED_FILE}")
    set(problem "the envelope-signing seed file ${QUORVEL_SIGNING_SEED_FILE} does not exist (QUORVEL_SIGNING_SEED_FILE)")
  else()
    file(READ "${QUORVEL_SIGNING_SEED_FILE}" seed)
    string(STRIP "${seed}" seed)
    set(development "")
    if(EXISTS "${QUORVEL_DEVELOPMENT_SEED_FILE}")
      file(READ "${QUORVEL_DEVELOPMENT_SEED_FILE}" development)
      string(STRIP "${development}" development)
    endif()
    if(NOT seed MATCHES "^[0-9A-Fa-f]+$")
      set(problem "the envelope-signing seed file does not hold 64 hexadecimal digits (QUORVEL_SIGNING_SEED_FILE)")
    else()
      string(LENGTH "${seed}" length)
      if(NOT length EQUAL 64)
        set(problem "the envelope-signing seed file does not hold 64 hexadecimal digits (QUORVEL_SIGNING_SEED_FILE)")
      elseif(NOT development STREQUAL "" AND seed STREQUAL development)
        set(problem "the envelope-signing seed is this checkout's development seed (QUORVEL_SIGNING_SEED_FILE)")
      endif()
    endif()
    set(seed "")
    set(development "")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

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
    if(QUORVEL_API_BASE STREQUAL "")
      list(APPEND problems "no gateway base is built in: sign-in would have nowhere to go (QUORVEL_API_BASE)")
    elseif(NOT QUORVEL_API_BASE MATCHES "^https://")
      list(APPEND problems "the built-in gateway base is not https (QUORVEL_API_BASE)")
    endif()
    if(QUORVEL_UPDATER_ENDPOINT STREQUAL "")
      list(APPEND problems "no updater feed is named (QUORVEL_UPDATER_ENDPOINT)")
    elseif(NOT QUORVEL_UPDATER_ENDPOINT MATCHES "^https://")
      list(APPEND problems "the updater feed is not https (QUORVEL_UPDATER_ENDPOINT)")
    endif()
    if(QUORVEL_UPDATER_PUBKEY STREQUAL "")
      list(APPEND problems "the updater feed's public key is missing (QUORVEL_UPDATER_PUBKEY)")
    endif()
    if(NOT QUORVEL_DOWNLOAD_URL MATCHES "^https://")
      list(APPEND problems "the download page is not https (QUORVEL_DOWNLOAD_URL)")
    endif()
    _quorvel_release_seed_problem(seed_problem)
    if(seed_problem)
      list(APPEND problems "${seed_problem}")
    endif()
    if(problems)
      list(JOIN problems "\n  " text)
      message(FATAL_ERROR "A release build needs every release setting and carries no development switch or test key:\n  ${text}\n"
        "See \"Release packages\" in README.md for the settings.")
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
  # The hosted page's settings (`make hosted`, web/scripts/build-hosted.mjs): the same values.
  set(hosted_base "${QUORVEL_HOSTED_API_BASE}")
  if(hosted_base STREQUAL "")
    set(hosted_base "${QUORVEL_API_BASE}")
  endif()
  if(hosted_base STREQUAL "" AND NOT QUORVEL_RELEASE)
    set(hosted_base "http://127.0.0.1:8787")
  endif()
  set(page "{}")
  string(JSON page SET "${page}" apiBase "\"${hosted_base}\"")
  string(JSON page SET "${page}" release "${release}")
  string(JSON page SET "${page}" requireLocalQuote "${require_local_quote}")
  if(QUORVEL_RELEASE OR QUORVEL_DEV_MOCK_QUOTE_KEY STREQUAL "")
    string(JSON page SET "${page}" developmentMockQuoteKey "null")
  else()
    string(JSON page SET "${page}" developmentMockQuoteKey "\"${QUORVEL_DEV_MOCK_QUOTE_KEY}\"")
  endif()
  string(JSON page SET "${page}" platformBinariesKeyHex "\"${platform_key}\"")
  string(JSON page SET "${page}" downloadUrl "\"${QUORVEL_DOWNLOAD_URL}\"")
  string(JSON page SET "${page}" signingSeedFile "\"${QUORVEL_SIGNING_SEED_FILE}\"")
  get_filename_component(settings_dir "${header}" DIRECTORY)
  file(WRITE "${settings_dir}/page-build-settings.json" "${page}\n")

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
