#!/usr/bin/env bash
# End-to-end: the rights window on a private Xvfb server with openbox,
# driven by xdotool with the keyboard only. The administrator signs in to
# the host, opens Administración > Administración de derechos, signs in again
# there, chooses group NOM in Grupos y permisos, ticks "Sistema de
# MultiImportacion" and saves; kesto-admin can then shows the entry in the
# tree of ana (group NOM) and kesto-admin history the change with the
# administrator's name. Screenshots go to ARTIFACTS.
#
# usage: run_rights_window.sh KESTO_HOST KESTO_ADMIN ARTIFACTS   (exit 77: X tools missing)
set -euo pipefail

host_exe=$1
admin_exe=$2
artifacts=$3

source "$(dirname "$0")/x_helpers.sh"
require_tools xvfb-run Xvfb xauth xdotool openbox import xprop xwininfo

if [[ -z "${KESTO_E2E_IN_XVFB:-}" ]]; then
  mkdir -p "$artifacts"
  rm -f "$artifacts"/rights-*
  export KESTO_E2E_IN_XVFB=1
  exec_in_xvfb "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_rights_XXXXXX")
host_pid= wm_pid=
cleanup() {
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null || true
  stop_rights_window
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
# The rights window is the host's child, started on its own: ended by its pid.
stop_rights_window() {
  local pid
  for pid in $(xdotool search --name '^Administración de derechos$' getwindowpid %@ 2>/dev/null | sort -u); do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

private_session "$work"
export LANGUAGE=es QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_ACCESSIBILITY=0
log=$artifacts/rights-host.log
step=0
fail() {
  echo "FAIL: $*" >&2
  shot failure
  [[ -f "$log" ]] && { echo "--- host output:"; cat "$log"; } >&2
  exit 1
}
shot() {
  step=$((step + 1))
  import -window root "$(printf '%s/rights-%02d-%s.png' "$artifacts" "$step" "$1")" 2>/dev/null || true
}
admin() { "$admin_exe" --store "$store" "$@"; }

#--- the store: the administrator, and ana of group NOM with the tree window --
password='Derechos-Clave-7'
store=$XDG_DATA_HOME/kesto/rights.db
mkdir -p "$(dirname "$store")" && chmod 700 "$(dirname "$store")"
admin init >/dev/null
printf '%s\n' "$password" | admin user add admin --group ADM --company 01 --password-stdin >/dev/null
printf '%s\n' 'Clave-De-Ana-5' | admin user add ana --group NOM --company 01 --password-stdin >/dev/null
admin grant --group ADM --app KESTO Kesto:TreeApp >/dev/null
admin grant --group NOM --app KESTO Kesto:TreeApp >/dev/null
admin spr --app KESTO Kesto:TreeApp 1 >/dev/null
admin can ana --app KESTO --tree | grep -q 'Sistema de MultiImportacion' &&
  fail "ana sees the entry before it was granted"

start_window_manager "$artifacts/rights-openbox.log"
"$host_exe" --password-fd 3 >"$log" 2>&1 3< <(printf '%s\n' "$password") &
host_pid=$!
host_win=$(wait_window '^KESTO Personal y nómina - admin$' 30)
activate "$host_win"
settle "$host_win"

#--- Administración > Administración de derechos, and the password again ------
before=$(pixels "$host_win")
xdotool key alt+d
settle "$host_win" "$before"
shot menu
xdotool key Return
ask=$(wait_window '^Contraseña para administrar los derechos$' 30)
activate "$ask"
settle "$ask"
xdotool type --delay 20 "$password"
xdotool key Return
win=$(wait_window '^Administración de derechos$' 30)
activate "$win"
settle "$win"
shot opened

#--- Grupos y permisos: group NOM, "Sistema de MultiImportacion" ticked, saved -
xdotool key alt+g
settle "$win"
xdotool key alt+r ctrl+a
xdotool type --delay 20 NOM
xdotool key Return
settle "$win"
# The menu's rows: the tree window, Administracion, its module, then the
# multi-import branch.
xdotool key alt+m Home Down Down Down
before=$(pixels "$win")
xdotool key space
settle "$win" "$before"
shot ticked
xdotool key alt+d
saved() { admin rules --app KESTO | grep -q 'TILVEX:TREEAPP'; }
until_true 20 saved || fail "the rule was not saved"
settle "$win"
shot saved
xdotool key Return # the box that says what was saved
settle "$win"

#--- what the store now says ----------------------------------------------------
tree=$(admin can ana --app KESTO --tree)
echo "$tree" >"$artifacts/rights-can-tree.txt"
grep -q '^Sistema de MultiImportacion$' <<<"$tree" || fail "can --tree does not show the entry: $tree"
history=$(admin history --procedure TILVEX:TREEAPP)
echo "$history" >"$artifacts/rights-history.txt"
grep -qE '  admin +regla añadida +el grupo NOM: TILVEX:TREEAPP \(KESTO\)' <<<"$history" ||
  fail "the history does not name the administrator's change: $history"

#--- Esc closes the window; the host ends ----------------------------------------
activate "$win"
xdotool key Escape
wait_gone '^Administración de derechos$' 20
kill "$host_pid"
wait "$host_pid" 2>/dev/null || true
host_pid=
echo "PASS: rights window saved NOM's grant; can --tree and history show it"
