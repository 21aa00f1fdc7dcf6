#!/usr/bin/env bash
# `make run`'s script against a stand-in app: the local development gateway starts on a
# loopback port with its state under the XDG state folder, the app gets it as
# QUORVEL_API_BASE and can reach it, and the gateway is gone once the app has ended; the
# app's exit status is kept. With QUORVEL_API_BASE set, no gateway is started.
#   make_run_test.sh <source dir> <scratch dir>
set -uo pipefail
source_dir="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/checkout/scripts" "$scratch/checkout/resources" "$scratch/home"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "make run test: $*" >&2; exit 1; }

# A checkout of its own (run.sh finds the tools next to itself and writes resources/ there).
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/development-seed.sh" "$scratch/checkout/scripts/"
ln -s "$source_dir/tools" "$scratch/checkout/tools"

cat >"$scratch/app" <<'APP'
#!/usr/bin/env bash
# The stand-in app: records the base it was given and what the gateway answered there.
echo "$QUORVEL_API_BASE" >"$APP_RECORD.base"
node -e "fetch(process.argv[1] + '/api/config').then(r => r.json()).then(j => console.log(j.chatHistoryTtlDays))" \
  "$QUORVEL_API_BASE" >"$APP_RECORD.config" 2>&1
exit 7
APP
chmod +x "$scratch/app"

env -u WAYLAND_DISPLAY DISPLAY=:none HOME="$scratch/home" XDG_STATE_HOME="$scratch/home/state" APP_RECORD="$scratch/record" \
  QUORVEL_API_BASE= bash "$scratch/checkout/scripts/run.sh" "$scratch/app" >"$scratch/run.log" 2>&1
status=$?
[[ $status -eq 7 ]] || { cat "$scratch/run.log" >&2; fail "exit status $status, not the app's 7"; }
base=$(cat "$scratch/record.base")
[[ "$base" =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "the app was given \"$base\""
[[ "$(cat "$scratch/record.config")" == "7" ]] || fail "the app could not read the gateway's config: $(cat "$scratch/record.config")"
[[ -f "$scratch/home/state/quorvel/devserver/state.json" ]] || fail "no state under the XDG state folder"
[[ -s "$scratch/checkout/resources/kiv-envelope-signing-seed.hex" ]] || fail "no development signing seed"
[[ "$(stat -c %a "$scratch/checkout/resources/kiv-envelope-signing-seed.hex")" == "600" ]] || fail "the seed file is readable by others"
# run.sh waits for the gateway to end before it returns, so nothing may answer any more.
if node -e "fetch(process.argv[1] + '/api/config').then(() => process.exit(0), () => process.exit(1))" "$base"; then
  fail "the gateway still answers after the app ended"
fi

# Against a named gateway: nothing is started, the base is passed through.
env -u WAYLAND_DISPLAY DISPLAY=:none HOME="$scratch/home" APP_RECORD="$scratch/named" \
  QUORVEL_API_BASE=http://127.0.0.1:9 bash "$scratch/checkout/scripts/run.sh" "$scratch/app" >"$scratch/named.log" 2>&1
[[ "$(cat "$scratch/named.base")" == "http://127.0.0.1:9" ]] || fail "a named gateway was not passed through"
grep -q "local development gateway" "$scratch/named.log" && fail "a gateway was started although one was named"

# No display: one clear line, nothing started.
if env -u WAYLAND_DISPLAY -u DISPLAY bash "$scratch/checkout/scripts/run.sh" "$scratch/app" 2>"$scratch/nodisplay.log"; then
  fail "started without a display"
fi
grep -q "no display" "$scratch/nodisplay.log" || fail "no clear line without a display"
echo "make run test: passed"
