#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher entry and the software-centre metadata: both validate, the entry puts
# Kelvanu under Utility and Accessibility with an English and a French comment, and the
# metadata speaks of this entry and this version.
#
#   desktop_files_test.sh DESKTOP_FILE METAINFO_FILE VERSION
source "$(dirname "${BASH_SOURCE[0]}")/installed_program.sh"
desktop=$1
metainfo=$2
version=$3

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"

expect_value() {
  local actual
  actual=$(desktop_value "$desktop" "$1")
  [ "$actual" = "$2" ] || fail "$1 is \"$actual\", not \"$2\""
}
expect_value Type Application
expect_value Name Kelvanu
expect_value Exec kelvanu
expect_value Icon org.kelvanu.Kelvanu
expect_value Terminal false
expect_value StartupWMClass Kelvanu
categories=$(desktop_value "$desktop" Categories)
for category in Utility Accessibility; do
  grep -qE "(^|;)$category;" <<<"$categories" || fail "Categories lacks $category: $categories"
done
for key in Comment 'Comment[fr]'; do
  [ -n "$(desktop_value "$desktop" "$key")" ] || fail "the entry has no $key"
done
[ "$(desktop_value "$desktop" Comment)" != "$(desktop_value "$desktop" 'Comment[fr]')" ] \
  || fail "the French comment is the English one"

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -qF "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || fail "the metadata does not launch $(basename "$desktop")"
grep -qF "<id>$(basename "$desktop" .desktop)</id>" "$metainfo" \
  || fail "the metadata's id is not the entry's name"
grep -qE "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\">" "$metainfo" \
  || fail "the metadata has no dated release $version"
# What a software centre shows beside the description.
for element in '<project_license>GPL-3.0-or-later</project_license>' '<url type="homepage">' \
  '<developer_name>' '<screenshot type="default">' '<description>'; do
  grep -qF "$element" "$metainfo" || fail "the metadata has no $element"
done
echo "the launcher entry and the metadata are valid"
