#!/usr/bin/env bash
# Runs the programs unpacked in WORK/root, each under strace (WORK/trace.N.PID),
# for run_package_test.sh. With KESTO_PKG_HIDE=1 (inside a mount namespace of
# its own) it first covers the build and source folders with empty ones.
#
# usage: run_unpacked.sh WORK
set -euo pipefail
work=$1
root=$work/root
# bash runs from the source tree; once that is covered, every path it needs is
# already read or lies in WORK.
if [[ "${KESTO_PKG_HIDE:-0}" == 1 ]]; then
  for folder in "$KESTO_PKG_BUILD" "$KESTO_PKG_SOURCE"; do
    mount -t tmpfs -o size=1m,mode=0555 kesto-hidden "$folder"
  done
  [[ ! -e "$KESTO_PKG_BUILD/CMakeCache.txt" ]] || { echo "FAIL: the build folder is still visible"; exit 1; }
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd "$work"
# Only what the test gives: no LD_LIBRARY_PATH, no KESTO_* settings.
env_of_test=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp")
n=0
extra_env=()
# traced NAME ARGS...: runs the unpacked program NAME (with extra_env set
# too); stdout in WORK/NAME.N.out.
traced() {
  local name=$1
  shift
  n=$((n + 1))
  last_out=$work/$name.$n.out
  "${env_of_test[@]}" "${extra_env[@]}" strace -ff -qq -y -s 4096 -e status=successful -e trace=%file \
    -e signal=none -o "$work/trace.$n" "$root/usr/bin/$name" "$@" >"$last_out" \
    2>"$work/$name.$n.err"
}

#--- kesto-host: the first run, then a picture of the tree --------------------
store=$work/data/kesto/rights.db
traced kesto-host --offscreen --admin-password-file "$work/admin.pw" \
  --screenshot "$work/shot.png" --journal "$work/journal.txt" ||
  fail "kesto-host: $(cat "$work"/kesto-host.*.err)"
grep -qF "creado el almacén de derechos $store" "$last_out" || fail "kesto-host said: $(cat "$last_out")"
[[ $(stat -c %a "$store") == 600 ]] || fail "the store has mode $(stat -c %a "$store")"
read -r width height colours < <(identify -format '%w %h %k\n' "$work/shot.png")
((width > 400 && height > 300 && colours > 16)) ||
  fail "the screenshot is ${width}x${height} with $colours colours"
# The tree window was set up in that run: its entries were asked for.
for want in 'call GUA71:LEERSPR "Kesto:TreeApp" "KESTO       " -> "1"' \
  'call GUA71:O_VERIFI "BROK:BRWPSAD" "KESTO       " "admin" -> 1' 'call DUNEK:KILL'; do
  grep -qF "$want" "$work/journal.txt" || fail "the journal lacks: $want"
done

#--- kesto-admin: a user and a right --------------------------------------------
printf '%s\n' 'Ana-Clave-Paquete9' >"$work/ana.pw"
traced kesto-admin user add ana --group NOM --company 01 --password-stdin <"$work/ana.pw" ||
  fail "kesto-admin user add: $(cat "$work"/kesto-admin.$n.err)"
traced kesto-admin grant --group NOM --app KESTO Kesto:TreeApp ||
  fail "kesto-admin grant: $(cat "$work"/kesto-admin.$n.err)"
traced kesto-admin explain ana Kesto:TreeApp --app KESTO ||
  fail "kesto-admin explain: $(cat "$work"/kesto-admin.$n.err)"
# In Spanish (LANG=C.UTF-8 names no language): the catalogue is found in the
# unpacked tree.
grep -qF 'Permitido por la regla del grupo "NOM" para "Kesto:TreeApp" en la aplicación "KESTO"' \
  "$last_out" || fail "kesto-admin explain said: $(cat "$last_out")"

# A server store: the server backend is loaded from the unpacked tree (no
# server listens there), and a missing backend is one line that names it.
server='postgresql://kesto@/kesto?host=/nonexistent&connect_timeout=2'
traced kesto-admin --store "$server" user list && fail "kesto-admin reached $server"
grep -qF 'kesto-admin: No se puede conectar con el almacén de derechos postgresql://kesto@/kesto' \
  "$work/kesto-admin.$n.err" || fail "kesto-admin on a server said: $(cat "$work/kesto-admin.$n.err")"
backend=$root/usr/lib/kesto/librights_store_pg.so
mv "$backend" "$work/backend.so"
traced kesto-admin --store "$server" user list && fail "kesto-admin ran without its server backend"
err=$(cat "$work/kesto-admin.$n.err")
[[ $(wc -l <"$work/kesto-admin.$n.err") == 1 && "$err" == *"kesto-admin: No se pudo cargar el módulo de servidor $backend "* ]] ||
  fail "kesto-admin without its server backend said: $err"
mv "$work/backend.so" "$backend"

# The package's conffile with its one line uncommented names the store
# (KESTO_CONF points at the copy): the office's server, here one that is not
# there.
sed 's|^# *Almacen = .*|Almacen = postgresql://kesto@/kesto?host=/nonexistent\&connect_timeout=2|' \
  "$root/etc/kesto/kesto.conf" >"$work/kesto.conf"
extra_env=(KESTO_CONF="$work/kesto.conf")
traced kesto-admin user list && fail "kesto-admin reached the conffile's server"
grep -qF 'kesto-admin: No se puede conectar con el almacén de derechos postgresql://kesto@/kesto' \
  "$work/kesto-admin.$n.err" || fail "kesto-admin with the conffile said: $(cat "$work/kesto-admin.$n.err")"
extra_env=()

#--- kesto-scenario: an example and its transcript ------------------------------
traced kesto-scenario "$work/scenario.scn" ||
  fail "kesto-scenario: $(cat "$work"/kesto-scenario.$n.err)"
diff -u "$work/scenario.expected" "$last_out" || fail "the transcript differs (above)"

# The administration program, started through the tree window's entry from
# libexec/kesto/ (strace waits for it to end): with no display it records its
# start in the user's log and ends.
cat >"$work/admin.scn" <<'EOF'
set GUA:APLICACION "KESTO"
set GUA:USUARIO "ana"
set GUA:PASO "P"
set GLO:USUARIO "ana"
set GLO:PASSWORD "s3cret"
set GLO:GRUPO "G1"
set GLO:COMPANIA "01"
open
select LIST1 1
accept LIST1
EOF
traced kesto-scenario --start-programs "$work/admin.scn" ||
  fail "kesto-scenario --start-programs: $(cat "$work"/kesto-scenario.$n.err)"
grep -qF 'run "Tovak.exe" "ana,******,P,G1,01"' "$last_out" ||
  fail "the tree window did not run Tovak.exe: $(cat "$last_out")"
log=$work/state/kesto/tovak.log
grep -qF "$(printf 'usuario=ana\tpaso=P\tgrupo=G1\tcompania=01')" "$log" 2>/dev/null ||
  fail "Tovak.exe did not record its start (${log}: $(cat "$log" 2>&1)): $(cat "$work"/kesto-scenario.$n.err)"
# Started from the unpacked libexec/kesto/, with our library from lib/kesto/.
tovak=$(grep -lE "^execve\(\"$root/usr/(bin/\.\./)?libexec/kesto/Tovak.exe\"" "$work"/trace.$n.*) ||
  fail "Tovak.exe was not started from $root/usr/libexec/kesto"
grep -qF "<$root/usr/lib/kesto/libplatform.so>" "$tovak" ||
  fail "Tovak.exe did not load $root/usr/lib/kesto/libplatform.so"
