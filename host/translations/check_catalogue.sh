#!/usr/bin/env bash
# The Spanish catalogue is complete: lupdate run over the host's sources into
# a copy of it finds no text without a translation (new, "unfinished") and no
# translation whose text is gone ("vanished", "obsolete").
#
# usage: check_catalogue.sh LUPDATE CATALOGUE.ts SOURCE...
set -euo pipefail
lupdate=$1 catalogue=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/kesto_ts_XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$catalogue" "$work/check.ts"
"$lupdate" -silent -locations none -tr-function-alias translate+=translate_utf8 \
  -source-language en -target-language es "$@" -ts "$work/check.ts"
if grep -nE 'type="(unfinished|vanished|obsolete)"' "$work/check.ts"; then
  echo "FAIL: $catalogue is not complete: update it with lupdate (same options) and translate" >&2
  exit 1
fi
echo "$catalogue: every text of the sources has its translation"
