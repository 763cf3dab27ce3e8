// The piano roll of a log and its MIDI file, written as an SVG picture.
#ifndef ZELQMIDI_TOOLS_PICTURE_PIANO_ROLL_H
#define ZELQMIDI_TOOLS_PICTURE_PIANO_ROLL_H

#include <string>

#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/settings_flags.h"
#include "tools/zelqmidi/common/step_result.h"

// The files a picture is drawn from.
struct PianoRollFiles {
  std::string logPath;   // read (the user's log, or the command's own copy), named from the working directory
  std::string midiPath;  // read; empty: the notes a conversion of the log writes
  std::string logName;   // the names the picture's header shows: the user's
  std::string midiName;
};

// Draws the log's lines and the MIDI file's notes into the prepared
// `picture` (replaced whole, or left as it was after a failure). Without a
// MIDI file the notes are those that a conversion of the log with `settings`
// writes: the log is converted in a private temporary directory, which is
// removed again. The settings also decide which log lines are drawn muted
// (below the threshold or the lowest note). `midiFromSettings` says that the
// MIDI file was just written with these settings (convert --show, listen
// --show), so the header names all of them. Fails, saying why, when a file
// cannot be read or written or the conversion fails.
StepResult WritePianoRoll(const PianoRollFiles& files, OutputPlace& picture, const RecordingSettings& settings,
                          bool midiFromSettings = false);

// The picture's name beside a MIDI file: "take.mid" gives "take.svg"; a name
// without ".mid" at its end gets ".svg" appended.
std::string PictureNameFor(const std::string& midiPath);

#endif
