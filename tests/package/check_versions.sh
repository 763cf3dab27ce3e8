#!/bin/bash
# The release's version is the CMake project version; every other place that
# states it must agree: the command's --version, the library's file name and
# SONAME, the pkg-config file, the Debian changelog, package name and symbols
# file, CHANGELOG.md's latest release and the manual page.
#   check_versions.sh VERSION SOURCE_DIR LIBRARY PC_FILE [COMMAND]
set -euo pipefail
version=$1 source=$2 library=$3 pc_file=$4 command=${5:-}
major=${version%%.*}
failures=0
agree() {  # WHAT FOUND
  if [[ $2 == "$version" ]]; then
    echo "ok: $1 says $2"
  else
    echo "FAILED: $1 says '$2', the project version is $version" >&2
    failures=$((failures + 1))
  fi
}
expect() {  # WHAT FOUND WANTED
  if [[ $2 == "$3" ]]; then
    echo "ok: $1 is $2"
  else
    echo "FAILED: $1 is '$2', wanted '$3' for version $version" >&2
    failures=$((failures + 1))
  fi
}

if [[ -n $command ]]; then
  agree "zelqmidi --version" "$("$command" --version | sed -n 's/^zelqmidi \([^ ]*\).*/\1/p')"
fi
agree "the library's file name" "$(basename "$(realpath "$library")" | sed 's/^libzelqmidi\.so\.//')"
expect "the SONAME" "$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" "libzelqmidi.so.$major"
agree "the pkg-config file" "$(sed -n 's/^Version: *//p' "$pc_file")"
# The upstream part of the Debian version: no epoch, no Debian revision.
agree "debian/changelog" "$(sed -n '1s/^zelqmidi (\([^)]*\)).*/\1/p' "$source/debian/changelog" |
  sed 's/^[0-9]*://; s/-[^-]*$//')"
expect "the runtime package" "$(sed -n 's/^Package: \(libzelqmidi[0-9]*\)$/\1/p' "$source/debian/control")" \
  "libzelqmidi$major"
expect "debian/libzelqmidi$major.symbols' first line" \
  "$(head -n 1 "$source/debian/libzelqmidi$major.symbols" 2>/dev/null || true)" \
  "libzelqmidi.so.$major libzelqmidi$major #MINVER#"
agree "CHANGELOG.md's latest release" "$(sed -n 's/^## \[\([0-9][^]]*\)\].*/\1/p' "$source/CHANGELOG.md" | head -n 1)"
agree "the manual page" "$(sed -n 's/^\.TH .*"zelqmidi \([^"]*\)".*/\1/p' "$source/docs/zelqmidi.1")"
[[ $failures -eq 0 ]] || exit 1
echo "versions: all $version"
