// zelqmidi: turns the text lines of a pitch-tracking host into a Standard MIDI File.
//
// The file written is format 1 with 192 ticks per quarter note and two tracks:
// a conductor track (tempo, key signature, time signature) and a note track
// (program change, then quantised note-on/note-off events and optional pitch
// bends on MIDI channel number 1, status bytes C1 91 81 E1).
//
// Two ways in:
//   * live recording: StartMidiRecord(), RecordMidiEvent() once per host line,
//     StopMidiRecord("take.mid");
//   * log conversion: LogToMidi("take.log") writes "take.mid" beside the log.
//
// Calling order and threads
//   One recording or conversion runs at a time, on the caller's thread; calls
//   must not overlap and nothing is locked inside the process. The settings
//   below are written by the host between calls, never during one.
//   While a recording is open the library keeps two temporary track files,
//   "_$out0_.dim" and "_$out1_.dim", in the process's working directory; they
//   are always removed again when the recording ends, by success or by failure.
//   They are held against a second process recording in the same directory,
//   which then fails with "Cannot open track file": on Linux by an exclusive
//   flock on each, on Windows by a share mode that lets no other open read or
//   write them (a second open in the same process is refused alike).
//
// File names
//   Names are taken as the bytes the host gives. On Windows they go to the ANSI
//   file functions (CreateFileA, DeleteFileA, MoveFileExA), so they are read in
//   the host's code page; files are always binary, no line end is translated.
//
// Failures
//   Every failure is shown once, through the warning handler (see
//   SetWarningHandler), and the function then returns its failure value: 0 for
//   StartMidiRecord, -1 for the others. Before the message is shown, the log
//   and track files are closed and the temporary files removed; no MIDI file
//   is left behind by a failure. The messages ("%d" is the current line
//   number, see LogToMidi):
//     "Error in log file at line %d (invalid time?)"       time stamp missing or out of range
//     "Error in log file at line %d (invalid dB value?)"   a level above 0 dB
//     "Error in log file at line %d (invalid note?)"       a note name not in the note table
//     "Error in log file at line %d (invalid data?)"       an information line without "INFO>" behind its bar
//     "Error in log file at line %d (missing separator?)"  an information line without a bar
//     "Cannot open log file"                               missing, unreadable, a directory, or a read error
//     "Missing start of log info into input file"          line 7 is not the start-of-log line
//     "Cannot open track file"                             the working directory cannot take the track files,
//                                                          or another process is recording there
//     "Error in MIDI setup dialog (invalid cut-off note?)" m_chLow is not a note name
//     "Cannot create or open midi file"                    the output file cannot be created
//     "An error in time calculation occurred and recording has been stopped\n"
//     "The resultant MIDI file might be corrupted"         an event would not lie after the one before it
//     "Error in MIDI setup dialog (invalid tempo?)"        m_nTempo outside 4 to 960
//     "Error in MIDI setup dialog (invalid time signature?)" m_nSignNum or m_nSignDen outside 0 to 255
//     "Error in MIDI setup dialog (invalid key signature?)" m_nMajorMinor outside 0 to 255, or
//                                                          m_nAccidentals outside 0 to 255 with sharps
//     "Error in MIDI setup dialog (invalid instrument?)"   m_nInstrument outside 0 to 127
//     "Cannot write midi file"                             the output could not be written whole
//                                                          (disk full, a failed track write)
//     "A MIDI recording is already open"                   StartMidiRecord or LogToMidi during a live
//                                                          recording; the open recording goes on
//     "Unknown error in log file at line %d"               any other code (not raised today)
//
// All names are C++ functions and variables at global scope; a host that
// loads the library at run time binds the decorated names
// (_Z15StartMidiRecordv, _Z15RecordMidiEventPKc, _Z14StopMidiRecordPKc,
// _Z9LogToMidiPKc, _Z9GetNumberv, _Z17SetWarningHandlerPFvPKcS0_E) and the
// settings under their plain names.
#ifndef ZELQMIDI_ZELQMIDI_H
#define ZELQMIDI_ZELQMIDI_H

#if defined(_WIN32)
// zelqmidi.dll exports its names through its module-definition file; a
// program linking the import library imports them (the settings are data,
// which must be declared imported). The library itself and programs linking
// its objects statically define ZELQMIDI_BUILDING_LIBRARY or ZELQMIDI_STATIC.
#if defined(ZELQMIDI_BUILDING_LIBRARY) || defined(ZELQMIDI_STATIC)
#define ZELQMIDI_API
#else
#define ZELQMIDI_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZELQMIDI_API __attribute__((visibility("default")))
#else
#define ZELQMIDI_API
#endif

// ---------------------------------------------------------------------------
// Settings. Plain variables that the host reads and writes directly; the
// library never resets them. Those marked "at start" are read when a recording
// or conversion starts; the others are read anew for every line, so a value
// written between two RecordMidiEvent calls applies from the next call on.

