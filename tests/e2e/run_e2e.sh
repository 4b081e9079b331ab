#!/usr/bin/env bash
# End-to-end: the real kesto-host on a private Xvfb server with openbox,
# driven by xdotool as a user would. A first run without a display makes the
# rights store (the administrator's password from an owner-only file); then
# the administrator signs in (the password on a descriptor), opens the tree
# from the host, clicks an entry, opens every branch, searches for "tipos",
# presses Alt+F12 and answers the question (Cancel, then Yes: the
# access-definition dialog opens and is closed), launches the entry found (the
# tree hides), shows the tree again from the host, runs the administration
# program from it, and closes everything. Every wait polls for what the user
# would see; none is a fixed delay. Screenshots go to ARTIFACTS; at the end
# the transcript of the calls into the suite's stand-ins and the
# administration program's log are checked, and the password must appear in
# no file and in no command line or thread name of the host.
#
# usage: run_e2e.sh KESTO_HOST ARTIFACTS        (exit 77: X tools missing)
set -euo pipefail

host_exe=$1
artifacts=$2

source "$(dirname "$0")/x_helpers.sh"
require_tools xvfb-run Xvfb xauth xdotool openbox import xprop xwininfo

# Re-run inside a fresh X server of our own.
if [[ -z "${KESTO_E2E_IN_XVFB:-}" ]]; then
  mkdir -p "$artifacts"
  rm -f "$artifacts"/*.png "$artifacts"/*.txt "$artifacts"/*.log
  export KESTO_E2E_IN_XVFB=1
  exec_in_xvfb "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_e2e_XXXXXX")
host_pid=
wm_pid=
cleanup() {
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A session of its own: settings, state and the window manager's files.
private_session "$work"
export QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_ACCESSIBILITY=0

password='e2e-Demo-Clave'
journal=$artifacts/journal.txt
step=0

fail() {
  echo "FAIL: $*" >&2
  shot "failure"
  [[ -f "$artifacts/host.log" ]] && { echo "--- host output:"; cat "$artifacts/host.log"; } >&2
  [[ -s "$artifacts/openbox.log" ]] && { echo "--- openbox output:"; cat "$artifacts/openbox.log"; } >&2
  exit 1
}

# The whole screen, numbered in order, into the artifacts.
shot() {
  step=$((step + 1))
  import -window root "$(printf '%s/%02d-%s.png' "$artifacts" "$step" "$1")" 2>/dev/null || true
}

#--- the window manager -------------------------------------------------------
start_window_manager "$artifacts/openbox.log"

#--- the first run: no rights store yet ----------------------------------------
store=$XDG_DATA_HOME/kesto/rights.db
admin_pw=$work/admin.pw
(umask 077 && printf '%s\n' "$password" >"$admin_pw")
"$host_exe" --offscreen --admin-password-file "$admin_pw" \
  --screenshot "$artifacts/first-run.png" >"$artifacts/first-run.log" 2>&1 ||
  { cat "$artifacts/first-run.log" >&2; fail "the first run did not make the rights store"; }
rm -f "$admin_pw"
grep -qF "creado el almacén de derechos $store" "$artifacts/first-run.log" ||
  fail "the first run did not say it made the store: $(cat "$artifacts/first-run.log")"
[[ $(stat -c %a "$store") == 600 ]] || fail "the store has mode $(stat -c %a "$store")"

#--- the host -----------------------------------------------------------------
"$host_exe" --password-fd 3 --journal "$journal" >"$artifacts/host.log" 2>&1 \
  3< <(printf '%s\n' "$password") &
host_pid=$!

host_win=$(wait_window '^KESTO Personal y nómina - admin$' 30)
activate "$host_win"
shot host

# The host's buttons: 150 x 34 pixels each, 12 pixels below the menu bar
# (about 20 high) and from the left, 6 apart; "Abrir árbol" first.
button_y=$((20 + 12 + 17))
click_at "$host_win" $((12 + 75)) "$button_y"
tree_win=$(wait_window '^Multimportacion$' 30)
activate "$tree_win"
settle "$tree_win"
shot tree-first-opening
shot_window tree-first-opening "$tree_win"

#--- an entry, the whole tree, then the search ---------------------------------
# The first row of the tree list ?LIST1 (at 4, 61 dialog units): "Administracion".
before=$(pixels "$tree_win")
click_at "$tree_win" $(($(du_x 4) + 40)) $(($(du_y 61) + 8))
settle "$tree_win" "$before"
shot entry-clicked
# "Expandir Todo" (?BUTTON7 at 92, 30, 62 x 14) opens every branch, so that
# the row the search finds can be seen.
before=$(pixels "$tree_win")
click_at "$tree_win" $(du_x $((92 + 31))) $(du_y $((30 + 7)))
settle "$tree_win" "$before"
# The search field ?LOC:FIND (7, 16, 15 x 10) holds the caption of the
# selected entry; replace it with the text to look for.
click_at "$tree_win" $(du_x $((7 + 7))) $(du_y $((16 + 5)))
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "tipos"
settle "$tree_win"
before=$(pixels "$tree_win")
xdotool key Return
settle "$tree_win" "$before"
no_window '^Search results$' || fail "the search did not find 'tipos'"
shot tree-search-hit
shot_window tree-search-hit "$tree_win"

#--- Alt+F12: the question, answered Cancel (Return: Cancel is the default) ---
xdotool key alt+F12
box=$(wait_window '^KESTO VERSION ' 20)
settle "$box"
framed_geometry "$box"
BX=$X BY=$Y BW=$W BH=$H
framed_geometry "$tree_win"
# The tree window and the box over it, as one picture.
x0=$((X < BX ? X : BX)) y0=$((Y < BY ? Y : BY))
x1=$((X + W > BX + BW ? X + W : BX + BW)) y1=$((Y + H > BY + BH ? Y + H : BY + BH))
shot question
shot_area tree-question "$x0" "$y0" $((x1 - x0)) $((y1 - y0))
activate "$box"
xdotool key Return
wait_gone '^KESTO VERSION '

#--- Alt+F12 again, answered Yes (Tab to it, then Return) ----------------------
activate "$tree_win"
xdotool key alt+F12
box=$(wait_window '^KESTO VERSION ' 20)
activate "$box"
xdotool key Tab Return
wait_gone '^KESTO VERSION '
# The administrator may define access: the dialog lists the tree's controls.
dialog=$(wait_window '^Seguridad de Kesto:TreeApp$' 20)
settle "$dialog"
# A group the store does not know, typed into the group field (8, 18, 56 x 12)
# and Enter: the question, answered No (Esc), leaves one line saying so.
activate "$dialog"
click_at "$dialog" $(du_x $((8 + 28))) $(du_y $((18 + 6)))
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "XYZ9"
xdotool key Return
box=$(wait_window '^KESTO Personal y nómina$' 20)
activate "$box"
xdotool key Escape
wait_gone '^KESTO Personal y nómina$'
settle "$dialog"
shot access-dialog
shot_window access-dialog "$dialog"
# The password is in no command line or thread name of the host meanwhile.
for f in /proc/"$host_pid"/cmdline /proc/"$host_pid"/task/*/comm /proc/"$host_pid"/task/*/cmdline; do
  if grep -qF -- "$password" "$f" 2>/dev/null; then fail "the password is in $f"; fi
done
# Closed without saving.
activate "$dialog"
xdotool key alt+F4
wait_gone '^Seguridad de Kesto:TreeApp$'

#--- Alt+F11: the support request's window, a comment, then Esc ----------------
activate "$tree_win"
xdotool key alt+F11
support=$(wait_window '^Solicitud de soporte$' 20)
activate "$support"
settle "$support"
xdotool type --delay 40 "No encuentro el registro"
settle "$support"
shot support-window
shot_window support-window "$support"
xdotool key Escape
wait_gone '^Solicitud de soporte$'

#--- Enter on the row found: its procedure opens and the tree hides -----------
activate "$tree_win"
xdotool key Return
standin=$(wait_window '^Tipos de MultiImportacion$' 20)
until_true 20 no_window '^Multimportacion$' || fail "the tree window did not hide"
shot procedure-started

#--- the host shows the tree again ("Mostrar árbol", the second button) -------
activate "$host_win"
click_at "$host_win" $((12 + 150 + 6 + 75)) "$button_y"
tree_win=$(wait_window '^Multimportacion$' 20)
shot tree-shown-again

#--- a double click on "Administracion" runs Tovak.exe from the suite's PATH ---
activate "$tree_win"
click_at "$tree_win" $(($(du_x 4) + 40)) $(($(du_y 61) + 8)) 2
admin=$(wait_window '^Administración$' 20)
settle "$admin"
shot administration
activate "$admin"
xdotool key alt+F4
wait_gone '^Administración$'

#--- the end: close the procedure's window, then the host ----------------------
activate "$standin"
xdotool key alt+F4
wait_gone '^Tipos de MultiImportacion$'
activate "$host_win"
xdotool key ctrl+q
host_ended() { ! kill -0 "$host_pid" 2>/dev/null; }
until_true 30 host_ended || fail "kesto-host did not end"
wait "$host_pid" && rc=0 || rc=$?
host_pid=
[[ $rc -eq 0 ]] || fail "kesto-host ended with $rc"

#--- what the stand-ins recorded ------------------------------------------------
[[ -s "$journal" ]] || fail "no transcript in $journal"
expect() { grep -qF -- "$1" "$journal" || fail "the transcript lacks: $1"; }
count() { grep -cF -- "$1" "$journal" || true; }

for m in KD71 HAROBEL VORAN GUA71 FAMUR KWEL PAWIT DUNEK; do
  expect "call $m:INIT errors=host settings=host"
  expect "call $m:KILL"
done
expect 'call GUA71:O_VERIFI "Kesto:TreeApp" "KESTO       " "admin" -> 1'
for c in '?Button1' '?Button7' '?Button8' '?Button4' '?loc:find'; do
  expect "call GUA71:LEERSCC \"ADM \" \"$c\" \"Kesto:TreeApp\" \"KESTO       \""
done
# Cancel asks nothing; Yes checks the dialog's right once and runs it once.
[[ $(count 'call GUA71:O_VERIFI "GUA045"') -eq 1 ]] || fail "O_VERIFI GUA045 not asked exactly once"
[[ $(count 'call GUA71:GUA045') -eq 1 ]] || fail "GUA045 not run exactly once"
expect 'call GUA71:GUA045 ctl=["?Button1","?Button7","?Button8","?Button4","?loc:find"] cmp=[]'
expect 'lifecycle KESTO destroy ModuleTranslator'
# The order of shutdown: the module's dependencies, in the order of their INIT.
kills=$(grep -o 'call [A-Z0-9]*:KILL' "$journal" | sed 's/call //; s/:KILL//' | tr '\n' ' ')
[[ "$kills" == "KD71 HAROBEL VORAN GUA71 FAMUR KWEL PAWIT DUNEK " ]] || fail "KILL order: $kills"

# The administration program logged its start, with the session's names.
tovak_log=$XDG_STATE_HOME/kesto/tovak.log
grep -qP '\tusuario=admin\tpaso= \tgrupo=ADM\tcompania=01$' "$tovak_log" ||
  fail "Tovak.exe did not log its start: $(cat "$tovak_log" 2>/dev/null)"
cp "$tovak_log" "$artifacts/tovak.log"

# The password shows up nowhere.
for f in "$journal" "$artifacts/host.log" "$artifacts/first-run.log" \
         "$XDG_CONFIG_HOME/kesto/kesto-host.ini" "$tovak_log" "$store" "$store-wal"; do
  if [[ -f "$f" ]] && grep -qF -- "$password" "$f"; then fail "the password is in $f"; fi
done
grep -qF '[Kesto:TreeApp]' "$XDG_CONFIG_HOME/kesto/kesto-host.ini" ||
  fail "the tree window's placement was not saved in the host's settings"

echo "PASS: screenshots and transcript in $artifacts"
