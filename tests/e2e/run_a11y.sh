#!/usr/bin/env bash
# Accessibility, end to end: the real kesto-host on a private Xvfb server,
# with a D-Bus session bus and an accessibility bus (AT-SPI) of its own; a
# script (a11y_walk.py) walks the tree window's accessible objects as a
# screen reader does and works the window through them. Everything started
# here is stopped again, also when a step fails.
#
# usage: run_a11y.sh KESTO_HOST ARTIFACTS        (exit 77: tools missing)
set -euo pipefail

host_exe=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
bus_launcher=/usr/libexec/at-spi-bus-launcher

source "$here/x_helpers.sh"
require_tools xvfb-run Xvfb xauth xdotool dbus-daemon "$bus_launcher"
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed (scripts/deps installs it)"
  exit 77
fi

# Re-run inside a fresh X server of our own.
if [[ -z "${KESTO_A11Y_IN_XVFB:-}" ]]; then
  mkdir -p "$artifacts"
  export KESTO_A11Y_IN_XVFB=1
  exec_in_xvfb "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_a11y_XXXXXX")
host_pid= launcher_pid= bus_pid=
# Stops a process of ours and waits until it is gone.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
  [[ -n "$host_pid" ]] && stop "$host_pid"
  [[ -n "$launcher_pid" ]] && stop "$launcher_pid"
  [[ -n "$bus_pid" ]] && stop "$bus_pid"
  rm -rf "$work" 2>/dev/null || { sleep 0.2; rm -rf "$work"; }
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -f "$artifacts/a11y-host.log" ]] && { echo "--- host output:"; cat "$artifacts/a11y-host.log"; } >&2
  exit 1
}

private_session "$work"
unset AT_SPI_BUS_ADDRESS
# Spanish, as the suite's users; Qt talks to the accessibility bus always.
export LANGUAGE=es QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_ACCESSIBILITY

# The session bus, on a socket in our own folder; the accessibility bus that
# the launcher starts on it (its registry is started by the bus on demand).
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --nopidfile \
  --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=1 --print-pid=1 | tr '\n' ' '; echo)
export DBUS_SESSION_BUS_ADDRESS
[[ -n "$bus_pid" ]] || fail "the session bus did not start"
"$bus_launcher" --launch-immediately >"$artifacts/a11y-bus.log" 2>&1 &
launcher_pid=$!

# The rights store, made by a first run without a display.
password='a11y-Demo-Clave'
(umask 077 && printf '%s\n' "$password" >"$work/admin.pw")
"$host_exe" --offscreen --admin-password-file "$work/admin.pw" \
  --screenshot "$work/first-run.png" >"$artifacts/a11y-first-run.log" 2>&1 ||
  fail "the first run did not make the rights store: $(cat "$artifacts/a11y-first-run.log")"

"$host_exe" --open-tree --password-fd 3 >"$artifacts/a11y-host.log" 2>&1 \
  3< <(printf '%s\n' "$password") &
host_pid=$!

/usr/bin/python3 "$here/a11y_walk.py" 2>&1 | tee "$artifacts/a11y-walk.txt"
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the accessibility walk failed"

# The walk closed the host from its menu.
for _ in $(seq 300); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$host_pid" 2>/dev/null; then fail "kesto-host did not end"; fi
wait "$host_pid" && rc=0 || rc=$?
host_pid=
[[ $rc -eq 0 ]] || fail "kesto-host ended with $rc"
echo "PASS"
