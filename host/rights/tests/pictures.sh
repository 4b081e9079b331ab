#!/usr/bin/env bash
# The rights window's four tabs drawn on Qt's offscreen platform, over a
# store of a small office made with kesto-admin (and two support requests
# written into the file as a workstation writes them), into OUT as
# rights-users.png, rights-groups.png, rights-support.png and
# rights-history.png. KESTO_SHOT_DIR=$PWD/docs puts them into docs/.
#
# usage: pictures.sh KESTO_ADMIN KESTO_RIGHTS_WINDOW OUT
set -euo pipefail
admin_exe=$1 window_exe=$2 out=${KESTO_SHOT_DIR:-$3}
work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_rights_pictures_XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$out" && chmod 700 "$XDG_RUNTIME_DIR"
export LANGUAGE=es QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96
store=$work/rights.db
admin() { "$admin_exe" --store "$store" "$@" >/dev/null; }
admin init
for u in "admin ADM 01" "ana NOM 01" "bea NOM 02" "carlos CLK 01"; do
  set -- $u
  printf 'Clave-De-%s-77\n' "$1" | admin user add "$1" --group "$2" --company "$3" --password-stdin
done
admin grant --group NOM --app KESTO Kesto:TreeApp
admin grant --group NOM --app KESTO Brok:BrwPSAD
admin grant --group CLK --app KESTO Kesto:TreeApp
admin spr --app KESTO Kesto:TreeApp 1
# Two support requests, as a workstation writes them into the file.
/usr/bin/python3 "$(dirname "$0")/support_requests.py" "$store"
admin support close 1
"$window_exe" --store "$store" --group NOM --pictures "$work" 2>"$work/window.log" ||
  { cat "$work/window.log" >&2; exit 1; }
i=1
for name in users groups support history; do
  file "$work/rights-window-$i.png" | grep -q 'PNG image' || { echo "FAIL: no picture $i" >&2; exit 1; }
  mv "$work/rights-window-$i.png" "$out/rights-$name.png"
  i=$((i + 1))
done
echo "the rights window's tabs are drawn in $out"
