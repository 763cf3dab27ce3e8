// The names the command gives its outputs. A MIDI file is named by the log's
// own file name, beside the log: the file name cut at its first ".log" as the
// library cuts it ("take.log.txt" gives "take.mid"), then ".mid", so that
// "sess.logs/a.log" gives "sess.logs/a.mid". The library's LogToMidi keeps
// its own rule for hosts, which cuts at the first ".log" anywhere in the path
// ("sess.logs/a.log" gives "sess.mid"); the command hands the library a name
// whose folders carry no ".log" and moves the result into place.
#ifndef ZELQMIDI_TOOLS_COMMON_OUTPUT_NAMES_H
#define ZELQMIDI_TOOLS_COMMON_OUTPUT_NAMES_H

#include <string>

// The folder part of a name with its last "/" ("sess.logs/"), empty for a
// name in the working directory.
std::string FolderPart(const std::string& path);
// The file name itself ("a.log").
std::string FileNamePart(const std::string& path);

// The MIDI file of a log: in `folder` when given ("out" or "out/"), else
// beside the log.
std::string MidiNameForLog(const std::string& logPath, const std::string& folder = "");

// Where a take cut short by a stop goes when a file stands at its name:
// "take.mid" gives "take.partial.mid", "take" gives "take.partial".
std::string PartialNameFor(const std::string& path);

#endif
