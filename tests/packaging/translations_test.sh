#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The translations are complete: every message the sources mark with _() has a French
# translation, none is fuzzy, and msgfmt's format checks pass.
# Usage: translations_test.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?usage: translations_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -DXGETTEXT="$(command -v xgettext)" -DSOURCE_DIR="$source_dir" -DOUTPUT="$work/kelvanu.pot" \
  -DVERSION=0 -P "$source_dir/po/make_pot.cmake"
status=0
while read -r language; do
  case $language in '#'* | '') continue ;; esac
  msgmerge --quiet --no-fuzzy-matching -o "$work/$language.po" "$source_dir/po/$language.po" \
    "$work/kelvanu.pot"
  statistics=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1)
  echo "$language: $statistics"
  if [[ $statistics == *untranslated* || $statistics == *fuzzy* ]]; then
    echo "po/$language.po lacks translations; run msgmerge on it with po/kelvanu.pot" >&2
    msgattrib --only-fuzzy "$work/$language.po" >&2 || true
    msgattrib --untranslated "$work/$language.po" >&2 || true
    status=1
  fi
  # The committed file itself compiles cleanly.
  msgfmt --check -o /dev/null "$source_dir/po/$language.po"
done <"$source_dir/po/LINGUAS"
exit $status
