#!/usr/bin/env bash
# The rights window through the accessibility bus: the real kesto-host on a
# private Xvfb server with a D-Bus session bus and an AT-SPI bus of its own;
# rights_a11y_walk.py opens the window from the host's menu, finds every
# control of its four tabs by name and grants group NOM an entry through
# them; kesto-admin can --tree and history then show it, with the
# administrator's name. Everything started here is stopped again, also when
# a step fails.
#
# usage: run_rights_a11y.sh KESTO_HOST KESTO_ADMIN ARTIFACTS   (exit 77: tools missing)
set -euo pipefail

host_exe=$1
admin_exe=$2
artifacts=$3
here=$(cd "$(dirname "$0")" && pwd)
bus_launcher=/usr/libexec/at-spi-bus-launcher

source "$here/x_helpers.sh"
require_tools xvfb-run Xvfb xauth dbus-daemon "$bus_launcher"
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed (scripts/deps installs it)"
  exit 77
fi

if [[ -z "${KESTO_A11Y_IN_XVFB:-}" ]]; then
  mkdir -p "$artifacts"
  export KESTO_A11Y_IN_XVFB=1
  exec_in_xvfb "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_rights_a11y_XXXXXX")
host_pid= launcher_pid= bus_pid= window_pid=
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
  [[ -f "$work/window.pid" ]] && window_pid=$(cat "$work/window.pid")
  [[ -n "$window_pid" ]] && stop "$window_pid"
  [[ -n "$host_pid" ]] && stop "$host_pid"
  [[ -n "$launcher_pid" ]] && stop "$launcher_pid"
  [[ -n "$bus_pid" ]] && stop "$bus_pid"
  rm -rf "$work" 2>/dev/null || { sleep 0.2; rm -rf "$work"; }
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f "$artifacts/rights-a11y-host.log" ]] && { echo "--- host output:"; cat "$artifacts/rights-a11y-host.log"; } >&2
  exit 1
}

private_session "$work"
unset AT_SPI_BUS_ADDRESS QT_ACCESSIBILITY
export LANGUAGE=es QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --nopidfile \
  --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=1 --print-pid=1 | tr '\n' ' '; echo)
export DBUS_SESSION_BUS_ADDRESS
[[ -n "$bus_pid" ]] || fail "the session bus did not start"
"$bus_launcher" --launch-immediately >"$artifacts/rights-a11y-bus.log" 2>&1 &
launcher_pid=$!

password='Derechos-Clave-8'
store=$XDG_DATA_HOME/kesto/rights.db
admin() { "$admin_exe" --store "$store" "$@"; }
mkdir -p "$(dirname "$store")" && chmod 700 "$(dirname "$store")"
admin init >/dev/null
printf '%s\n' "$password" | admin user add admin --group ADM --company 01 --password-stdin >/dev/null
printf '%s\n' 'Clave-De-Ana-5' | admin user add ana --group NOM --company 01 --password-stdin >/dev/null
admin grant --group ADM --app KESTO Kesto:TreeApp >/dev/null
admin grant --group NOM --app KESTO Kesto:TreeApp >/dev/null
admin spr --app KESTO Kesto:TreeApp 1 >/dev/null

"$host_exe" --password-fd 3 >"$artifacts/rights-a11y-host.log" 2>&1 \
  3< <(printf '%s\n' "$password") &
host_pid=$!

/usr/bin/python3 "$here/rights_a11y_walk.py" "$work/window.pid" "$password" 2>&1 |
  tee "$artifacts/rights-a11y-walk.txt"
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the accessibility walk failed"

tree=$(admin can ana --app KESTO --tree)
grep -q '^Sistema de MultiImportacion$' <<<"$tree" || fail "can --tree does not show the entry: $tree"
history=$(admin history --user admin)
grep -qE '  admin +regla añadida +el grupo NOM: TILVEX:TREEAPP \(KESTO\)' <<<"$history" ||
  fail "the history does not name the administrator's change: $history"
echo "PASS"
