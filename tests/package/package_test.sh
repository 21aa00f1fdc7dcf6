#!/usr/bin/env bash
# `make package` output (built by build_packages.sh into <packages dir>): runs the ecosystem's
# validators (lintian, desktop-file-validate, appstreamcli) and fails on any error or warning;
# installs the package into a throwaway root with dpkg and checks the installed files (the
# envelope-signing seed where the program looks for it, the manual page, the metainfo, the
# copyright file of the bundled code), the hardening of the program, its --help and --version
# without a display, and the tarball's tree.
#   package_test.sh <packages dir> <source dir>
set -euo pipefail
packages="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli dpkg-deb readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

deb="$(ls "$packages"/*.deb)"
tgz="$(ls "$packages"/*.tar.gz)"
version="$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"

info="$(dpkg-deb --info "$deb")"
for field in "Package: quorvel" "Architecture: amd64" "Version: $version" "Depends: " "Homepage: "; do
  grep -q "$field" <<<"$info" || { echo "$info"; fail "control data lacks '$field'"; }
done
# The Chinese interface needs a font with its glyphs on the installing machine.
grep -q "Depends: .*fonts-noto-cjk" <<<"$info" || { echo "$info"; fail "Depends lacks a CJK font"; }

# The versions the package states agree: the build, the changelog, the metainfo's last release.
[[ "$(sed -n '1s/^quorvel (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")" == "$version" ]] ||
  fail "debian/changelog does not start with version $version"
grep -q "<release version=\"$version\"" "$source_dir/resources/linux/app.quorvel.desktop.metainfo.xml" ||
  fail "the metainfo lists no release $version"

# Lintian: no error and no warning (overrides only in the package, each with its reason).
echo "== lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1 | tee "$work/lintian.log" ||
  fail "lintian reports the problems above"
grep -q '^[EW]:' "$work/lintian.log" && fail "lintian reports errors or warnings"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$root" --status quorvel | grep -q "Status: install ok installed"
desktop=usr/share/applications/app.quorvel.desktop.desktop
metainfo=usr/share/metainfo/app.quorvel.desktop.metainfo.xml
for f in usr/bin/quorvel usr/lib/quorvel/kiv-envelope-signing-seed.hex "$desktop" "$metainfo" \
         usr/share/icons/hicolor/128x128/apps/app.quorvel.desktop.png \
         usr/share/icons/hicolor/scalable/apps/app.quorvel.desktop.svg \
         usr/share/man/man1/quorvel.1.gz usr/share/doc/quorvel/copyright usr/share/doc/quorvel/changelog.gz; do
  [[ -e "$root/$f" ]] || fail "missing after install: $f"
done
[[ "$(tr -d '[:space:]' <"$root/usr/lib/quorvel/kiv-envelope-signing-seed.hex")" =~ ^[0-9a-fA-F]{64}$ ]] ||
  fail "the installed seed does not hold 64 hexadecimal digits"
# --version and --help answer and exit 0 without a window: with no display to open one on, and
# with a session bus address that leads nowhere, a window or a bus lookup would fail or hang.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME="$work/home" timeout 20)
[[ "$("${headless[@]}" "$root/usr/bin/quorvel" --version)" == "Quorvel $version" ]] || fail "--version does not say Quorvel $version"
usage="$("${headless[@]}" "$root/usr/bin/quorvel" --help 2>"$work/help.err")" || fail "--help exits with $?: $(cat "$work/help.err")"
grep -q '^Usage: quorvel' <<<"$usage" || fail "--help prints no usage"
[[ ! -s "$work/help.err" ]] || fail "--help wrote to standard error: $(cat "$work/help.err")"
[[ ! -e "$work/home" ]] || fail "--help created files in the home folder"
grep -q '^Exec=quorvel$' "$root/$desktop"

echo "== desktop-file-validate"
desktop-file-validate "$root/$desktop" 2>&1 | tee "$work/desktop.log"
[[ ! -s "$work/desktop.log" ]] || fail "desktop-file-validate reports the problems above"
echo "(no output: valid)"

echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic "$root/$metainfo" 2>&1 | tee "$work/appstream.log" ||
  fail "appstreamcli validate fails"

# Hardening: the relocation table read-only from the start, fortified buffer functions.
# (each listing is read whole first: `grep -q` ending a pipe early would fail it under pipefail)
dynamic="$(readelf -d "$root/usr/bin/quorvel")"
segments="$(readelf -lW "$root/usr/bin/quorvel")"
symbols="$(readelf --dyn-syms -W "$root/usr/bin/quorvel")"
grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "the program is not linked with -z now"
grep -q 'GNU_RELRO' <<<"$segments" || fail "the program has no RELRO segment"
grep -q '__[a-z_]*_chk@' <<<"$symbols" || fail "the program uses no fortified functions"

# The copyright file names every npm package the page bundles, with a licence each.
copyright="$root/usr/share/doc/quorvel/copyright"
node -e '
  const lock = require(process.argv[1]);
  const text = require("fs").readFileSync(process.argv[2], "utf8");
  const missing = Object.entries(lock.packages)
    .filter(([p, m]) => p && !m.dev && !m.devOptional && !m.optional)
    .filter(([p]) => !text.includes(`Files: web/${p}/*\n`));
  if (missing.length) { console.error("not in the copyright file:", missing.map(([p]) => p).join(", ")); process.exit(1); }
' "$source_dir/web/package-lock.json" "$copyright" || fail "the copyright file misses bundled npm packages"
grep -q '^Files: usr/include/nlohmann/\*' "$copyright" || fail "the copyright file misses the bundled C++ code"

# The tarball: one top folder holding the same tree (the form the in-app updater replaces),
# with the seed in lib/quorvel/ where the program looks for it.
# (awk reads the whole listing: with `head` tar could die of SIGPIPE and fail the pipeline)
top="$(tar -tzf "$tgz" | awk -F/ 'NR == 1 { print $1 }')"
[[ "$top" == quorvel-*-linux-x86_64 ]] || fail "unexpected top folder $top"
tar -xzf "$tgz" -C "$work"
[[ -x "$work/$top/bin/quorvel" && -f "$work/$top/share/applications/app.quorvel.desktop.desktop" ]] ||
  fail "the tarball lacks the program or its desktop entry"
[[ -f "$work/$top/lib/quorvel/kiv-envelope-signing-seed.hex" ]] || fail "the tarball lacks lib/quorvel/kiv-envelope-signing-seed.hex"
echo "package test: passed"
