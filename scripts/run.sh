#!/usr/bin/env bash
# Starts the app; refuses with one clear line when there is no display to show it on.
set -euo pipefail
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start Quorvel from a desktop session" >&2
  exit 1
fi
exec "$1"
