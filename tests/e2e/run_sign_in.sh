#!/usr/bin/env bash
# End-to-end: signing in through the host's window, on a private Xvfb server
# with openbox, driven by xdotool. Without a terminal and without a store the
# host sets the administrator up in its window (a password that breaks the
# rule is refused there); the administrator launches a procedure from the
# tree, the tree hides, and comes back by itself when the procedure's window
# is closed; quitting with a procedure and the administration program open
# asks first (No keeps the host, Yes ends everything, the program included).
# The next start shows the sign-in window with the last user filled in: the
# password and Enter open the tree (--open-tree). A user without the tree
# window's right sees the Spanish refusal within a second. Screenshots go to
# ARTIFACTS.
#
# usage: run_sign_in.sh KESTO_HOST KESTO_ADMIN ARTIFACTS     (exit 77: X tools missing)
set -euo pipefail

host_exe=$1
admin_exe=$2
artifacts=$3

source "$(dirname "$0")/x_helpers.sh"
require_tools xvfb-run Xvfb xauth xdotool openbox import xprop xwininfo setsid

if [[ -z "${KESTO_E2E_IN_XVFB:-}" ]]; then
  mkdir -p "$artifacts"
  rm -f "$artifacts"/sign-in-*
  export KESTO_E2E_IN_XVFB=1
  exec_in_xvfb "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_sign_in_XXXXXX")
