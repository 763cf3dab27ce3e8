#!/bin/bash
# Reads zelqmidi.dll's tables: it exports exactly the names of the Linux
# library (tests/data/exported_names.txt) and imports only from Windows' own
# DLLs, the C++ runtime being linked in; the warning and the removal are the
# Windows ones (MessageBoxA, DeleteFileA).
#   check_dll.sh OBJDUMP DLL EXPORTED_NAMES
set -euo pipefail
export LC_ALL=C  # one sort order for the list and the table
objdump=$1 dll=$2 wanted=$3
fail() { echo "FAILED: $*" >&2; exit 1; }

"$objdump" -p "$dll" >tables.txt || fail "$objdump cannot read $dll"

# The export table's name list: "[ordinal] name" lines after its heading.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' tables.txt |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort >exports.txt
echo "exports of $(basename "$dll"):"
sed 's/^/  /' exports.txt
diff -u "$wanted" exports.txt || fail "the exported names differ (- wanted, + exported)"
grep -q '^[[:space:]]*DLL Name: zelqmidi.dll$' tables.txt ||
  grep -q '^Name[[:space:]].*zelqmidi.dll' tables.txt || fail "the export table does not name zelqmidi.dll"

# Imports: Windows' own DLLs only (the system's C runtime, msvcrt or the UCRT).
sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' tables.txt | sort -uf >imports.txt
echo "imports of $(basename "$dll"):"
sed 's/^/  /' imports.txt
[[ -s imports.txt ]] || fail "no import table found"
while read -r imported; do
  case ${imported,,} in
    kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) fail "$imported is not a system DLL (the C++ runtime must be linked in)" ;;
  esac
done <imports.txt
for function in MessageBoxA DeleteFileA CreateFileA MoveFileExA; do
  grep -q "[[:space:]]$function\$" tables.txt || fail "$function is not imported"
done
echo "zelqmidi.dll tables: ok"
