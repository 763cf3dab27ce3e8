// The name of the MIDI file that a conversion writes beside its log: the
// log's name cut at its first ".log" (case counts, wherever it stands, in a
// folder name too: "my.logs/take.log" gives "my.mid"), then ".mid"; ".mid"
// is appended to a name with no ".log". Never longer than the log's name
// plus ".mid".
#ifndef ZELQMIDI_LOG_MIDI_FILE_NAME_H
#define ZELQMIDI_LOG_MIDI_FILE_NAME_H

#include <cstddef>
#include <string>

// Returns the length needed without the zero; writes only when it fits into outSize.
std::size_t BuildMidiFileName(const char* logFileName, char* out, std::size_t outSize);

std::string MidiFileNameFor(const std::string& logFileName);

#endif
