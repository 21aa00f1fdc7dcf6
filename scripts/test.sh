#!/usr/bin/env bash
# Every test: host (ctest, which includes the real-window tests under Xvfb), a short run of each
# fuzz target, and the page's own suite. The three are independent (their own build trees, their
# own ports and scratch folders), so they run side by side; each one's output goes to its own
# log, a line says when each ends, then the times, then the logs whole, one after another (the
# host's last, so ctest's summary closes the run).
# `make test` has just built the page, so its end-to-end run uses web/dist as it is (`npm run e2e`
# would build it again and make the next build embed and link it again).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

host_suite() {
  # The real-window suites share one machine with everything else running beside them; a suite
  # that timed out there is run once more, with fewer neighbours. A test that fails twice fails
  # the run.
  if ! (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300); then
    echo "Running the failed tests once more, two at a time:"
    (cd "$build" && ctest --rerun-failed --output-on-failure -j 2 --timeout 400)
  fi
}

# Each libFuzzer target for a few seconds over its seed corpus (clang, ASan + UBSan). Its build
# and runs yield to the host's tests, whose real-window suites wait on the screen.
fuzz_suite() { nice -n 10 bash scripts/fuzz.sh smoke; }

page_suite() {
  [[ -f web/package.json ]] || return 0
  cd web && nice -n 5 npm run --silent check && nice -n 5 npm run --silent test && node e2e/run.mjs
}

suites=(fuzz page host)
declare -A titles=([host]="host tests (ctest)" [fuzz]="fuzz smoke" [page]="page suites (check, Vitest, Chromium)")
declare -A pids
start=$SECONDS
for s in "${suites[@]}"; do
  (
    t0=$SECONDS
    rc=0
    "${s}_suite" >"$logs/$s.log" 2>&1 || rc=$?
    echo "$((SECONDS - t0))" >"$logs/$s.seconds"
    echo "$rc" >"$logs/$s.rc"
    verdict=$([[ $rc == 0 ]] && echo passed || echo FAILED)
    echo "test.sh: ${titles[$s]} $verdict in $((SECONDS - t0)) s"
  ) &
  pids[$s]=$!
done
for s in "${suites[@]}"; do wait "${pids[$s]}" || true; done

summary="test.sh: all suites in $((SECONDS - start)) s, side by side ("
for s in "${suites[@]}"; do summary+="${titles[$s]} $(cat "$logs/$s.seconds") s; "; done
echo "${summary%; })"
status=0
for s in "${suites[@]}"; do
  echo
  echo "======== ${titles[$s]}: $(cat "$logs/$s.seconds") s ========"
  cat "$logs/$s.log"
  [[ "$(cat "$logs/$s.rc")" == 0 ]] || status=1
done
exit $status
