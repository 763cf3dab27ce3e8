// The piano roll of a log and its MIDI file, written as an SVG picture.
#ifndef ZELQMIDI_TOOLS_PICTURE_PIANO_ROLL_H
#define ZELQMIDI_TOOLS_PICTURE_PIANO_ROLL_H

#include <string>

#include "tools/zelqmidi/common/settings_flags.h"

// Draws the log's lines and the MIDI file's notes into `svgPath` (replaced
// whole, or left as it was after a failure). With an empty `midiPath` the
// notes are those that a conversion of the log with `settings` writes: the
// log is converted in a private temporary directory, which is removed again.
// The settings also decide which log lines are drawn muted (below the
// threshold or the lowest note). `midiFromSettings` says that the MIDI file
// was just written with these settings (convert --show, listen --show), so
// the header names all of them. False, with a message in `error`, when a
// file cannot be read or written or the conversion fails.
bool WritePianoRoll(const std::string& logPath, const std::string& midiPath, const std::string& svgPath,
                    const RecordingSettings& settings, std::string& error, bool midiFromSettings = false);

// The picture's name beside a MIDI file: "take.mid" gives "take.svg"; a name
// without ".mid" at its end gets ".svg" appended.
std::string PictureNameFor(const std::string& midiPath);

#endif
