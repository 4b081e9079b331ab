#!/usr/bin/env bash
# The Debian package, tested as an administrator would use it: CPack makes it
# from this build folder (nothing is compiled again), dpkg-deb unpacks it into
# a scratch root, and the unpacked programs run from there in a mount
# namespace where the build and source folders are covered by empty ones, with
# no LD_LIBRARY_PATH and an environment of their own:
#   kesto-host      makes a first-run store from an owner-only password file
#                   and renders --offscreen --screenshot to a PNG with the tree
#   kesto-admin     adds a user and explains a right against that store, and
#                   loads the server backend for a server URI (and says so in
#                   one line when that library is missing)
#   kesto-scenario  runs an example script and prints its expected transcript,
#                   and starts the administration program Tovak.exe from
#                   libexec/kesto/ through the tree window's entry
# Every file operation of theirs is traced (strace): none may write outside the
# scratch root (which holds the test's own HOME and XDG folders), and none may
# reach the build or source folders.
#
# usage: run_package_test.sh CPACK BUILD_DIR SOURCE_DIR SCENARIO_STEM
#        (SCENARIO_STEM.scn is the script, SCENARIO_STEM.out its transcript;
#         exit 77: a tool is missing)
set -euo pipefail

cpack=$1
build_dir=$(cd "$2" && pwd -P)
source_dir=$(cd "$3" && pwd -P)
scenario=$4
here=$(cd "$(dirname "$0")" && pwd -P)

for tool in dpkg-deb dpkg-shlibdeps file ldd readelf strace python3 identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_package_XXXXXX")
work=$(cd "$work" && pwd -P)
trap '[[ -n "${KESTO_PKG_KEEP:-}" ]] || rm -rf "$work"' EXIT
case "$work/" in
  "$build_dir"/* | "$source_dir"/*) fail "the scratch folder $work lies in the build or source folder" ;;
esac

#--- the package, from this build -------------------------------------------------
"$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not make the package"; }
shopt -s nullglob
debs=("$work"/cpack/kesto_*_*.deb)
((${#debs[@]} == 1)) || fail "expected one kesto_<version>_<arch>.deb, found: ${debs[*]:-none}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "kesto_${version}_${arch}.deb" ]] || fail "package named $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libsqlite3-0 libsodium23 libpq5; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] ||
  fail "Recommends lacks Qt's catalogues (the standard buttons' Spanish labels)"

# What goes where.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.txt"
for f in /usr/bin/kesto-host /usr/bin/kesto-admin /usr/bin/kesto-scenario \
  /usr/lib/kesto/libkesto.so /usr/lib/kesto/libplatform.so /usr/lib/kesto/libplatform_qt.so \
  /usr/lib/kesto/librights_store.so /usr/lib/kesto/librights_store_pg.so \
  /usr/lib/kesto/libgua71_store.so /usr/lib/kesto/libkd71.so \
  /usr/libexec/kesto/Tovak.exe /usr/share/kesto/icons/FC.ico \
  /usr/share/applications/kesto-host.desktop /usr/share/icons/hicolor/scalable/apps/kesto.svg \
  /usr/share/man/man1/kesto-host.1.gz /usr/share/man/man1/kesto-admin.1.gz \
  /usr/share/man/man1/kesto-scenario.1.gz /usr/share/doc/kesto/copyright \
  /usr/share/doc/kesto/changelog.gz /usr/share/locale/es/LC_MESSAGES/kesto-admin.mo \
  /etc/kesto/kesto.conf /usr/share/doc/kesto/manual/index.html; do
  grep -qxF "$f" "$work/contents.txt" || fail "the package lacks $f"
done
# The workstation's settings: a conffile (dpkg keeps the administrator's
# version on upgrade), a template whose one setting is commented out.
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles | grep -qxF /etc/kesto/kesto.conf ||
  fail "/etc/kesto/kesto.conf is not a conffile of the package"
conf=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./etc/kesto/kesto.conf)
grep -qE '^# Almacen = postgresql://' <<<"$conf" || fail "kesto.conf names no commented store: $conf"
if grep -vE '^(#|$)' <<<"$conf"; then
  fail "kesto.conf sets the lines above: a fresh install must set nothing"
fi
# Nothing of ours in the system's library folder, nothing of the tests.
if grep -E '^/usr/lib/[^/]+\.so|_tests?$|_bench$|echo_args|recorder' "$work/contents.txt"; then
  fail "the package holds the files above, which do not belong in it"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
# Every executable and library of the tree: run paths relative to itself,
# never the build folder's, and every library it needs found from there or in
# the system's folders, with no LD_LIBRARY_PATH (ldd prints "not found"
# otherwise).
elves=0
while read -r elf; do
  case $(file -b --mime-type "$elf") in
    application/x-sharedlib | application/x-pie-executable | application/x-executable) ;;
    *) continue ;;
  esac
  elves=$((elves + 1))
  paths=$(LC_ALL=C readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  for p in ${paths//:/ }; do
    [[ "$p" == '$ORIGIN'* ]] || fail "$elf has the run path $p"
  done
  needed=$(env -i PATH=/usr/bin:/bin ldd "$elf" 2>&1) || fail "ldd $elf: $needed"
  if grep -F 'not found' <<<"$needed"; then
    fail "${elf#"$root"} needs the libraries above, which its run path does not reach"
  fi
done < <(find "$root" -type f)
((elves >= 10)) || fail "only $elves executables and libraries in the package"

# The manual: every page's links and pictures found in the unpacked tree.
python3 "$here/check_manual.py" "$root/usr/share/doc/kesto/manual" ||
  fail "the installed manual is incomplete (above)"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports an error"; }
fi

#--- the unpacked programs ----------------------------------------------------------
cp "$scenario.scn" "$work/scenario.scn"
cp "$scenario.out" "$work/scenario.expected"
(umask 077 && printf '%s\n' 'Paquete-Clave-7' >"$work/admin.pw")
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/tmp" "$work/run"
chmod 700 "$work/run"

launcher=()
hide=0
if unshare -rm true 2>/dev/null; then
  launcher=(unshare -rm)
  hide=1
else
  echo "NOTE: no mount namespace here: the build folder stays visible; the trace still" \
       "checks that nothing reaches it"
fi
KESTO_PKG_HIDE=$hide KESTO_PKG_BUILD=$build_dir KESTO_PKG_SOURCE=$source_dir \
  "${launcher[@]}" bash "$here/run_unpacked.sh" "$work" ||
  fail "the unpacked programs failed (above)"

python3 "$here/check_trace.py" --allow "$work" --forbid "$build_dir" --forbid "$source_dir" \
  "$work"/trace.* || fail "the unpacked programs touched files they must not (above)"
# The module, the administration tool's library and the server backend came
# from the unpacked tree.
for lib in libkesto.so librights_store.so librights_store_pg.so; do
  grep -qF "<$root/usr/lib/kesto/$lib>" "$work"/trace.* || fail "no program loaded $root/usr/lib/kesto/$lib"
done
echo "package $(basename "$deb"): unpacked programs ran from $root"
