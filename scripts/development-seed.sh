#!/usr/bin/env bash
# Makes the checkout's development envelope-signing seed when there is none yet (a development
# secret, never committed): resources/kiv-envelope-signing-seed.hex, readable only by its owner.
# `make run` hands it to the app and the local gateway; development packages install it.
#   development-seed.sh [seed file]
set -euo pipefail
seed="${1:-$(cd "$(dirname "$0")/.." && pwd)/resources/kiv-envelope-signing-seed.hex}"
if [[ ! -s "$seed" ]]; then
  (umask 077 && openssl rand -hex 32 >"$seed")
  echo "made a development envelope-signing seed in $seed" >&2
fi
