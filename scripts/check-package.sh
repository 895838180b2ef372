#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package and proves it the way a user meets it: installs it
# with apt-get, runs both programs from the installed files, finds the manual
# pages, lets lintian judge it, purges it and checks that nothing is left.
# Needs root: it installs and removes packages on this machine.
#
# Usage: scripts/check-package.sh [--fresh-root] [PACKAGE.deb]
#   --fresh-root  only on a throwaway machine (fresh-machine-test): first
#                 removes the packages that the build installed, so that the
#                 package's own dependencies must bring everything it needs.
#   PACKAGE.deb   check this package instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh_root=0
deb=
for arg in "$@"; do
  case "$arg" in
    --fresh-root) fresh_root=1 ;;
    *.deb) deb=$(realpath "$arg") ;;
    *) echo "usage: $0 [--fresh-root] [PACKAGE.deb]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "check-package: needs root (apt-get)" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

if [ -z "$deb" ]; then
  step "Building the package"
  deb=$(./scripts/package.sh | tee /dev/stderr | tail -n 1)
fi
[ -f "$deb" ] || fail "no package at '$deb'"
version=$(dpkg-deb -f "$deb" Version)
echo "$deb: $(dpkg-deb -f "$deb" Package) $version $(dpkg-deb -f "$deb" Architecture)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

step "lintian"
lintian_out=$(lintian --display-level '>=pedantic' "$deb" 2>&1) || true
printf '%s\n' "$lintian_out"
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then fail "lintian reports errors"; fi
echo "lintian: no error ($(printf '%s\n' "$lintian_out" | grep -c '^W: ' || true) warnings)"

# The tools the checks below use, beside the package; ALSA's PulseAudio plugin
# carries the sound of the PortAudio output to the private server.
check_tools=(man-db pulseaudio pulseaudio-utils libasound2-plugins)
apt_get() { apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }
if [ "$fresh_root" -eq 1 ]; then
  step "Removing the build's packages (throwaway machine)"
  mapfile -t build_packages < <(sed -n '/^packages=(/,/^)/{/^packages=(/d;/^)/d;p}' scripts/install-deps.sh |
    tr ' ' '\n' | grep -v '^$')
  remove=()
  for p in "${build_packages[@]}"; do
    [[ " ${check_tools[*]} " == *" $p "* ]] && continue
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed && remove+=("$p")
  done
  apt_get purge --auto-remove "${remove[@]}" >/dev/null
  apt_get install --no-install-recommends "${check_tools[@]}" >/dev/null
  echo "removed: ${remove[*]}"
fi

# What a package may leave behind lives in these folders; caches, logs and
# apt's lists change with any apt run and are not the package's.
snapshot() {
  find /etc /opt /srv /usr /var \
    \( -path /var/cache -o -path /var/log -o -path /var/tmp -o -path /var/lib/apt \
    -o -path /var/backups -o -path /var/lib/dpkg/triggers \) -prune -o -print 2>/dev/null |
    grep -v -E '^/var/lib/dpkg/[^/]*-old$' | LC_ALL=C sort
}

step "Dependencies from the package's own fields"
deps="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
apt_get satisfy "$deps${recommends:+, $recommends}" >"$work/satisfy.log" 2>&1 ||
  { cat "$work/satisfy.log"; fail "apt-get satisfy failed"; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$work/satisfy.log" || true
snapshot >"$work/before"

step "apt-get install ./$(basename "$deb")"
(cd "$(dirname "$deb")" && apt_get install "./$(basename "$deb")") | tee "$work/install.log"
grep -q '^0 upgraded, 1 newly installed' "$work/install.log" ||
  fail "installing the package brought more than the package: its fields did not name everything"
dpkg-query -W -f='${db:Status-Status}\n' lfgen | grep -qx installed || fail "lfgen is not installed"

step "lfgen-render --help"
render_help=$(lfgen-render --help) || fail "lfgen-render --help failed"
printf '%s\n' "$render_help" | head -n 1
[[ "$render_help" == "Usage: lfgen-render"* ]] || fail "lfgen-render --help printed no usage"
tmp=$work
lfgen-render --kind sweep --sweep-start 20 --sweep-end 20000 --seconds 1 --level -6 -o "$tmp/sweep.wav"
[ "$(stat -c %s "$tmp/sweep.wav")" -eq $((44 + 48000 * 4)) ] || fail "lfgen-render wrote a WAV of the wrong size"

step "lfgen --version without a display"
lfgen_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM lfgen --version | head -n 1)
echo "$lfgen_version"
[ "$lfgen_version" = "lfgen $version" ] || fail "lfgen --version says '$lfgen_version', the package $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM lfgen --help | grep -q '^Usage: lfgen \[t\]' ||
  fail "lfgen --help printed no usage"

