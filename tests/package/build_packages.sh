#!/usr/bin/env bash
# Builds the Debian package and the tarball of this build tree, as `make package` does, into
# <out dir> (emptied first), for the tests that check and install them.
#   build_packages.sh <build dir> <out dir>
set -euo pipefail
build="$1"
out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
ls -l "$out"
