#!/usr/bin/env bash
# Release-build check: configures a release build's settings and fails when a development
# switch or a test key would be compiled in; then shows that each development switch, set
# on a release build, stops the configure.
#   release_build_check.sh <source dir> <scratch dir>
set -uo pipefail
source_dir="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "release build check: $*" >&2; exit 1; }

trust="$source_dir/tools/devserver/development-trust.json"
mock_key=$(node -e "console.log(JSON.parse(require('fs').readFileSync(process.argv[1],'utf8')).mockQuoteKey)" "$trust")
test_key=$(node -e "console.log(JSON.parse(require('fs').readFileSync(process.argv[1],'utf8')).platformBinariesPublicKeyHex)" "$trust")
[[ -n "$mock_key" && -n "$test_key" ]] || fail "cannot read $trust"
# A release pins the maker's platform-binaries key; any key that is not the test key stands in.
release_key=$(printf 'quorvel release check key' | sha256sum | cut -c1-64)
# The other release settings, as a maker names them.
release_seed="$scratch/release-seed.hex"
printf '%s\n' "$(printf 'quorvel release check seed' | sha256sum | cut -c1-64)" >"$release_seed"
development_seed="$scratch/development-seed.hex"
printf '%s\n' "$(printf 'quorvel development check seed' | sha256sum | cut -c1-64)" >"$development_seed"
release_settings=(
  "-DQUORVEL_API_BASE=https://gateway.example.test"
  "-DQUORVEL_UPDATER_ENDPOINT=https://downloads.example.test/downloads/updater/latest.json"
  "-DQUORVEL_UPDATER_PUBKEY=UldTY2hlY2trZXk="
  "-DQUORVEL_SIGNING_SEED_FILE=$release_seed"
  "-DQUORVEL_DEVELOPMENT_SEED_FILE=$development_seed"
)

# 1. The whole project, configured as a release build with its defaults and a pinned key.
cmake -S "$source_dir" -B "$scratch/release" -DQUORVEL_RELEASE=ON -DCMAKE_BUILD_TYPE=Release \
    "-DQUORVEL_PLATFORM_BINARIES_KEY_HEX=$release_key" "${release_settings[@]}" >"$scratch/release.log" 2>&1 ||
  { cat "$scratch/release.log" >&2; fail "a release build does not configure"; }
header="$scratch/release/generated/quorvel/build_settings.hpp"
[[ -f "$header" ]] || fail "no $header"
grep -q 'kRelease = true;' "$header" || fail "the release header does not say release"
grep -q 'kRequireLocalQuote = true;' "$header" || fail "a release build does not require the local quote"
grep -q 'kDevelopmentMockQuoteKey = R"settings()settings";' "$header" || fail "a release build carries a mock-quote key"
for secret in "$mock_key" "$test_key"; do
  if grep -rqF -- "$secret" "$header" "$scratch/release/CMakeCache.txt" "$scratch/release/compile_commands.json"; then
    fail "development trust material ($secret) reaches a release build"
  fi
done
if grep -qF -e "$source_dir/resources" -e "$(cat "$release_seed")" "$scratch/release/compile_commands.json" "$header"; then
  fail "a release build carries the build machine's resources folder or the seed itself"
fi
if grep -q -- '-DQUORVEL_DEV_' "$scratch/release/compile_commands.json"; then
  fail "a development definition (-DQUORVEL_DEV_...) is compiled into a release build"
fi
grep -q -- '-DQUORVEL_DEVELOPMENT_PEERS=0' "$scratch/release/compile_commands.json" ||
  fail "a release build would read the local attested-endpoint peers file (QUORVEL_DEVELOPMENT_PEERS is not 0)"
if grep -q -- 'zentora-edge-peer' "$scratch/release/compile_commands.json"; then
  fail "the local attested endpoint (a test peer) is part of a release build"
fi

# 2. The page's sources never carry the development key or test key themselves (they come
#    from the host or from the hosted build's settings, never from the sources).
if grep -rqF -e "$mock_key" -e "$test_key" "$source_dir/web/src" "$source_dir/web/public" 2>/dev/null; then
  fail "the page's sources carry development trust material"
fi

# 3. Each development switch on a release build stops the configure, and so does a release
#    without a platform-binaries key (the default), with which no confidential send could pass.
cases=(
  "-DQUORVEL_DEV_MOCK_QUOTE_KEY=$mock_key"
  "-DQUORVEL_REQUIRE_LOCAL_QUOTE=OFF"
  "-DQUORVEL_PLATFORM_BINARIES_KEY_HEX=$test_key"
  "-DQUORVEL_API_BASE=http://127.0.0.1:8787"
  "-DQUORVEL_PLATFORM_BINARIES_KEY_HEX="
  "-DQUORVEL_API_BASE="
  "-DQUORVEL_UPDATER_ENDPOINT="
  "-DQUORVEL_UPDATER_PUBKEY="
  "-DQUORVEL_SIGNING_SEED_FILE="
  "-DQUORVEL_SIGNING_SEED_FILE=$scratch/no-such-seed.hex"
  "-DQUORVEL_SIGNING_SEED_FILE=$development_seed"
  "-DQUORVEL_SIGNING_SEED_FILE=$source_dir/README.md"
)
i=0
for setting in "${cases[@]}"; do
  i=$((i + 1))
  key_setting="-DQUORVEL_PLATFORM_BINARIES_KEY_HEX=$release_key"
  [[ "$setting" == -DQUORVEL_PLATFORM_BINARIES_KEY_HEX=* ]] && key_setting="$setting"
  if cmake -S "$source_dir/tests/run/release_settings" -B "$scratch/refused-$i" -DQUORVEL_SOURCE_DIR="$source_dir" \
      -DQUORVEL_RELEASE=ON "${release_settings[@]}" "$key_setting" "$setting" >"$scratch/refused-$i.log" 2>&1; then
    fail "a release build configured with $setting"
  fi
  grep -q "A release build needs every release setting" "$scratch/refused-$i.log" ||
    { cat "$scratch/refused-$i.log" >&2; fail "$setting was refused for another reason"; }
done

# 4. The same settings project configures a development build with the development switches.
cmake -S "$source_dir/tests/run/release_settings" -B "$scratch/development" -DQUORVEL_SOURCE_DIR="$source_dir" \
  -DQUORVEL_RELEASE=OFF >"$scratch/development.log" 2>&1 || { cat "$scratch/development.log" >&2; fail "a development build does not configure"; }
grep -qF "$mock_key" "$scratch/development/generated/quorvel/build_settings.hpp" || fail "a development build lacks the mock-quote key"
echo "release build check: passed"