step "Manual pages"
for page in lfgen lfgen-render; do
  path=$(man -w "$page") || fail "man finds no page $page"
  echo "$page: $path"
  MANWIDTH=80 man -P cat "$page" 2>/dev/null | grep -q "$page" || fail "man $page shows nothing"
done

step "lfgen starts, plays into a private sound server and ends"
# A private PulseAudio server with a null sink, never the user's own.
mkdir -p "$tmp/runtime" "$tmp/config/pulse" "$tmp/state" "$tmp/home"
chmod 700 "$tmp/runtime"
printf 'exit-idle-time = -1\n' >"$tmp/config/pulse/daemon.conf"
printf 'autospawn = no\n' >"$tmp/client.conf"
export PULSE_SERVER="unix:$tmp/runtime/native" PULSE_CLIENTCONFIG="$tmp/client.conf"
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime PULSE_RUNTIME_PATH=$tmp/runtime \
  PULSE_STATE_PATH=$tmp/state pulseaudio -n --daemonize=no --use-pid-file=no --system=no \
  --exit-idle-time=-1 --log-target=file:"$tmp/pulse.log" \
  -L"module-null-sink sink_name=lfgen_check rate=48000 channels=2" \
  -L"module-native-protocol-unix auth-anonymous=1 socket=$tmp/runtime/native" 2>"$tmp/pulse.err" &
pulse=$!
cleanup() {
  [ -n "${lfgen_pid:-}" ] && kill -KILL "$lfgen_pid" 2>/dev/null
  kill "$pulse" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 150); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the private sound server did not start: $(cat "$tmp/pulse.err")"
pactl set-default-sink lfgen_check

HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=offscreen lfgen 2>"$tmp/lfgen.err" &
lfgen_pid=$!
playing=0
for _ in $(seq 300); do
  kill -0 "$lfgen_pid" 2>/dev/null || break
  if pactl list sink-inputs 2>/dev/null | grep -q 'application.process.binary = "lfgen"'; then
    playing=1
    break
  fi
  sleep 0.1
done
kill -0 "$lfgen_pid" 2>/dev/null || fail "lfgen ended by itself: $(cat "$tmp/lfgen.err")"
[ "$playing" -eq 1 ] || fail "lfgen plays no stream into the sound server within 30 s"
pactl list sink-inputs | grep -E 'application.name|media.name|application.process.binary' | sed 's/^\s*/  /'
# The program ends on SIGTERM as any desktop program does when the session ends.
kill -TERM "$lfgen_pid"
status=0
wait "$lfgen_pid" || status=$?
lfgen_pid=
[ "$status" -eq 143 ] || fail "lfgen ended with status $status on SIGTERM"
echo "lfgen started, played and ended on SIGTERM"

step "apt-get purge lfgen"
files=$(dpkg -L lfgen)
apt_get purge lfgen >/dev/null
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after"; then
  fail "the machine differs after the purge (- before the install, + after the purge)"
fi
for f in $files; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is still there after the purge"
done
echo "purge left nothing behind ($(printf '%s\n' "$files" | wc -l) paths checked)"

printf '\ncheck-package: PASS (%s)\n' "$(basename "$deb")"
