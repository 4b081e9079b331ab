#!/usr/bin/env bash
# The Spanish catalogue is complete: every text that xgettext finds in the
# sources (tr() and N_()) has a translation in it that is neither missing
# nor fuzzy.
#
# To bring it up to date after changing texts:
#   xgettext (the options below) -o /tmp/kesto-admin.pot tools/kesto_admin/*.cpp
#   msgmerge --update tools/kesto_admin/po/es.po /tmp/kesto-admin.pot
# then translate what is new.
#
# usage: check_catalogue.sh XGETTEXT MSGCMP CATALOGUE.po SOURCE...
set -euo pipefail
xgettext=$1 msgcmp=$2 catalogue=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_po_XXXXXX")
trap 'rm -rf "$work"' EXIT
"$xgettext" --language=C++ --from-code=UTF-8 --keyword=tr:1 --keyword=N_ --no-location \
  --package-name=kesto-admin -o "$work/kesto-admin.pot" "$@"
if ! "$msgcmp" "$catalogue" "$work/kesto-admin.pot"; then
  echo "FAIL: $catalogue is not complete: update it with msgmerge and translate" >&2
  exit 1
fi
echo "$catalogue: every text of the sources has its translation"
