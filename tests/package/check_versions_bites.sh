#!/bin/bash
# check_versions.sh must fail, naming the place, when one place states another
# version: each case changes one file in a copy of the files it reads.
#   check_versions_bites.sh VERSION SOURCE_DIR LIBRARY PC_FILE
set -euo pipefail
version=$1 source=$2 library=$3 pc_file=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# file | change | what the check must name
while IFS='|' read -r file change named; do
  copy=$work/source
  rm -rf "$copy" && mkdir -p "$copy/debian" "$copy/docs"
  cp "$source"/debian/{changelog,control,libzelqmidi1.symbols} "$copy/debian/"
  cp "$source/CHANGELOG.md" "$copy/"
  cp "$source/docs/zelqmidi.1" "$copy/docs/"
  bash "$here/check_versions.sh" "$version" "$copy" "$library" "$pc_file" >/dev/null 2>&1 ||
    fail "the unchanged copy is refused"
  before=$(cksum <"$copy/$file")
  sed -i "$change" "$copy/$file"
  [[ $(cksum <"$copy/$file") != "$before" ]] || fail "'$change' did not change $file"
  status=0
  bash "$here/check_versions.sh" "$version" "$copy" "$library" "$pc_file" >"$work/out.txt" 2>&1 || status=$?
  [[ $status -ne 0 ]] || fail "a changed $file is accepted"
  grep -q "FAILED: $named" "$work/out.txt" || fail "a changed $file is not named: $(cat "$work/out.txt")"
  echo "ok: $file with another version is refused"
done <<EOF_CASES
debian/changelog|1s/($version)/($version.1-1)/|debian/changelog
CHANGELOG.md|0,/^## \[$version\]/s//## [$version.1]/|CHANGELOG.md
docs/zelqmidi.1|1s/zelqmidi $version/zelqmidi $version.1/|the manual page
debian/control|s/^Package: libzelqmidi[0-9]*$/Package: libzelqmidi0/|the runtime package
EOF_CASES
