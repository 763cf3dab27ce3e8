// The piano-roll picture as a self-contained SVG document: time across in
// seconds over the beat grid and bar lines, pitch up in semitone rows, the
// log's pitch curve and the MIDI file's notes as bars.
#ifndef ZELQMIDI_TOOLS_PICTURE_SVG_WRITER_H
#define ZELQMIDI_TOOLS_PICTURE_SVG_WRITER_H

#include <string>

#include "tools/zelqmidi/picture/midi_reader.h"
#include "tools/zelqmidi/picture/pitch_log.h"

struct PianoRollContent {
  const PitchLog& log;
  const MidiSong& song;
  std::string logName;       // shown in the header
  std::string midiName;      // shown in the header; empty when the notes come from a conversion
  std::string settingsText;  // the settings used, one line
  int thresholdDb = -40;     // note lines below this level are drawn muted
  int lowestNote = 40;       // and so are notes below this one
};

// The SVG text. Every MIDI note is one <rect class="note"> carrying
// data-note, data-start and data-end (ticks) and data-velocity; the root
// element carries the geometry (data-origin-x, data-origin-y,
// data-px-per-second, data-top-note, data-row-height) from which a note's
// place follows.
std::string RenderPianoRoll(const PianoRollContent& content);

// Text made safe for XML: markup characters escaped, control characters and
// bytes that are not UTF-8 replaced by "?".
std::string EscapeXml(const std::string& text);

#endif
