#!/usr/bin/env bash
# Every test: host (ctest, which includes the real-window tests under Xvfb), a short run of each
# fuzz target, then the page's own suite.
# `make test` has just built the page, so its end-to-end run uses web/dist as it is (`npm run e2e`
# would build it again and make the next build embed and link it again).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
status=0
# The real-window suites share one machine with everything else ctest runs beside them; a suite
# that timed out there is run once more on its own, with fewer neighbours. A test that fails
# twice fails the run.
if ! (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300); then
  echo "Running the failed tests once more, two at a time:"
  (cd "$build" && ctest --rerun-failed --output-on-failure -j 2 --timeout 400) || status=1
fi
# Each libFuzzer target for a few seconds over its seed corpus (clang, ASan + UBSan).
bash scripts/fuzz.sh smoke || status=1
if [[ -f web/package.json ]]; then
  (cd web && npm run --silent check && npm run --silent test && node e2e/run.mjs) || status=1
fi
exit $status
