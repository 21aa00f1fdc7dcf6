#!/usr/bin/env bash
# Starts the app. By default against the local development gateway + engine (tools/devserver),
# which it starts on a free loopback port with its state under the XDG state folder and stops
# when the window closes. With QUORVEL_API_BASE set, against that gateway instead (no local
# server). Refuses with one clear line when there is no display to show the window on.
set -euo pipefail
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start Quorvel from a desktop session" >&2
  exit 1
fi
executable="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ -n "${QUORVEL_API_BASE:-}" ]]; then
  echo "make run: gateway $QUORVEL_API_BASE" >&2
  exec "$executable"
fi

# The envelope-signing seed of this checkout (a development secret, never committed): made
# once, read by the app (development builds look in resources/) and by the local gateway,
# which then checks every request's signature.
seed="$root/resources/kiv-envelope-signing-seed.hex"
bash "$root/scripts/development-seed.sh" "$seed"

state="${XDG_STATE_HOME:-$HOME/.local/state}/quorvel/devserver"
# The server ends when its standard input closes, so it goes with this script however it ends.
# Agent teams on, and a chat model that searches before the request, so every step of a send
# can be reached from the window.
coproc DEVSERVER { exec node "$root/tools/devserver/main.js" --state-dir "$state" --envelope-seed-file "$seed" --exit-with-stdin --agent-teams --pre-send-search; }
server_pid=$DEVSERVER_PID
line=""
if ! read -r -t 30 line <&"${DEVSERVER[0]}" || [[ "$line" != "listening on http://127.0.0.1:"* ]]; then
  echo "make run: the local development gateway did not start${line:+ ($line)}" >&2
  exit 1
fi
url="${line#listening on }"
echo "make run: local development gateway at $url (state in $state)" >&2

status=0
QUORVEL_API_BASE="$url" "$executable" || status=$?
eval "exec ${DEVSERVER[1]}>&-"
wait "$server_pid" 2>/dev/null || true
exit $status
