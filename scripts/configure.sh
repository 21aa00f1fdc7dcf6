#!/usr/bin/env bash
# Configures the build folder when it needs it: when it has no CMake cache yet, when its
# cache belongs to another checkout (a copied or moved tree), or when the build type
# changed. Otherwise it leaves the folder alone: `cmake --build` re-runs CMake by itself
# when a CMakeLists.txt changed.
#   configure.sh <build-dir> <build-type>
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
type="$2"
cmake="${CMAKE:-cmake}"
cache="$build/CMakeCache.txt"

cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }

args=(-S . -B "$build" -DCMAKE_BUILD_TYPE="$type")
# A new build folder uses Ninja when it is there (its check of a built tree takes a fraction of a
# second, where Makefiles take several); an existing folder keeps its generator.
new_folder=(-S . -B "$build" -DCMAKE_BUILD_TYPE="$type")
if [[ -z "${CMAKE_GENERATOR:-}" ]] && command -v ninja >/dev/null 2>&1; then new_folder=(-G Ninja "${new_folder[@]}"); fi
if [[ -f "$cache" ]]; then
  home="$(cached CMAKE_HOME_DIRECTORY)"
  if [[ "$(realpath -m "$home")" != "$(pwd -P)" ]]; then
    echo "configure: $build was configured for $home; configuring it afresh for $PWD"
    args=(--fresh -G "$(cached CMAKE_GENERATOR)" "${args[@]}")
  elif [[ "$(cached CMAKE_BUILD_TYPE)" == "$type" ]]; then
    exit 0
  fi
else
  args=("${new_folder[@]}")
fi
exec "$cmake" "${args[@]}"
