#!/usr/bin/env bash
# `make build` does only what is due: set-up when a package list or lock file changed,
# the page when one of its sources changed, CMake configuration when the build folder has
# none (or one of another checkout, or of another build type); `cmake --build` every time,
# which decides the rest. Runs the real Makefile and scripts in a scratch copy of the
# project with npm and cmake replaced by stand-ins that record their calls.
#   incremental_build_test.sh <source-dir>
set -euo pipefail
source_dir="$(cd "$1" && pwd -P)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
log="$scratch/calls.log"
failures=0

mkdir -p "$tree/scripts" "$tree/web/src/chat" "$tree/web/public" "$scratch/bin"
cp "$source_dir/Makefile" "$tree/"
cp "$source_dir/scripts/setup.sh" "$source_dir/scripts/configure.sh" "$tree/scripts/"
echo "# nothing to install from apt here" >"$tree/scripts/apt-packages.txt"
echo '{"name":"page"}' >"$tree/web/package.json"
echo '{"lockfileVersion":3}' >"$tree/web/package-lock.json"
echo '<!doctype html>' >"$tree/web/index.html"
echo 'export default {};' >"$tree/web/vite.config.ts"
echo 'export const a = 1;' >"$tree/web/src/main.tsx"
echo 'export const b = 2;' >"$tree/web/src/chat/ChatView.tsx"
echo 'icon' >"$tree/web/public/favicon.svg"

# npm: installs make node_modules, a build makes dist/index.html.
cat >"$scratch/bin/npm" <<'STUB'
#!/usr/bin/env bash
echo "npm $*" >>"$CALLS_LOG"
case "$1" in
  ci | install) mkdir -p node_modules ;;
  run) [[ "$2" == build ]] && mkdir -p dist && date +%s%N >dist/index.html ;;
esac
STUB
# cmake: a configuration writes the cache entries that configure.sh reads.
cat >"$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS_LOG"
build="" type=""
while (($#)); do
  case "$1" in
    -B) build="$2"; shift ;;
    -DCMAKE_BUILD_TYPE=*) type="${1#*=}" ;;
  esac
  shift
done
if [[ -n "$build" ]]; then
  mkdir -p "$build"
  printf 'CMAKE_BUILD_TYPE:STRING=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$type" "$(pwd -P)" >"$build/CMakeCache.txt"
fi
STUB
chmod +x "$scratch/bin/npm" "$scratch/bin/cmake"
unset CMAKE_GENERATOR
export PATH="$scratch/bin:$PATH" CALLS_LOG="$log"

# Every file of the tree one minute old, so that a touch is newer than anything built.
age_tree() { find "$tree" -exec touch -h -d '-1 minute' {} +; }

# build <case> <expected calls, one per line> [make arguments...]
build() {
  local name="$1" expected="$2"
  shift 2
  : >"$log"
  if ! make -s -C "$tree" build JOBS=2 "$@" >"$scratch/make.out" 2>&1; then
    echo "FAIL: $name: make build failed"; cat "$scratch/make.out"; failures=$((failures + 1)); return
  fi
  if [[ "$(cat "$log")" != "$expected" ]]; then
    echo "FAIL: $name"; echo "  expected:"; sed 's/^/    /' <<<"$expected"; echo "  got:"; sed 's/^/    /' "$log"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# A new build folder gets Ninja where it is installed.
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja "
configure="cmake ${generator}-S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo"
compile='cmake --build build -j 2'

build "first build: set-up, page, configuration, build" \
  "npm ci --no-audit --no-fund
npm run build
$configure
$compile"

build "nothing touched: only CMake's own check" "$compile"

age_tree; touch "$tree/web/src/chat/ChatView.tsx"
build "a page source touched: the page is rebuilt" "npm run build
$compile"

age_tree; touch "$tree/web/public/favicon.svg"
build "a public file touched: the page is rebuilt" "npm run build
$compile"

age_tree; touch "$tree/web/package-lock.json"
build "the lock file touched: packages installed again, page rebuilt" "npm ci --no-audit --no-fund
npm run build
$compile"

rm -rf "$tree/web/node_modules"
build "packages removed: installed again, page left alone" "npm ci --no-audit --no-fund
$compile"

rm -rf "$tree/web/dist"
build "the built page removed: rebuilt" "npm run build
$compile"

age_tree; touch "$tree/scripts/configure.sh"
build "a host-side script touched: the page is left alone" "$compile"

sed -i 's|^CMAKE_HOME_DIRECTORY:INTERNAL=.*|CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere/quorvel|' "$tree/build/CMakeCache.txt"
echo 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' >>"$tree/build/CMakeCache.txt"
build "a cache of another checkout: configured afresh with its generator" "cmake --fresh -G Unix Makefiles -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
$compile"

build "another build type: configured again" "cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug
cmake --build build -j 2" BUILD_TYPE=Debug

build "back to the default build type: configured again" "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
$compile"
build "and once more: nothing to do" "$compile"

((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
