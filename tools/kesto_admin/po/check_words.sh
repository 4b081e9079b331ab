#!/usr/bin/env bash
# No Spanish text of a catalogue names a character set or leaves a plural to
# the reader: none says "UTF-8", "ASCII", "Windows-1252" or "Latin-1", and
# none has "(s)" or "(es)" after a word ("ventana(s)", "valor(es)").
#
# usage: check_words.sh CATALOGUE.po|CATALOGUE.ts...
set -euo pipefail
forbidden='UTF-8|ASCII|Windows-1252|Latin-1|[[:alpha:]]\((s|es)\)'
status=0
for catalogue in "$@"; do
  case $catalogue in
  # A translation's lines: its msgstr line and the quoted lines after it;
  # the header (the translation of "") is not a text for users.
  *.po) texts=$(awk '/^msgstr / { on = !(prev == "msgid \"\"" && !seen); seen = 1 }
                     /^(msgid|#|$)/ { on = 0 } on; { prev = $0 }' "$catalogue") ;;
  *.ts) texts=$(grep '<translation' "$catalogue" || true) ;;
  *) echo "FAIL: $catalogue is neither a .po nor a .ts catalogue" >&2; exit 2 ;;
  esac
  if found=$(grep -E "$forbidden" <<<"$texts"); then
    echo "FAIL: $catalogue: a text for users names a character set or has (s):" >&2
    echo "$found" >&2
    status=1
  fi
done
[[ $status == 0 ]] && echo "no character set names and no (s) in: $*"
exit $status
