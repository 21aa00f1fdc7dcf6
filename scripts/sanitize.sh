#!/usr/bin/env bash
# Host tests under AddressSanitizer and ThreadSanitizer, each in its own build tree.
# The real-window tests are left out: WebKit's own processes are not built with the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
run_with() {
  local sanitizer=$1 dir=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WITH_WINDOW=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizer -fno-omit-frame-pointer" \
    -DCMAKE_C_FLAGS="-fsanitize=$sanitizer -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizer"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -LE e2e --timeout 600)
}
run_with address build-asan
run_with thread build-tsan
