#!/usr/bin/env bash
# `make package` output: builds the Debian package and the tarball from this build tree into a
# temporary folder, checks the package's control data, installs it into a throwaway root with
# dpkg, and checks the installed files and the tarball's tree.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"
tgz="$(ls "$work"/out/*.tar.gz)"

info="$(dpkg-deb --info "$deb")"
for field in "Package: quorvel" "Architecture: amd64" "Version: " "Depends: "; do
  grep -q "$field" <<<"$info" || { echo "control data lacks '$field'"; echo "$info"; exit 1; }
done
# The Chinese interface needs a font with its glyphs on the installing machine.
grep -q "Depends: .*fonts-noto-cjk" <<<"$info" || { echo "Depends lacks a CJK font"; echo "$info"; exit 1; }

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$root" --status quorvel | grep -q "Status: install ok installed"
for f in usr/bin/quorvel usr/share/applications/app.quorvel.desktop.desktop \
         usr/share/icons/hicolor/128x128/apps/app.quorvel.desktop.png \
         usr/share/icons/hicolor/scalable/apps/app.quorvel.desktop.svg; do
  [[ -e "$root/$f" ]] || { echo "missing after install: $f"; exit 1; }
done
[[ "$("$root/usr/bin/quorvel" --version)" == "Quorvel "* ]]
grep -q '^Exec=quorvel$' "$root/usr/share/applications/app.quorvel.desktop.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/app.quorvel.desktop.desktop"
fi

# The tarball: one top folder holding the same tree, the form the in-app updater replaces.
# (awk reads the whole listing: with `head` tar could die of SIGPIPE and fail the pipeline)
top="$(tar -tzf "$tgz" | awk -F/ 'NR == 1 { print $1 }')"
[[ "$top" == quorvel-*-linux-x86_64 ]] || { echo "unexpected top folder $top"; exit 1; }
tar -xzf "$tgz" -C "$work"
[[ -x "$work/$top/bin/quorvel" && -f "$work/$top/share/applications/app.quorvel.desktop.desktop" ]]
echo "package test: 1 passed, 0 failed"
