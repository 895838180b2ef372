#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch root and checks that exactly the shipped files
# land there (no test, benchmark or tool-only binary), that the programs'
# manual pages render without a warning, and that the metadata and the desktop
# entry name each other.
# Usage: check-install.sh BUILD_DIR EXPECTED_LIST
set -euo pipefail
build=$1
expected=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if ! diff -u <(grep -v '^#' "$expected" | LC_ALL=C sort) <(printf '%s\n' "$actual"); then
  echo "check-install: the installed files differ from $expected (- expected, + installed)" >&2
  exit 1
fi

# man's own formatter run as lintian runs it: any message is a fault.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  messages=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$messages" ]; then
    echo "check-install: $(basename "$page") renders with messages:" >&2
    printf '%s\n' "$messages" >&2
    exit 1
  fi
done

# The window's one message, in Cyrillic, survives the making of the page.
zcat "$root/usr/share/man/man1/lfgen.1.gz" | grep -q 'Ошибка аудиоустройства' || {
  echo "check-install: lfgen(1) lacks the message \"Ошибка аудиоустройства\"" >&2
  exit 1
}

# The help (the page's description) and the LAYOUTS section state one rule
# for the layout argument, the one the program keeps.
rule='The first argument that is not an option'
said=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -E UTF-8 -l "$root/usr/share/man/man1/lfgen.1.gz" 2>/dev/null |
  grep -c "$rule" || true)
[ "$said" -eq 2 ] || {
  echo "check-install: lfgen(1) states \"$rule\" $said times, not in its description and LAYOUTS" >&2
  exit 1
}

# The metadata's launchable is the installed desktop entry.
metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[ -f "$root/usr/share/applications/$launchable" ] || {
  echo "check-install: the launchable $launchable is not installed" >&2
  exit 1
}
[ "$launchable" = "$id.desktop" ] || {
  echo "check-install: the metadata id $id and the desktop entry $launchable differ" >&2
  exit 1
}
# X11 desktops link the windows to the entry by their class, which the
# program sets to its own name.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$launchable")
[ "$wmclass" = lfgen ] && [ -x "$root/usr/bin/$wmclass" ] || {
  echo "check-install: the desktop entry's StartupWMClass is \"$wmclass\", not the program lfgen" >&2
  exit 1
}
echo "check-install: $(printf '%s\n' "$actual" | wc -l) files as expected, manual pages clean"
