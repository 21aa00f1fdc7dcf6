#!/usr/bin/env bash
# libFuzzer targets of the host's readers, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build tree (build-fuzz).
#   fuzz.sh build                 configure and build every target
#   fuzz.sh run [seconds] [jobs]  build, then run each target for `seconds` (default 60),
#                                 `jobs` targets at a time (default: all processors), then the
#                                 page's property tests with PROPERTY_RUNS inputs each (default 5000)
#   fuzz.sh smoke                 build, then run each target for 3 seconds (make test)
# FUZZ_RUNS=n stops a target after n executions (if that comes before the time).
# JOBS=n builds with n compile jobs (default: all processors).
# Each run starts from the seed corpus in fuzz/corpus/<target>/ (never written to) and keeps
# what it finds in build-fuzz/corpus/<target>/. A crash or a broken property leaves the input
# as build-fuzz/fuzz/<target>-crash-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${QUORVEL_FUZZ_BUILD_DIR:-build-fuzz}"
mode="${1:-run}"

build() {
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WITH_WINDOW=OFF \
    -DQUORVEL_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$dir" --target fuzz_all -j "${JOBS:-$(nproc)}"
}

run_all() {
  local seconds=$1 jobs=$2
  local targets=()
  for t in "$dir"/fuzz/fuzz_*; do [[ -x "$t" ]] && targets+=("$(basename "$t")"); done
  ((${#targets[@]})) || { echo "fuzz: no targets built" >&2; return 1; }
  export FUZZ_BIN="$(realpath "$dir/fuzz")" FUZZ_CORPUS="$(realpath -m "$dir/corpus")" FUZZ_SEEDS="$PWD/fuzz/corpus"
  export FUZZ_SECONDS="$seconds" FUZZ_RUNS="${FUZZ_RUNS:--1}"
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c '
    name={}; short=${name#fuzz_}
    mkdir -p "$FUZZ_CORPUS/$short"
    seeds=(); [[ -d "$FUZZ_SEEDS/$short" ]] && seeds=("$FUZZ_SEEDS/$short")
    log="$FUZZ_BIN/$short.log"
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$FUZZ_BIN/$name" -max_total_time="$FUZZ_SECONDS" -runs="$FUZZ_RUNS" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$FUZZ_BIN/$short-" "$FUZZ_CORPUS/$short" "${seeds[@]}" >"$log" 2>&1; then
      runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | grep -o "[0-9]*$" || echo "?")
      secs=$(grep -o "Done [0-9]* runs in [0-9]* second" "$log" | grep -o "in [0-9]*" | grep -o "[0-9]*" || echo "?")
      echo "fuzz: $short ok ($runs executions in ${secs}s)"
    else
      echo "fuzz: $short FAILED, see $log" >&2
      tail -n 40 "$log" >&2
      exit 255
    fi'
}

# The page's readers of outside input under fast-check (web/src/**/*.property.test.ts): the
# everyday suite tries a few hundred inputs per property, this run many more.
run_page_properties() {
  [[ -f web/package.json ]] || return 0
  local runs="${PROPERTY_RUNS:-5000}"
  echo "fuzz: page properties, $runs inputs each"
  (cd web && QUORVEL_PROPERTY_RUNS="$runs" npx vitest run property.test)
}

case "$mode" in
  build) build ;;
  run) build; run_all "${2:-60}" "${3:-$(nproc)}"; run_page_properties ;;
  smoke) build; run_all 3 "$(nproc)" ;;
  *) echo "usage: $0 build|run [seconds] [jobs]|smoke" >&2; exit 2 ;;
esac
