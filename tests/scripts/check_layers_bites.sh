#!/usr/bin/env bash
# scripts/check-layers passes on the tree and fails on each kind of broken
# include, planted one at a time into a copy of src/.
#   check_layers_bites.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check-layers
work=$(mktemp -d "${TMPDIR:-/tmp}/zelqmidi-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT

bash "$check" "$source_dir/src" >/dev/null

# file to plant into | the line planted | what the report must name
cases=(
  'midi/track_file.cpp|#include "recorder/recorder_state.h"|midi may not include recorder'
  'log/line_matcher.cpp|#include "midi/midi_bytes.h"|log may not include midi'
  'base/status_messages.cpp|#include "api/library_state.h"|base may not include api'
  'recorder/quantiser.cpp|#include "api/library_state.h"|recorder may not include api'
  'midi/midi_file.cpp|#include <unistd.h>|a system header outside the platform layer'
  'log/log_reader.cpp|#include <sys/stat.h>|a system header outside the platform layer'
  'recorder/teardown.cpp|#include <fcntl.h>|a system header outside the platform layer'
  'log/note_names.cpp|#include "zelqmidi/zelqmidi.h"|only the recorder and the api read the public header'
  'api/exports.cpp|#include "interface/status.h"|names no layer'
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  rm -rf "$work/src"
  cp -R "$source_dir/src" "$work/src"
  printf '%s\n' "$line" >>"$work/src/$file"
  if output=$(bash "$check" "$work/src" 2>&1); then
    echo "not refused: $line in $file"
    failures=$((failures + 1))
  elif ! grep -qF "$file" <<<"$output" || ! grep -qF "$expected" <<<"$output"; then
    echo "refused without naming the fault ($expected in $file):"
    echo "$output"
    failures=$((failures + 1))
  fi
done
# A system header in the platform file itself is its job.
rm -rf "$work/src"
cp -R "$source_dir/src" "$work/src"
printf '#include <sys/types.h>\n' >>"$work/src/base/platform_posix.cpp"
bash "$check" "$work/src" >/dev/null || { echo "the platform file may include system headers"; failures=$((failures + 1)); }
[[ $failures -eq 0 ]] && echo "check-layers refuses all ${#cases[@]} planted includes"
exit $((failures > 0))
