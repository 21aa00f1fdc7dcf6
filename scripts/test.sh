#!/usr/bin/env bash
# Every test: host (ctest, which includes the real-window tests under Xvfb), then the page's own suite.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=1
if [[ -f web/package.json ]]; then
  (cd web && npm run --silent check && npm run --silent test && npm run --silent e2e) || status=1
fi
exit $status
