#!/usr/bin/env bash
# The manual pages as made for the package: each is valid UTF-8 with its
# accents (no "?" or Latin-1-read-as-UTF-8 in place of a letter), its NAME
# line is in the page's language and is what whatis shows, and it names
# nothing the package does not install (scripts/ is the source tree's).
#
# usage: check_man_pages.sh MAN_DIR   (the build's packaging/man)
set -euo pipefail
dir=$1
command -v lexgrog >/dev/null || { echo "SKIP: lexgrog (man-db) is not installed"; exit 77; }

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# page | heading of its NAME section | words its text must hold, with their accents
cases=(
  "kesto-host|NOMBRE|KESTO Personal y nómina|contraseña|almacén|árbol|Órdenes de usuario|DESCRIPCIÓN|/etc/kesto/kesto.conf"
  "kesto-admin|NOMBRE|administra los usuarios|contraseña|almacén|Órdenes|DESCRIPCIÓN|/etc/kesto/kesto.conf"
  "kesto-scenario|NAME|replay a scripted session|transcript"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  page=$dir/${fields[0]}.1.gz
  heading=${fields[1]}
  if [[ ! -f "$page" ]]; then
    fail "$page was not made"
    continue
  fi
  text=$(gzip -dc "$page")
  iconv -f UTF-8 -t UTF-8 <<<"$text" >/dev/null 2>&1 || fail "${fields[0]}: not valid UTF-8"
  if grep -nE '[[:alpha:]]\?+[[:alpha:]]|Ã|Â' <<<"$text"; then
    fail "${fields[0]}: the lines above lost their accents"
  fi
  for word in "${fields[@]:2}"; do
    grep -qF -- "$word" <<<"$text" || fail "${fields[0]}: no \"$word\""
  done
  name=$(sed -n "/^\\.SH $heading\$/{n;p;q}" <<<"$text")
  [[ "$name" == "${fields[0]} \\- ${fields[2]}"* ]] ||
    fail "${fields[0]}: the NAME section ($heading) holds \"$name\""
  whatis=$(lexgrog "$page")
  [[ "$whatis" == *"\"${fields[0]} - ${fields[2]}"* ]] || fail "${fields[0]}: whatis reads $whatis"
  if grep -nF 'scripts/' <<<"$text"; then
    fail "${fields[0]}: names the source tree's scripts (above), which are not installed"
  fi
done
exit $failed