host_pid=
wm_pid=
tovak_pid=
cleanup() {
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null || true
  [[ -n "$tovak_pid" ]] && kill "$tovak_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

private_session "$work"
# A locale that names no language (Spanish for the host), in UTF-8 for the X tools.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
export QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_ACCESSIBILITY=0

password='Inicio-Clave-9'
log=$artifacts/sign-in-host.log
step=0

fail() {
  echo "FAIL: $*" >&2
  shot "failure"
  [[ -f "$log" ]] && { echo "--- host output:"; cat "$log"; } >&2
  [[ -s "$artifacts/sign-in-openbox.log" ]] && { echo "--- openbox output:"; cat "$artifacts/sign-in-openbox.log"; } >&2
  exit 1
}

shot() {
  step=$((step + 1))
  import -window root "$(printf '%s/sign-in-%02d-%s.png' "$artifacts" "$step" "$1")" 2>/dev/null || true
}

host_ended() { ! kill -0 "$host_pid" 2>/dev/null; }
now_ms() { date +%s%3N; }

# Starts the host as the desktop does: no terminal (its own session), no
# password descriptor.
start_host() {
  setsid "$host_exe" "$@" </dev/null >>"$log" 2>&1 &
  host_pid=$!
}

end_host() { # expected exit code
  until_true 30 host_ended || fail "kesto-host did not end"
  local rc=0
  wait "$host_pid" || rc=$?
  host_pid=
  [[ $rc -eq $1 ]] || fail "kesto-host ended with $rc, not $1"
}

start_window_manager "$artifacts/sign-in-openbox.log"
: >"$log"

#--- the first run: the administrator's set-up in the window ------------------
store=$XDG_DATA_HOME/kesto/rights.db
start_host --open-tree
setup=$(wait_window '^KESTO - Configuración del administrador$' 30)
activate "$setup"
settle "$setup"
# A five-character password: refused in the window, nothing made.
xdotool type --delay 30 "corta"
xdotool key Tab
xdotool type --delay 30 "corta"
before=$(pixels "$setup")
xdotool key Return
settle "$setup" "$before"
shot setup-refused
shot_window sign-in-setup-refused "$setup"
[[ ! -e $store ]] || fail "a refused password made the store"
# The password twice: the store is made and the administrator signed in.
xdotool type --delay 30 "$password"
xdotool key Tab
xdotool type --delay 30 "$password"
xdotool key Return
host_win=$(wait_window '^KESTO Personal y nómina - admin$' 30)
tree_win=$(wait_window '^Multimportacion$' 30)
[[ $(stat -c %a "$store") == 600 ]] || fail "the store has mode $(stat -c %a "$store")"
grep -qF "creado el almacén de derechos $store" "$log" || fail "the first run did not say it made the store"

#--- a launched procedure hides the tree; closing it brings the tree back -----
activate "$tree_win"
settle "$tree_win"
# "Expandir Todo" (?BUTTON7 at 92, 30, 62 x 14), then the search for "tipos"
# in ?LOC:FIND (7, 16, 15 x 10) and Enter twice: found, then launched.
click_at "$tree_win" $(du_x $((92 + 31))) $(du_y $((30 + 7)))
settle "$tree_win"
click_at "$tree_win" $(du_x $((7 + 7))) $(du_y $((16 + 5)))
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "tipos"
before=$(pixels "$tree_win")
xdotool key Return
settle "$tree_win" "$before"
xdotool key Return
standin=$(wait_window '^Tipos de MultiImportacion$' 20)
until_true 20 no_window '^Multimportacion$' || fail "the tree window did not hide"
# The procedure's window aside, so that the picture shows the host's whole.
xdotool windowminimize --sync "$standin"
settle "$host_win"
shot procedure-running
shot_window sign-in-host-running "$host_win"
activate "$standin"
xdotool key alt+F4
wait_gone '^Tipos de MultiImportacion$'
tree_win=$(wait_window '^Multimportacion$' 20)
shot tree-back

#--- Ayuda → Acerca de: the version, the store, the user, group and company ---
activate "$host_win"
xdotool key --clearmodifiers alt+u
xdotool key a
about=$(wait_window '^Acerca de KESTO$' 20)
settle "$about"
shot about
shot_window host-about "$about"
activate "$about"
xdotool key Return
wait_gone '^Acerca de KESTO$'

#--- quitting with a procedure and the administration program open ------------
activate "$tree_win"
xdotool key Return
standin=$(wait_window '^Tipos de MultiImportacion$' 20)
until_true 20 no_window '^Multimportacion$' || fail "the tree window did not hide"
# Tovak.exe, from the host's own menu of the tree: show the tree again, then
# a double click on "Administracion" (the first row).
activate "$host_win"
xdotool key --clearmodifiers alt+p
xdotool key m
tree_win=$(wait_window '^Multimportacion$' 20)
activate "$tree_win"
before=$(pixels "$tree_win")
xdotool key ctrl+Home
click_at "$tree_win" $(($(du_x 4) + 40)) $(($(du_y 61) + 8)) 2
tovak=$(wait_window '^Administración$' 20)
tovak_pid=$(pgrep -P "$host_pid" -x Tovak.exe || true)
[[ -n "$tovak_pid" ]] || fail "Tovak.exe is not the host's child"
activate "$host_win"
xdotool key ctrl+q
box=$(wait_window '^Salir de KESTO$' 20)
settle "$box"
shot quit-question
shot_window sign-in-quit-question "$box"
# No (the default): nothing closes.
activate "$box"
xdotool key Return
wait_gone '^Salir de KESTO$'
kill -0 "$host_pid" 2>/dev/null || fail "No ended the host"
has_window '^Tipos de MultiImportacion$' || fail "No closed the procedure"
# Yes ("Sí", its mnemonic): everything closes and the host ends.
activate "$host_win"
xdotool key ctrl+q
box=$(wait_window '^Salir de KESTO$' 20)
activate "$box"
xdotool key s
end_host 0
tovak_gone() { ! kill -0 "$tovak_pid" 2>/dev/null; }
until_true 10 tovak_gone || fail "Tovak.exe outlived the host"
tovak_pid=
no_window '^Tipos de MultiImportacion$' || fail "the procedure's window outlived the host"

#--- the next start: the sign-in window, the last user filled in --------------
started=$(now_ms)
start_host --open-tree
sign_in=$(wait_window '^KESTO - Iniciar sesión$' 30)
echo "start to the sign-in window on the screen: $(($(now_ms) - started)) ms"
activate "$sign_in"
settle "$sign_in"
shot sign-in
shot_window sign-in-window "$sign_in"
# A wrong password first: the same window says so and asks again.
xdotool type --delay 30 "no-es-esta"
before=$(pixels "$sign_in")
xdotool key Return
settle "$sign_in" "$before"
shot_window sign-in-wrong "$sign_in"
xdotool type --delay 30 "$password"
entered=$(now_ms)
xdotool key Return
tree_win=$(wait_window '^Multimportacion$' 30)
echo "Enter to the tree window on the screen: $(($(now_ms) - entered)) ms"
host_win=$(wait_window '^KESTO Personal y nómina - admin$' 30)
no_window '^KESTO - Iniciar sesión$' || fail "the sign-in window stayed"
settle "$tree_win"
shot signed-in

# A second start on this display brings this host to the front and ends.
"$host_exe" </dev/null >>"$log" 2>&1 || fail "a second start did not end with 0"
grep -qF "KESTO ya está abierto para este usuario en esta pantalla" "$log" ||
  fail "the second start did not say the host is open"
[[ $(xdotool search --onlyvisible --name '^KESTO Personal y nómina - ' | wc -l) -eq 1 ]] ||
  fail "two main windows"

# Archivo → Cerrar sesión: the windows close, the sign-in window comes back,
# and the password starts a new session.
activate "$host_win"
xdotool key --clearmodifiers alt+a
xdotool key c
sign_in=$(wait_window '^KESTO - Iniciar sesión$' 20)
no_window '^KESTO Personal y nómina - admin$' || fail "the main window stayed after signing out"
no_window '^Multimportacion$' || fail "the tree window stayed after signing out"
kill -0 "$host_pid" 2>/dev/null || fail "signing out ended the host"
activate "$sign_in"
settle "$sign_in"
xdotool type --delay 30 "$password"
xdotool key Return
host_win=$(wait_window '^KESTO Personal y nómina - admin$' 30)
activate "$host_win"
xdotool key ctrl+q
end_host 0

#--- a user without the tree window: the refusal within a second -------------
printf '%s\n' "$password" | "$admin_exe" user add eva --group VEN --company 02 --password-stdin \
  >/dev/null || fail "kesto-admin could not add eva"
start_host --open-tree
sign_in=$(wait_window '^KESTO - Iniciar sesión$' 30)
activate "$sign_in"
settle "$sign_in"
# The name field (the last user, admin) is replaced by eva.
xdotool key shift+Tab
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "eva"
xdotool key Tab
xdotool type --delay 30 "$password"
refusal='No tiene permiso para abrir el árbol de procedimientos.'
entered=$(now_ms)
xdotool key Return
refused() { grep -qF "$refusal" "$log"; }
until_true 5 refused || fail "no refusal for eva"
took=$(($(now_ms) - entered))
((took <= 1000)) || fail "the refusal came after $took ms"
host_win=$(wait_window '^KESTO Personal y nómina - eva$' 10)
# One message box says it; Enter dismisses it.
box=$(wait_window '^KESTO Personal y nómina$' 10)
settle "$box"
shot refusal-box
activate "$box"
xdotool key Return
wait_gone '^KESTO Personal y nómina$'
settle "$host_win"
no_window '^Multimportacion$' || fail "a refused tree window was shown"
shot refused
shot_window sign-in-host-refusal "$host_win"
[[ $(grep -cF "$refusal" "$log") -eq 1 ]] || fail "the refusal was not said exactly once"
activate "$host_win"
xdotool key ctrl+q
end_host 0

#--- failures are told in a message box, dismissed with Enter -----------------
# Three wrong passwords: the box, then exit 1.
start_host
sign_in=$(wait_window '^KESTO - Iniciar sesión$' 30)
activate "$sign_in"
settle "$sign_in"
for wrong in uno-mal dos-mal tres-mal; do
  before=$(pixels "$sign_in")
  xdotool type --delay 30 "$wrong"
  xdotool key Return
  # The window takes the next try once it has answered this one (the
  # second and third wait out the earlier failures).
  [[ $wrong == tres-mal ]] || { settle "$sign_in" "$before"; wait_blinking "$sign_in"; }
done
box=$(wait_window '^KESTO Personal y nómina$' 20)
settle "$box"
shot three-wrong-box
activate "$box"
xdotool key Return
end_host 1
grep -qF 'tres contraseñas incorrectas para el usuario "eva"' "$log" ||
  fail "standard error did not say three wrong passwords"

# A damaged store: the box before the program ends, then exit 3.
damaged=$work/damaged.db
head -c 4096 /dev/urandom >"$damaged"
chmod 600 "$damaged"
KESTO_RIGHTS_DB=$damaged start_host
box=$(wait_window '^KESTO Personal y nómina$' 30)
settle "$box"
shot damaged-box
shot_window failure-damaged-store "$box"
host_ended && fail "the host ended before the box was dismissed"
activate "$box"
xdotool key Return
end_host 3
grep -qF "$damaged" "$log" || fail "standard error did not name the damaged store"
# The last user is the one who signed in.
grep -q '^UltimoUsuario *= *eva' "$XDG_CONFIG_HOME/kesto/kesto-host.ini" ||
  fail "the last user was not kept"
echo "PASS: sign-in window, set-up, refusal in $took ms, tree back, quit question, failure boxes"
