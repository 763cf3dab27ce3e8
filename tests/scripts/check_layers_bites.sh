#!/usr/bin/env bash
# scripts/check-layers passes on the tree and fails on each kind of broken
# include, planted one at a time into a copy of src/ and tools/.
#   check_layers_bites.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check-layers
work=$(mktemp -d "${TMPDIR:-/tmp}/zelqmidi-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT

bash "$check" "$source_dir" >/dev/null

fresh_copy() {
  rm -rf "$work/src" "$work/tools"
  cp -R "$source_dir/src" "$work/src"
  cp -R "$source_dir/tools" "$work/tools"
}

# file to plant into | the line planted | what the report must name
cases=(
  'src/midi/track_file.cpp|#include "recorder/recorder_state.h"|midi may not include recorder'
  'src/log/line_matcher.cpp|#include "midi/midi_bytes.h"|log may not include midi'
  'src/base/status_messages.cpp|#include "api/library_state.h"|base may not include api'
  'src/recorder/quantiser.cpp|#include "api/library_state.h"|recorder may not include api'
  'src/midi/midi_file.cpp|#include <unistd.h>|a system header outside the platform layer'
  'src/log/log_reader.cpp|#include <sys/stat.h>|a system header outside the platform layer'
  'src/recorder/teardown.cpp|#include <fcntl.h>|a system header outside the platform layer'
  'src/log/note_names.cpp|#include "zelqmidi/zelqmidi.h"|only the recorder and the api read the public header'
  'src/api/exports.cpp|#include "interface/status.h"|names no layer'
  'tools/zelqmidi/common/report.cpp|#include "tools/zelqmidi/commands/commands.h"|common may not include commands/commands.h'
  'tools/zelqmidi/system/system_file.cpp|#include "tools/zelqmidi/common/report.h"|system may not include common/report.h'
  'tools/zelqmidi/listen/level_gate.cpp|#include "tools/zelqmidi/picture/svg_writer.h"|listen may not include picture/svg_writer.h'
  'tools/zelqmidi/listen/host_line.cpp|#include "tools/zelqmidi/common/report.h"|listen may not include common/report.h'
  'tools/zelqmidi/picture/svg_writer.cpp|#include "tools/zelqmidi/listen/host_line.h"|picture may not include listen/host_line.h'
  'tools/zelqmidi/common/output_place.cpp|#include "base/platform.h"|common may not include the library'"'"'s base/platform.h'
  'tools/zelqmidi/listen/host_line.cpp|#include "midi/midi_bytes.h"|listen may not include the library'"'"'s midi/midi_bytes.h'
  'tools/zelqmidi/commands/show_command.cpp|#include "recorder/recorder_state.h"|commands may not include the library'"'"'s recorder/recorder_state.h'
  'tools/zelqmidi/listen/grid_lines.cpp|#include "zelqmidi/zelqmidi.h"|listen may not read the library'"'"'s public header'
  'tools/zelqmidi/common/log_input.cpp|#include <unistd.h>|a system header outside the system layer'"'"'s per-OS files'
  'tools/zelqmidi/commands/record_command.cpp|#include <io.h>|a system header outside the system layer'"'"'s per-OS files'
  'tools/zelqmidi/system/system_file.cpp|#include <fcntl.h>|a system header outside the system layer'"'"'s per-OS files'
  'tools/zelqmidi/system/stop_signals.h|#include <signal.h>|a system header outside the system layer'"'"'s per-OS files'
  'tools/zelqmidi/common/report.cpp|#include <aubio/aubio.h>|a system header outside the system layer'"'"'s per-OS files'
  'tools/zelqmidi/common/report.cpp|#include "tools/zelqmidi/common/no_such_header.h"|no such file'
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  fresh_copy
  printf '%s\n' "$line" >>"$work/$file"
  if output=$(bash "$check" "$work" 2>&1); then
    echo "not refused: $line in $file"
    failures=$((failures + 1))
  elif ! grep -qF "$file" <<<"$output" || ! grep -qF "$expected" <<<"$output"; then
    echo "refused without naming the fault ($expected in $file):"
    echo "$output"
    failures=$((failures + 1))
  fi
done
# A file in a folder the map does not know lies in no layer.
fresh_copy
mkdir -p "$work/tools/zelqmidi/extras"
printf '#include <string>\n' >"$work/tools/zelqmidi/extras/extra.cpp"
if bash "$check" "$work" >/dev/null 2>&1; then
  echo "not refused: a file in a folder of no layer"
  failures=$((failures + 1))
fi
# System headers in the platform files and in the system layer's per-OS
# files are their job.
for file in src/base/platform_posix.cpp tools/zelqmidi/system/files_posix.cpp tools/zelqmidi/system/files_windows.cpp; do
  fresh_copy
  printf '#include <sys/types.h>\n' >>"$work/$file"
  bash "$check" "$work" >/dev/null || { echo "$file may include system headers"; failures=$((failures + 1)); }
done
[[ $failures -eq 0 ]] && echo "check-layers refuses all ${#cases[@]} planted includes"
exit $((failures > 0))