// Tempo in quarter notes per minute. Default 100. Accepted 4 to 960. At start.
// It also sets the grid: up to 90 gives 24 ticks (a thirty-second note), 91
// to 180 gives 48 (a sixteenth), above 180 gives 96 (an eighth); one grid step is also the time window within
// which later lines only replace the held line.
ZELQMIDI_API extern int m_nTempo;
// Time signature numerator. Default 4. Accepted 0 to 255 (1 to 255 useful). At start.
ZELQMIDI_API extern int m_nSignNum;
// Time signature denominator as a power of two (2 = quarter, 3 = eighth).
// Default 2. Accepted 0 to 255. At start.
ZELQMIDI_API extern int m_nSignDen;
// Number of sharps or flats of the key signature, 0 to 7. Default 0. At start.
// With flats (m_nSharpFlat nonzero) the setup replaces it in place by the
// signed byte of the key-signature event ((-(n & 0x0F)) & 0xFF: one flat
// leaves 255), so a host that uses flats writes it again before every start.
// With sharps it must lie in 0 to 255.
ZELQMIDI_API extern int m_nAccidentals;
// 0: the accidentals are sharps; any other value: flats. Default 0. At start.
ZELQMIDI_API extern int m_nSharpFlat;
// 0 major, 1 minor. Default 0. Accepted 0 to 255. At start.
ZELQMIDI_API extern int m_nMajorMinor;
// General MIDI program number of the note track, 0 to 127. Default 0 (piano). At start.
ZELQMIDI_API extern int m_nInstrument;
// 0: a pitch bend carrying the deviation in cents precedes every new note;
// any other value: no pitch bends. Default 1. Read at every new note.
ZELQMIDI_API extern int m_nPitch;
// Smallest change of pitch, in cents, that starts a new note. Default 25.
// 0 or below: every judged note line starts a new note. Read at every line.
ZELQMIDI_API extern int m_nDeltaCents;
// Lowest level in dB at which a note line counts as a tone; lower is silence.
// Default -40; 0 or below is useful (a level above 0 dB in a line is always an
// error). Read at every line. Velocity is 2 * level + 120, from 1 to 120.
ZELQMIDI_API extern int m_ndB;
// Name of the lowest note accepted, zero-terminated in these 8 bytes; lower
// notes count as silence. Default "E3". At start. Names run "C0", "C0#", "D0",
// ... "B9", "C10", ... "G10" (MIDI note numbers 0 to 127, "A4" is 57); case counts.
ZELQMIDI_API extern char m_chLow[8];

// ---------------------------------------------------------------------------
// Functions.

// Opens a live recording. Returns 1 when it is open, 0 after a reported
// failure (settings refused, track files not writable, a recording already open).
ZELQMIDI_API int StartMidiRecord();

// Hands one host line to the open recording (at most 127 characters are read).
// Note lines: "hh:mm:ss:cc | <frequency> Hz | <note> | <cents> | <dB>";
// information lines: "hh:mm:ss:cc |  INFO> no input signal" and the like.
// A line is judged only when a later line comes at least one grid step after
// the last accepted one, so results lag one line behind.
// Returns 1 when an event was written, 0 when nothing was written, -1 after a
// reported failure, which ends the recording. Without an open recording it
// returns -1 and shows nothing.
ZELQMIDI_API int RecordMidiEvent(const char* line);

// Finishes the open recording into the named MIDI file (replaced when it
// exists). Returns the number of note changes written (new notes and
// silences), or -1 after a reported failure, in which case no MIDI file is
// written. Without an open recording it returns -1 and shows nothing.
ZELQMIDI_API int StopMidiRecord(const char* midiFileName);

// Converts a finished host log into a MIDI file beside it: the log's name cut
// at its first ".log" (wherever it stands: "take.log.txt" gives "take.mid",
// "my.logs/take.log" gives "my.mid"), then ".mid"; ".mid" is appended to a
// name with no ".log". The log: six header lines, the start-of-log line
// "00:00:00:00 |  INFO> start of logfile", log lines, and "INFO> end of logfile"
// at character offset 15 of the last line read. Returns the number of the
// end-of-log line less one (the line counter), or -1 after a reported failure.
// Line numbers in messages are those of the log file; for a line without a
// valid time stamp the message names the line before it.
ZELQMIDI_API int LogToMidi(const char* logFileName);

// The library's identification number: always 0x5A514D31 ("ZQM1").
ZELQMIDI_API unsigned int GetNumber();

// Installs the function that shows a failure to the user. It is called with
// the title "Error" and the message text, and must return only when the user
// has dismissed the message (a GUI host shows its own modal dialog). Without a
// handler, or after SetWarningHandler(nullptr), the library shows it itself:
// on Windows in a message box, MessageBoxA(nullptr, text, "Error",
// MB_OK | MB_ICONWARNING), owned by no window, returning once the user has
// pressed OK; on Linux on standard error as "Error: <text>" and a line end.
ZELQMIDI_API void SetWarningHandler(void (*handler)(const char* title, const char* text));

#endif  // ZELQMIDI_ZELQMIDI_H
